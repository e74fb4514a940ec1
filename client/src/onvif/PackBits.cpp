/*
 * Converts a motion grid between one byte per cell and its Base64 text. Going out,
 * CellsToActiveCells packs the cells into bits, run-length codes them and encodes the result;
 * coming in, ActiveCellsToCells undoes those steps in reverse order through fixed-size buffers. No
 * state is shared between calls, and the decoded length travels with the bytes so that cells
 * beyond it read as 0.
 */
#include "PackBits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base64ex.h"

namespace {
// Three equal bytes start at i (within end).
bool RunAt(const uint8_t* d, size_t i, size_t end) { return end - i >= 3 && d[i] == d[i + 1] && d[i] == d[i + 2]; }
}  // namespace

std::vector<uint8_t> PackBitsEncode(const uint8_t* data, size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n + n / 128 + 1);
  size_t i = 0;
  while (i < n) {
    const size_t chunkEnd = std::min(n, i + 128);
    if (RunAt(data, i, n)) {
      size_t count = 3;
      while (i + count < chunkEnd && data[i + count] == data[i]) ++count;
      // The header wraps 1 - count into a byte: 3 repeats give 254 and 128 give 129, so the no-op
      // value 128 never appears.
      out.push_back(static_cast<uint8_t>(257 - count));
      out.push_back(data[i]);
      i += count;
    } else {
      // A literal stretch ends where three equal bytes begin: 7 8 5 5 5 becomes 1 7 8, then 254 5.
      size_t j = i;
      while (j < chunkEnd && !(j > i && RunAt(data, j, n))) ++j;
      out.push_back(static_cast<uint8_t>(j - i - 1));
      out.insert(out.end(), data + i, data + j);
      i = j;
    }
  }
  return out;
}

size_t PackBitsDecodeRow(const uint8_t* in, size_t n, uint8_t row[kPackBitsRow]) {
  size_t pos = 0, written = 0;
  // A header needs at least one data byte after it, so requiring two keeps the run branch's read
  // inside the input.
  while (n - pos >= 2 && written < kPackBitsRow) {
    const uint8_t h = in[pos++];
    if (h == 128) continue;
    if (h < 128) {
      const size_t count = static_cast<size_t>(h) + 1;
      // A literal stretch cut short by the input is dropped whole, not copied in part.
      if (n - pos < count) break;
      const size_t fit = std::min(count, kPackBitsRow - written);
      std::memcpy(row + written, in + pos, fit);
      written += fit;
      pos += count;
      if (fit < count) {
        std::fputs("unpacked RLE data would overflow row (copy)\n", stdout);
        return written;
      }
    } else {
      const size_t count = 257 - static_cast<size_t>(h);
      const size_t fit = std::min(count, kPackBitsRow - written);
      std::memset(row + written, in[pos++], fit);
      written += fit;
      if (fit < count) {
        std::fputs("unpacked RLE data would overflow row (run)\n", stdout);
        return written;
      }
    }
  }
  if (written < kPackBitsRow) std::fputs("not enough RLE data for row\n", stdout);
  return written;
}

void CellsToBits(const uint8_t cells[kMotionCells], uint8_t bits[kMotionBitBytes]) {
  std::memset(bits, 0, kMotionBitBytes);
  // Cell 10 lands in byte 1 under mask 0x20; the last byte holds only 4 cells, its low 4 bits
  // staying 0.
  for (int i = 0; i < kMotionCells; ++i)
    if (cells[i]) bits[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
}

void BitsToCells(const uint8_t* bits, size_t n, uint8_t cells[kMotionCells]) {
  for (int i = 0; i < kMotionCells; ++i)
    cells[i] = static_cast<size_t>(i / 8) < n && (bits[i / 8] & (0x80 >> (i % 8))) ? 1 : 0;
}

void ActiveCellsToCells(const std::string& text, uint8_t cells[kMotionCells]) {
  std::memset(cells, 0, kMotionCells);
  // The cells are already cleared, so each early return leaves an empty grid.
  if (text.size() > kMaxActiveCellsText) return;
  char decoded[kMaxActiveCellsBytes];
  int count = 0;
  if (!CBase64::Decode(CStringEx(text.c_str()), decoded, kMaxActiveCellsBytes, count)) return;
  uint8_t row[kPackBitsRow] = {};
  const size_t got = PackBitsDecodeRow(reinterpret_cast<const uint8_t*>(decoded), static_cast<size_t>(count), row);
  BitsToCells(row, got, cells);
}

std::string CellsToActiveCells(const uint8_t cells[kMotionCells]) {
  uint8_t bits[kMotionBitBytes];
  CellsToBits(cells, bits);
  const std::vector<uint8_t> packed = PackBitsEncode(bits, sizeof bits);
  char* text = CBase64::base64Encode(reinterpret_cast<const char*>(packed.data()), static_cast<unsigned>(packed.size()));
  if (!text) return "";
  std::string out = text;
  delete[] text;
  return out;
}
