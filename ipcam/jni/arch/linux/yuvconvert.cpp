/*
 * Converts planar 4:2:0 pictures to packed RGB or UYVY. The RGB entry points differ only in pixel
 * format and size: Planar walks the picture in row pairs and blocks of eight pixels, Convert8 does
 * the colour arithmetic, and Store8 packs the result, except that the SSE2 path writes 32-bit
 * pixels itself. UYVY needs no colour arithmetic and only reorders samples. Nothing is allocated
 * or kept between calls, so the caller supplies a destination large enough for the pitch and
 * height.
 */
#include "yuvconvert.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Coefficients in units of 1/8192.
constexpr int16_t kLuma = 9576;
// Samples are multiplied by 8 before the product's upper 16 bits are taken, so the net division is
// 65536 / 8 = 8192. This factor is therefore about 1.602.
constexpr int16_t kVToR = 13123;
constexpr int16_t kVToG = -6686;
constexpr int16_t kUToG = -3218;
constexpr int16_t kUToB = 16591;

enum class Pack { kRgb32, kRgb24, kRgb565, kRgb555 };

// Writes 8 converted pixels in the destination format.
inline void Store8(Pack pack, const uint8_t* b, const uint8_t* g, const uint8_t* r, uint8_t* dst) {
  for (int i = 0; i < 8; ++i) {
    switch (pack) {
      case Pack::kRgb32:
        dst[4 * i] = b[i], dst[4 * i + 1] = g[i], dst[4 * i + 2] = r[i], dst[4 * i + 3] = 0;
        break;
      case Pack::kRgb24:
        dst[3 * i] = b[i], dst[3 * i + 1] = g[i], dst[3 * i + 2] = r[i];
        break;
      case Pack::kRgb565: {
        // Red 255, green 128, blue 0 gives 31 << 11 | 32 << 5 = 0xFC00, stored as bytes 00 FC.
        uint16_t w = static_cast<uint16_t>(((r[i] >> 3) << 11) | ((g[i] >> 2) << 5) | (b[i] >> 3));
        dst[2 * i] = static_cast<uint8_t>(w), dst[2 * i + 1] = static_cast<uint8_t>(w >> 8);
        break;
      }
      case Pack::kRgb555: {
        // Five bits each leave the top bit 0: white is 0x7FFF.
        uint16_t w = static_cast<uint16_t>(((r[i] >> 3) << 10) | ((g[i] >> 3) << 5) | (b[i] >> 3));
        dst[2 * i] = static_cast<uint8_t>(w), dst[2 * i + 1] = static_cast<uint8_t>(w >> 8);
        break;
      }
    }
  }
}

#if defined(__SSE2__)

// 8 pixels of one row: the fixed-point arithmetic on eight 16-bit lanes.
inline void Convert8(const uint8_t* y, const uint8_t* u, const uint8_t* v, Pack pack, uint8_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  __m128i Y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero);
  int32_t u4, v4;
  // Exactly four chroma bytes belong to eight pixels; a wider load could run past the end of the
  // plane.
  std::memcpy(&u4, u, 4);
  std::memcpy(&v4, v, 4);
  __m128i U = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), zero);
  __m128i V = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), zero);
  U = _mm_unpacklo_epi16(U, U);  // each chroma sample serves two pixels
  V = _mm_unpacklo_epi16(V, V);

  // y' = (max(Y - 16, 0) * 8) (x) luma
  Y = _mm_max_epi16(_mm_sub_epi16(Y, _mm_set1_epi16(16)), zero);
  // Luma 235 gives (219 * 8 * 9576) >> 16 = 255, and 16 or less gives 0.
  Y = _mm_mulhi_epi16(_mm_slli_epi16(Y, 3), _mm_set1_epi16(kLuma));
  // Centred chroma times 8 lies between -1024 and 1016, well within a 16-bit lane.
  U = _mm_slli_epi16(_mm_sub_epi16(U, _mm_set1_epi16(128)), 3);
  V = _mm_slli_epi16(_mm_sub_epi16(V, _mm_set1_epi16(128)), 3);

  __m128i R = _mm_adds_epi16(Y, _mm_mulhi_epi16(V, _mm_set1_epi16(kVToR)));
  __m128i G = _mm_adds_epi16(
      Y, _mm_adds_epi16(_mm_mulhi_epi16(U, _mm_set1_epi16(kUToG)), _mm_mulhi_epi16(V, _mm_set1_epi16(kVToG))));
  __m128i B = _mm_adds_epi16(Y, _mm_mulhi_epi16(U, _mm_set1_epi16(kUToB)));

  // Unsigned packing does the clamping to 0..255, so sums that are negative or above 255 need no
  // separate step.
  __m128i B8 = _mm_packus_epi16(B, zero);
  __m128i G8 = _mm_packus_epi16(G, zero);
  __m128i R8 = _mm_packus_epi16(R, zero);
  if (pack == Pack::kRgb32) {
    // Two rounds of interleaving produce B, G, R, 0 per pixel, the same order as Store8. The 32
    // bytes go out unaligned, so dst needs no alignment.
    __m128i bg = _mm_unpacklo_epi8(B8, G8);
    __m128i r0 = _mm_unpacklo_epi8(R8, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(bg, r0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(bg, r0));
    return;
  }
  // Each store writes 16 bytes although Store8 reads only the first eight.
  alignas(16) uint8_t b[16], g[16], r[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(b), B8);
  _mm_store_si128(reinterpret_cast<__m128i*>(g), G8);
  _mm_store_si128(reinterpret_cast<__m128i*>(r), R8);
  Store8(pack, b, g, r, dst);
}

#else

inline int16_t Sat16(int x) { return static_cast<int16_t>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x)); }
// The shift rounds towards minus infinity as _mm_mulhi_epi16 does: -1024 * 13123 gives -206, not
// -205.
inline int16_t MulHi(int16_t a, int16_t b) { return static_cast<int16_t>((static_cast<int32_t>(a) * b) >> 16); }
inline uint8_t Clamp8(int16_t x) { return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x)); }

// Scalar counterpart of the SSE2 version; a change to the arithmetic in one must be made in the
// other to keep pictures identical across builds.
inline void Convert8(const uint8_t* y, const uint8_t* u, const uint8_t* v, Pack pack, uint8_t* dst) {
  uint8_t b[8], g[8], r[8];
  for (int i = 0; i < 8; ++i) {
    int yy = y[i] - 16;
    int16_t Y = MulHi(static_cast<int16_t>((yy < 0 ? 0 : yy) * 8), kLuma);
    int16_t U = static_cast<int16_t>((u[i / 2] - 128) * 8);
    int16_t V = static_cast<int16_t>((v[i / 2] - 128) * 8);
    r[i] = Clamp8(Sat16(Y + MulHi(V, kVToR)));
    g[i] = Clamp8(Sat16(Y + Sat16(MulHi(U, kUToG) + MulHi(V, kVToG))));
    b[i] = Clamp8(Sat16(Y + MulHi(U, kUToB)));
  }
  Store8(pack, b, g, r, dst);
}

#endif

void Planar(Pack pack, int bytesPerPixel, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
            int uvStride, uint8_t* dst, int width, int height, int dstPitch) {
  // Only whole blocks are converted: at width 645, 80 blocks cover 640 pixels and the last 5
  // columns of dst stay untouched.
  const int groups = width / 8;
  // Rows go in pairs that share one chroma row, so with an odd height the last row is not written.
  for (int row = 0; row + 1 < height; row += 2) {
    const uint8_t* cu = u + static_cast<ptrdiff_t>(row / 2) * uvStride;
    const uint8_t* cv = v + static_cast<ptrdiff_t>(row / 2) * uvStride;
    for (int k = 0; k < 2; ++k) {
      const uint8_t* yRow = y + static_cast<ptrdiff_t>(row + k) * yStride;
      // Signed offsets allow a negative pitch, with dst then pointing at the row that lies last in
      // memory.
      uint8_t* dRow = dst + static_cast<ptrdiff_t>(row + k) * dstPitch;
      for (int gi = 0; gi < groups; ++gi) {
        Convert8(yRow + 8 * gi, cu + 4 * gi, cv + 4 * gi, pack, dRow + 8 * gi * bytesPerPixel);
      }
    }
  }
}

}  // namespace

void YV12ToRGB32(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
                 int width, int height, int dstPitch) {
  // The byte count must match what Store8 writes per pixel for this format, since Planar uses it
  // to place each block.
  Planar(Pack::kRgb32, 4, y, yStride, u, v, uvStride, dst, width, height, dstPitch);
}

void YV12ToRGB24(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
                 int width, int height, int dstPitch) {
  Planar(Pack::kRgb24, 3, y, yStride, u, v, uvStride, dst, width, height, dstPitch);
}

void YV12ToRGB565(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
                  int width, int height, int dstPitch) {
  Planar(Pack::kRgb565, 2, y, yStride, u, v, uvStride, dst, width, height, dstPitch);
}

void YV12ToRGB555(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
                  int width, int height, int dstPitch) {
  Planar(Pack::kRgb555, 2, y, yStride, u, v, uvStride, dst, width, height, dstPitch);
}

void YV12ToUYVY(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int uStride, int vStride,
                uint8_t* dst, int dstPitch, int width, int height) {
  // Unlike Planar, this covers an odd last row: at height 5, row 4 uses chroma row 2. Each chroma
  // row is simply repeated for two picture rows.
  for (int r = 0; r < height; ++r) {
    const uint8_t* yRow = y + static_cast<ptrdiff_t>(r) * yStride;
    const uint8_t* uRow = u + static_cast<ptrdiff_t>(r / 2) * uStride;
    const uint8_t* vRow = v + static_cast<ptrdiff_t>(r / 2) * vStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dstPitch;
    // Two pixels share four bytes: c = 2 fills bytes 4 to 7 with U1, Y2, V1, Y3. An odd last
    // column is left unwritten.
    for (int c = 0; c + 1 < width; c += 2) {
      d[2 * c] = uRow[c / 2];
      d[2 * c + 1] = yRow[c];
      d[2 * c + 2] = vRow[c / 2];
      d[2 * c + 3] = yRow[c + 1];
    }
  }
}
