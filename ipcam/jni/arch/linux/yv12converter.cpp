/*
 * Turns planar YUV 4:2:0 pictures into packed 24-bit pixels in B,G,R byte order by table lookup.
 * The first conversion builds the fixed-point tables of both colour matrices; afterwards they are
 * only read, so conversions share no changing state. Each chroma pair is looked up once and its
 * three offsets serve a 2x2 block of luma samples, whose sums are then clipped to bytes.
 */
#include "yv12converter.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr int kShift = 16;
constexpr double kOne = 1 << kShift;

// Fixed-point terms of one colour matrix, indexed by the 8-bit sample:
// luma stretched from 16..235 and chroma from 16..240 to the full range.
struct Matrix {
  int y[256];
  int crR[256];
  int cbG[256];
  int crG[256];
  int cbB[256];

  Matrix(double kr, double kb) {
    const double kg = 1.0 - kr - kb;
    const double r = 2.0 * (1.0 - kr), b = 2.0 * (1.0 - kb);
    for (int c = 0; c < 256; ++c) {
      const double luma = (c - 16) * 255.0 / 219.0;
      const double chroma = (c - 128) * 255.0 / 224.0;
      // The added half makes the shift in Clip round to nearest. It sits in the luma term because
      // that enters each channel's sum exactly once: sample 235 gives 255 * 65536 + 32768, which
      // shifts back to 255.
      y[c] = static_cast<int>(std::lround(luma * kOne)) + (1 << (kShift - 1));  // rounding folded in
      crR[c] = static_cast<int>(std::lround(chroma * r * kOne));
      cbG[c] = static_cast<int>(std::lround(chroma * b * kb / kg * kOne));
      crG[c] = static_cast<int>(std::lround(chroma * r * kr / kg * kOne));
      cbB[c] = static_cast<int>(std::lround(chroma * b * kOne));
    }
  }
};

struct Tables {
  Matrix bt601{0.299, 0.114};
  Matrix bt709{0.2126, 0.0722};
};

const Tables& GetTables() {
  static const Tables tables;  // thread-safe one-time initialisation
  return tables;
}

inline unsigned char Clip(int fixed) {
  // Sums can leave 0..255 before this: luma sample 0 with neutral chroma comes out near -18.6 and
  // must end as 0.
  const int v = fixed >> kShift;
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

void CYV12Converter::YV12ToBGR24(unsigned char* dst, const unsigned char* y, const unsigned char* u,
                                 const unsigned char* v, int width, int height, int yStride, int uvStride,
                                 int dstWidth, int matrix) {
  // Any matrix value other than kMatrixBt709 selects BT.601.
  const Matrix& m = matrix == tagVideoDecodeOutputInfo::kMatrixBt709 ? GetTables().bt709 : GetTables().bt601;
  // Halving rounds down, so an odd last row or column is left unwritten in dst.
  for (int i = 0; i < height / 2; ++i) {
    const unsigned char* cbRow = u + static_cast<ptrdiff_t>(i) * uvStride;
    const unsigned char* crRow = v + static_cast<ptrdiff_t>(i) * uvStride;
    for (int j = 0; j < width / 2; ++j) {
      const int r = m.crR[crRow[j]];
      const int g = -m.cbG[cbRow[j]] - m.crG[crRow[j]];
      const int b = m.cbB[cbRow[j]];
      for (int row = 2 * i; row < 2 * i + 2; ++row) {
        const unsigned char* ySrc = y + static_cast<ptrdiff_t>(row) * yStride + 2 * j;
        // dstWidth counts pixels, not bytes: output rows lie dstWidth * 3 bytes apart.
        unsigned char* out = dst + (static_cast<ptrdiff_t>(row) * dstWidth + 2 * j) * 3;
        for (int k = 0; k < 2; ++k) {
          const int luma = m.y[ySrc[k]];
          out[3 * k + 0] = Clip(luma + b);
          out[3 * k + 1] = Clip(luma + g);
          out[3 * k + 2] = Clip(luma + r);
        }
      }
    }
  }
}
