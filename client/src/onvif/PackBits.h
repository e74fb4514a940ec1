#pragma once
// The ActiveCells form of a cell motion detector: the cells of a 22 x 18
// grid, row by row, as bits (most significant first) packed into 50 bytes,
// PackBits-coded, then Base64-coded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMotionCols = 22;
constexpr int kMotionRows = 18;
constexpr int kMotionCells = kMotionCols * kMotionRows;  // 396
constexpr int kMotionBitBytes = (kMotionCells + 7) / 8;   // 50
constexpr size_t kPackBitsRow = 128;
constexpr size_t kMaxActiveCellsText = 2047;
constexpr int kMaxActiveCellsBytes = 512;

// At most n + n / 128 + 1 bytes: runs of 3 to 128 equal bytes as 1 - count
// and the byte, other stretches as count - 1 and the bytes, never across a
// 128-byte chunk.
std::vector<uint8_t> PackBitsEncode(const uint8_t* data, size_t n);
// Fills at most 128 bytes of row from the coded bytes; the number written.
// Overflow and short input are told on standard output.
size_t PackBitsDecodeRow(const uint8_t* in, size_t n, uint8_t row[kPackBitsRow]);

// One byte per cell (0 or 1) <-> the 50-byte bit string.
void CellsToBits(const uint8_t cells[kMotionCells], uint8_t bits[kMotionBitBytes]);
// Cells the bytes do not reach become 0.
void BitsToCells(const uint8_t* bits, size_t n, uint8_t cells[kMotionCells]);
// The cells of an ActiveCells text; all 0 for a text over 2047 characters,
// invalid Base64 or more than 512 decoded bytes.
void ActiveCellsToCells(const std::string& text, uint8_t cells[kMotionCells]);
// The ActiveCells text of the cells; empty when no text results.
std::string CellsToActiveCells(const uint8_t cells[kMotionCells]);
