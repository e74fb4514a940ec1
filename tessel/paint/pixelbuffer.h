#pragma once
// A QImage's pixels as the bottom-up 0x00RRGGBB buffer of the recolouring
// functions. A Format_RGB32 word carries 0xFF on top: it is cleared here, so a
// key compares with the colour alone, and set again on the way back.
#include <QImage>
#include <cstdint>
#include <vector>

namespace tessel {

class PixelBuffer {
 public:
  explicit PixelBuffer(const QImage& image);
  int width() const { return width_; }
  int height() const { return height_; }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(words_.data()); }
  // Writes the pixels back (the image becomes Format_RGB32).
  void WriteTo(QImage* image) const;

 private:
  int width_;
  int height_;
  std::vector<uint32_t> words_;
};

}  // namespace tessel
