#include "bgraconverter.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#define VYR_AVX2 __attribute__((target("avx2")))

namespace {

// libswscale's fixed-point factors for limited-range BT.601 at neutral
// brightness, contrast and saturation: 13 fractional bits, applied with a
// high-half 16-bit multiply to values scaled up by 8.
constexpr int16_t RoundToInt16(int64_t f) {
  const int64_t r = (f + (1 << 15)) >> 16;
  return static_cast<int16_t>(r < -0x7FFF ? -0x8000 : r > 0x7FFF ? 0x7FFF : r);
}
constexpr int64_t kCy = (int64_t{1} << 16) * 255 / 219;  // luma stretched from 16..235
constexpr int16_t kYCoeff = RoundToInt16(kCy * (1 << 13));
constexpr int16_t kVrCoeff = RoundToInt16(int64_t{104597} * (1 << 13));
constexpr int16_t kUbCoeff = RoundToInt16(int64_t{132201} * (1 << 13));
constexpr int16_t kUgCoeff = RoundToInt16(int64_t{-25675} * (1 << 13));
constexpr int16_t kVgCoeff = RoundToInt16(int64_t{-53279} * (1 << 13));
constexpr int16_t kYOffset = RoundToInt16((int64_t{16} << 16) * (1 << 3));
constexpr int16_t kUvOffset = 128 << 3;

// A decoded picture is no longer in the core's caches when it is shown: the
// next row is fetched while this one is converted.
inline void Prefetch(const uint8_t* row, int bytes) {
  for (int k = 0; k < bytes; k += 64) _mm_prefetch(reinterpret_cast<const char*>(row + k), _MM_HINT_T0);
}

inline int MulHigh(int a, int b) { return (a * b) >> 16; }
inline uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The same arithmetic one pixel at a time, for the end of a row.
void ConvertTail(const uint8_t* y, const uint8_t* u, const uint8_t* v, int from, int to, uint8_t* out) {
  for (int x = from; x < to; ++x) {
    const int luma = MulHigh((y[x] << 3) - kYOffset, kYCoeff);
    const int cu = (u[x / 2] << 3) - kUvOffset, cv = (v[x / 2] << 3) - kUvOffset;
    uint8_t* px = out + static_cast<size_t>(x) * 4;
    px[0] = Clamp(luma + MulHigh(cu, kUbCoeff));
    px[1] = Clamp(luma + MulHigh(cu, kUgCoeff) + MulHigh(cv, kVgCoeff));
    px[2] = Clamp(luma + MulHigh(cv, kVrCoeff));
    px[3] = 0xFF;
  }
}

VYR_AVX2 inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// The picture is not read again before it is shown: stores that bypass the
// caches spare reading every destination line first.
VYR_AVX2 inline void Stream(uint8_t* p, __m256i v) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v); }

// The chroma terms of 32 pixels (16 chroma samples), shared by the two rows
// of a chroma row: blue, green and red offsets in 16-bit lanes.
struct Chroma {
  __m256i b, g, r;
};

VYR_AVX2 inline Chroma ChromaTerms(const uint8_t* u, const uint8_t* v) {
  __m256i cu = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)));
  __m256i cv = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
  const __m256i uvOffset = _mm256_set1_epi16(kUvOffset);
  cu = _mm256_subs_epi16(_mm256_slli_epi16(cu, 3), uvOffset);
  cv = _mm256_subs_epi16(_mm256_slli_epi16(cv, 3), uvOffset);
  Chroma c;
  c.g = _mm256_adds_epi16(_mm256_mulhi_epi16(cu, _mm256_set1_epi16(kUgCoeff)),
                          _mm256_mulhi_epi16(cv, _mm256_set1_epi16(kVgCoeff)));
  c.b = _mm256_mulhi_epi16(cu, _mm256_set1_epi16(kUbCoeff));
  c.r = _mm256_mulhi_epi16(cv, _mm256_set1_epi16(kVrCoeff));
  return c;
}

// 32 pixels of one row. Each 128-bit lane converts 16 of them exactly as the
// 16-pixel SSE step does; the lanes' 16-byte results are put in order last.
template <bool kStream>
VYR_AVX2 inline void Convert32(const uint8_t* y, const Chroma& c, uint8_t* out) {
  const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
  const __m256i yOffset = _mm256_set1_epi16(kYOffset);
  __m256i even = _mm256_and_si256(luma, _mm256_set1_epi16(0x00FF));
  __m256i odd = _mm256_srli_epi16(luma, 8);
  even = _mm256_sub_epi16(_mm256_slli_epi16(even, 3), yOffset);
  odd = _mm256_sub_epi16(_mm256_slli_epi16(odd, 3), yOffset);
  const __m256i yc = _mm256_set1_epi16(kYCoeff);
  even = _mm256_mulhi_epi16(even, yc);
  odd = _mm256_mulhi_epi16(odd, yc);
  // Per lane: [B even | R even], [B odd | R odd], [G even | G even], [G odd | G odd].
  const __m256i brEven = _mm256_packus_epi16(_mm256_adds_epi16(c.b, even), _mm256_adds_epi16(c.r, even));
  const __m256i brOdd = _mm256_packus_epi16(_mm256_adds_epi16(c.b, odd), _mm256_adds_epi16(c.r, odd));
  const __m256i gEven = _mm256_adds_epi16(c.g, even);
  const __m256i gOdd = _mm256_adds_epi16(c.g, odd);
  const __m256i blue = _mm256_unpacklo_epi8(brEven, brOdd);
  const __m256i red = _mm256_unpackhi_epi8(brEven, brOdd);
  const __m256i green =
      _mm256_unpacklo_epi8(_mm256_packus_epi16(gEven, gEven), _mm256_packus_epi16(gOdd, gOdd));
  const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i bg0 = _mm256_unpacklo_epi8(blue, green), bg1 = _mm256_unpackhi_epi8(blue, green);
  const __m256i ra0 = _mm256_unpacklo_epi8(red, alpha), ra1 = _mm256_unpackhi_epi8(red, alpha);
  const __m256i p0 = _mm256_unpacklo_epi16(bg0, ra0), p1 = _mm256_unpackhi_epi16(bg0, ra0);
  const __m256i p2 = _mm256_unpacklo_epi16(bg1, ra1), p3 = _mm256_unpackhi_epi16(bg1, ra1);
  const __m256i q[4] = {_mm256_permute2x128_si256(p0, p1, 0x20), _mm256_permute2x128_si256(p2, p3, 0x20),
                        _mm256_permute2x128_si256(p0, p1, 0x31), _mm256_permute2x128_si256(p2, p3, 0x31)};
  for (int i = 0; i < 4; ++i) {
    if constexpr (kStream) {
      Stream(out + 32 * i, q[i]);
    } else {
      Store(out + 32 * i, q[i]);
    }
  }
}

// The rows of one chroma row (one, at the bottom of an odd height).
template <bool kStream>
VYR_AVX2 void ConvertRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int width,
                             uint8_t* out0, uint8_t* out1) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const Chroma c = ChromaTerms(u + x / 2, v + x / 2);
    Convert32<kStream>(y0 + x, c, out0 + static_cast<size_t>(x) * 4);
    if (y1 != nullptr) Convert32<kStream>(y1 + x, c, out1 + static_cast<size_t>(x) * 4);
  }
  ConvertTail(y0, u, v, x, width, out0);
  if (y1 != nullptr) ConvertTail(y1, u, v, x, width, out1);
}

template <bool kStream>
VYR_AVX2 void ConvertRows(const uint8_t* const planes[3], const int strides[3], int width, int height,
                          uint8_t* dst, int dstStride) {
  for (int row = 0; row < height; row += 2) {
    const uint8_t* y0 = planes[0] + static_cast<ptrdiff_t>(row) * strides[0];
    const uint8_t* y1 = row + 1 < height ? y0 + strides[0] : nullptr;
    const uint8_t* u = planes[1] + static_cast<ptrdiff_t>(row / 2) * strides[1];
    const uint8_t* v = planes[2] + static_cast<ptrdiff_t>(row / 2) * strides[2];
    uint8_t* out0 = dst + static_cast<ptrdiff_t>(row) * dstStride;
    if (row + 2 < height) {
      Prefetch(y0 + 2 * static_cast<ptrdiff_t>(strides[0]), width);
      if (row + 3 < height) Prefetch(y0 + 3 * static_cast<ptrdiff_t>(strides[0]), width);
      Prefetch(u + strides[1], (width + 1) / 2);
      Prefetch(v + strides[2], (width + 1) / 2);
    }
    ConvertRowPair<kStream>(y0, y1, u, v, width, out0, out0 + dstStride);
  }
  if (kStream) _mm_sfence();
}

}  // namespace

bool CBgraConverter::Available() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

void CBgraConverter::Convert(const uint8_t* const planes[3], const int strides[3], int width, int height,
                             uint8_t* dst, int dstStride) {
  // Whole 32-byte stores land aligned only on an aligned picture with rows
  // of whole 32-byte steps.
  const bool aligned = reinterpret_cast<uintptr_t>(dst) % 32 == 0 && dstStride % 32 == 0;
  if (aligned) {
    ConvertRows<true>(planes, strides, width, height, dst, dstStride);
  } else {
    ConvertRows<false>(planes, strides, width, height, dst, dstStride);
  }
}
