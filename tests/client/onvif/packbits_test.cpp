// The ActiveCells coding of the cell motion grid: PackBits both ways, the
// bit order of the cells and the Base64 text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PackBits.h"

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& in) { return PackBitsEncode(in.data(), in.size()); }

TEST(PackBits, EncodeRunsAndLiterals) {
  const std::vector<uint8_t> equal(50, 7);
  EXPECT_EQ(Encode(equal), (std::vector<uint8_t>{0xCF, 7}));
  std::vector<uint8_t> distinct(50);
  for (int i = 0; i < 50; ++i) distinct[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> coded = Encode(distinct);
  ASSERT_EQ(coded.size(), 51u);
  EXPECT_EQ(coded[0], 49);
  std::vector<uint8_t> whole(49, 0xFF);
  whole.push_back(0xF0);
  EXPECT_EQ(Encode(whole), (std::vector<uint8_t>{0xD0, 0xFF, 0x00, 0xF0}));
  // Runs and literals never cross a 128-byte chunk; the bound holds.
  const std::vector<uint8_t> big(300, 1);
  EXPECT_EQ(Encode(big), (std::vector<uint8_t>{0x81, 1, 0x81, 1, 0xD5, 1}));
  std::vector<uint8_t> noise(300);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7 + i / 3);
  EXPECT_LE(Encode(noise).size(), noise.size() + noise.size() / 128 + 1);
}

TEST(PackBits, DecodeRowEdgeCases) {
  const struct {
    std::vector<uint8_t> in;
    size_t written;
    std::vector<uint8_t> head;
  } cases[] = {
      {{0xCF, 0x00}, 50, {0, 0, 0}},
      {{0x02, 1, 2, 3, 0xFE, 9}, 6, {1, 2, 3, 9, 9, 9}},
      {{0x80, 0x80, 0x01, 4, 5}, 2, {4, 5}},         // 128 is skipped
      {{0x05, 1, 2}, 0, {}},                          // a literal that ends early stops
      {{0xFE, 3, 0x01}, 3, {3, 3, 3}},                 // a single byte left is ignored
      {{0x81, 1, 0x81, 2}, 128, {1, 1}},               // the run past 128 is cut
      {{0x7F}, 0, {}},
  };
  for (const auto& c : cases) {
    uint8_t row[kPackBitsRow] = {};
    EXPECT_EQ(PackBitsDecodeRow(c.in.data(), c.in.size(), row), c.written);
    for (size_t i = 0; i < c.head.size(); ++i) EXPECT_EQ(row[i], c.head[i]) << i;
  }
  // A literal cut at the row's end reads no further than its input.
  std::vector<uint8_t> in{0x81, 0};
  in.push_back(0x7F);
  for (int i = 0; i < 128; ++i) in.push_back(static_cast<uint8_t>(i));
  uint8_t row[kPackBitsRow] = {};
  EXPECT_EQ(PackBitsDecodeRow(in.data(), in.size(), row), kPackBitsRow);
  EXPECT_EQ(row[127], 0);
}

TEST(PackBits, ActiveCellsTexts) {
  uint8_t cells[kMotionCells];
  const struct {
    std::string text;
    int active;      // cells set
    int firstInactive;
  } cases[] = {
      {"zwA=", 0, 0},
      {"Av///NIA", 22, 22},             // 0xFF 0xFF 0xFC then a run of zeros: row 0
      {"0P8A8A==", kMotionCells, -1},   // 49 x 0xFF then 0xF0
      {"not*base64", 0, 0},
      {std::string(2048, 'A'), 0, 0},   // too long counts as invalid
      {"Ag==", 0, 0},                   // PackBits that ends early
  };
  for (const auto& c : cases) {
    std::memset(cells, 1, sizeof cells);
    ActiveCellsToCells(c.text, cells);
    int active = 0;
    for (uint8_t v : cells) active += v;
    EXPECT_EQ(active, c.active) << c.text.substr(0, 20);
    if (c.firstInactive >= 0) {
      EXPECT_EQ(cells[c.firstInactive], 0);
    }
  }
  uint8_t row0[kMotionCells] = {};
  for (int i = 0; i < 22; ++i) row0[i] = 1;
  uint8_t back[kMotionCells];
  ActiveCellsToCells(CellsToActiveCells(row0), back);
  EXPECT_EQ(std::memcmp(row0, back, sizeof back), 0);
  uint8_t all[kMotionCells];
  std::memset(all, 1, sizeof all);
  EXPECT_EQ(CellsToActiveCells(all), "0P8A8A==");
  uint8_t none[kMotionCells] = {};
  EXPECT_EQ(CellsToActiveCells(none), "zwA=");
}

}  // namespace
