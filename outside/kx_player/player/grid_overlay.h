#pragma once
// The motion-detection grid drawn over a picture: 18 rows of 22 cells, each
// marked cell outlined in white on the luma plane.
#include <array>
#include <cstdint>

namespace kxplayer {

class GridOverlay {
 public:
  static constexpr int kRows = 18;
  static constexpr int kColumns = 22;
  static constexpr int kTextLength = kRows * (kColumns + 1);  // 414

  // Takes the text form: per row 22 of "0"/"1" and a ",". False (nothing
  // kept) when the text is null or not of that form.
  bool Parse(const char* text);
  // Outlines the marked cells in a luma plane of width x height.
  void Draw(uint8_t* y, int stride, int width, int height) const;
  bool Marked(int row, int column) const { return cells_[row * kColumns + column] != 0; }

 private:
  std::array<uint8_t, kRows * kColumns> cells_{};
};

}  // namespace kxplayer
