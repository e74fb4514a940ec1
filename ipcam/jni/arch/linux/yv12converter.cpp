#include "yv12converter.h"

#include <cstddef>

namespace {

struct Tables {
  int ub[256];  // (Cb - 128) * 1.772
  int ug[256];  // (Cb - 128) * 0.34414
  int vg[256];  // (Cr - 128) * 0.71414
  int vr[256];  // (Cr - 128) * 1.402
  unsigned char clipStore[768];
  const unsigned char* clip;  // valid for indexes -256 .. 511

  Tables() {
    for (int c = 0; c < 256; ++c) {
      // Double precision, truncated toward zero.
      ub[c] = static_cast<int>((c - 128) * 1.772);
      ug[c] = static_cast<int>((c - 128) * 0.34414);
      vg[c] = static_cast<int>((c - 128) * 0.71414);
      vr[c] = static_cast<int>((c - 128) * 1.402);
    }
    for (int i = -256; i < 512; ++i) clipStore[i + 256] = static_cast<unsigned char>(i < 0 ? 0 : (i > 255 ? 255 : i));
    clip = clipStore + 256;
  }
};

const Tables& GetTables() {
  static const Tables tables;  // thread-safe one-time initialisation
  return tables;
}

}  // namespace

void CYV12Converter::YV12ToBGR24(unsigned char* dst, const unsigned char* y, const unsigned char* u,
                                 const unsigned char* v, int width, int height, int yStride, int uvStride,
                                 int dstWidth) {
  const Tables& t = GetTables();
  const unsigned char* clip = t.clip;
  for (int i = 0; i < height / 2; ++i) {
    const unsigned char* cbRow = u + static_cast<ptrdiff_t>(i) * uvStride;
    const unsigned char* crRow = v + static_cast<ptrdiff_t>(i) * uvStride;
    for (int j = 0; j < width / 2; ++j) {
      const int ub = t.ub[cbRow[j]];
      const int ug = t.ug[cbRow[j]];
      const int vg = t.vg[crRow[j]];
      const int vr = t.vr[crRow[j]];
      for (int row = 2 * i; row < 2 * i + 2; ++row) {
        const unsigned char* ySrc = y + static_cast<ptrdiff_t>(row) * yStride + 2 * j;
        unsigned char* out = dst + (static_cast<ptrdiff_t>(row) * dstWidth + 2 * j) * 3;
        for (int k = 0; k < 2; ++k) {
          const int Y = ySrc[k];
          out[3 * k + 0] = clip[Y + ub];
          out[3 * k + 1] = clip[Y - ug - vg];
          out[3 * k + 2] = clip[Y + vr];
        }
      }
    }
  }
}
