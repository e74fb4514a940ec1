/*
 * Reads the grid's text form into cell flags and outlines the marked cells on a luma plane. Parse
 * fills a local array and stores it only when the whole text is valid.
 */
#include "grid_overlay.h"

#include <cstring>

namespace kxplayer {

bool GridOverlay::Parse(const char* text) {
  if (text == nullptr || strnlen(text, kTextLength + 1) != static_cast<size_t>(kTextLength)) return false;
  std::array<uint8_t, kRows * kColumns> cells{};
  for (int r = 0; r < kRows; ++r) {
    const char* row = text + r * (kColumns + 1);
    for (int c = 0; c < kColumns; ++c) {
      if (row[c] != '0' && row[c] != '1') return false;
      cells[r * kColumns + c] = row[c] == '1' ? 1 : 0;
    }
    if (row[kColumns] != ',') return false;
  }
  cells_ = cells;
  return true;
}

void GridOverlay::Draw(uint8_t* y, int stride, int width, int height) const {
  // Smaller pictures would give empty cells: at width 21, column 0 would end at 21 / 22 - 1 = -1.
  if (width < kColumns || height < kRows) return;
  constexpr uint8_t kWhite = 235;
  for (int r = 0; r < kRows; ++r) {
    const int top = r * height / kRows, bottom = (r + 1) * height / kRows - 1;
    for (int c = 0; c < kColumns; ++c) {
      if (!Marked(r, c)) continue;
      const int left = c * width / kColumns, right = (c + 1) * width / kColumns - 1;
      memset(y + static_cast<size_t>(top) * stride + left, kWhite, right - left + 1);
      memset(y + static_cast<size_t>(bottom) * stride + left, kWhite, right - left + 1);
      for (int row = top; row <= bottom; ++row) {
        y[static_cast<size_t>(row) * stride + left] = kWhite;
        y[static_cast<size_t>(row) * stride + right] = kWhite;
      }
    }
  }
}

}  // namespace kxplayer
