/*
 * Copies pixels between a QImage and one flat word array, reversing the row order in both
 * directions so that a round trip keeps the picture upright.
 */
#include "pixelbuffer.h"

namespace tessel {

PixelBuffer::PixelBuffer(const QImage& image) : width_(image.width()), height_(image.height()) {
  QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
  words_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  for (int y = 0; y < height_; ++y) {
    const auto* line = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
    // With height_ 3, image row 0 goes to buffer row 2.
    uint32_t* out = words_.data() + static_cast<size_t>(height_ - 1 - y) * static_cast<size_t>(width_);
    for (int x = 0; x < width_; ++x) out[x] = line[x] & 0x00FFFFFFu;
  }
}

// The image must be at least width_ by height_, because the loops run to the buffer's size.
void PixelBuffer::WriteTo(QImage* image) const {
  if (image->format() != QImage::Format_RGB32) image->convertTo(QImage::Format_RGB32);
  for (int y = 0; y < height_; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(image->scanLine(y));
    const uint32_t* in = words_.data() + static_cast<size_t>(height_ - 1 - y) * static_cast<size_t>(width_);
    for (int x = 0; x < width_; ++x) line[x] = 0xFF000000u | (in[x] & 0x00FFFFFFu);
  }
}

}  // namespace tessel
