/*
 * Shrinks an 8-bit plane in two stages. Prepare plans the work for a pair of sizes: a chain of box
 * halvings, each with its own buffer, then tables for a bilinear pass that shrinks by less than
 * two on each axis. Scale runs the plan, feeding each halved level into the next, then blends two
 * rows into m_row and resamples that row across, one destination row at a time. The levels and
 * m_row are scratch memory of the object, so one scaler must not run two Scale calls at once. The
 * SSSE3 and AVX2 routes use the same integer arithmetic and give equal pixels.
 */
#include "planescaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <immintrin.h>

// These attributes let single functions use the instructions without building the whole file for
// them, so a call to such a function has to sit behind the matching processor check.
#define VYR_SSSE3 __attribute__((target("ssse3")))
#define VYR_AVX2 __attribute__((target("avx2")))

namespace {

constexpr int kPad = 32;  // past a blended row: the last 16-byte window starts at most at its end

int AlignUp(int v, int a) { return (v + a - 1) / a * a; }

bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}

// A plain global shared by all scalers and read without locking, hence the rule that it changes
// only while nothing is scaling.
bool g_avx2Allowed = true;

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have && g_avx2Allowed;
}

// Centre-aligned bilinear taps of a downscale from `from` to `to` samples.
template <typename Tap>
void BilinearTaps(int from, int to, std::vector<Tap>& taps) {
  taps.resize(to);
  const double step = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    // Pixel centres are matched, not edges. From 6 to 4 samples the step is 1.5 and the positions
    // are 0.25, 1.75, 3.25 and 4.75, giving index and weight 0/16, 1/48, 3/16 and 4/48.
    const double pos = (i + 0.5) * step - 0.5;
    int index = static_cast<int>(std::floor(pos));
    int weight = static_cast<int>(std::lround((pos - index) * 64));
    // A weight that rounds up to 64 means the next sample alone, so it is stored as that sample
    // with weight 0; weights stay within 0 to 63.
    if (weight == 64) ++index, weight = 0;
    // The last sample has no neighbour. Weight 0 makes whatever is read after it count for
    // nothing.
    if (index >= from - 1) index = from - 1, weight = 0;
    taps[i] = {index, weight};
  }
}

// A decoded picture is no longer in the core's caches when it is shown (the
// decoder has gone through the next pictures' data since): the rows the next
// step reads are fetched while this one is averaged.
inline void PrefetchRows(const uint8_t* row, int rows, int stride, int bytes) {
  for (int r = 0; r < rows; ++r, row += stride) {
    // One fetch per 64 bytes, the size of a cache line on x86 processors.
    for (int k = 0; k < bytes; k += 64) _mm_prefetch(reinterpret_cast<const char*>(row + k), _MM_HINT_T0);
  }
}

// Sums of horizontal pairs of 32 pixels: 16 sums of one row, or of two rows added.
template <bool kTwoRows>
VYR_SSSE3 inline void PairSums(const uint8_t* a, const uint8_t* b, __m128i* lo, __m128i* hi) {
  // Multiplying by one turns the multiply-add into a plain sum of neighbours. Two rows give at
  // most 4 x 255 = 1020, far inside 16 bits.
  const __m128i ones = _mm_set1_epi8(1);
  *lo = _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), ones);
  *hi = _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16)), ones);
  if constexpr (kTwoRows) {
    *lo = _mm_add_epi16(*lo, _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), ones));
    *hi = _mm_add_epi16(*hi, _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16)), ones));
  }
}

// Halves across (2x1 box), and down as well with kTwoRows (2x2 box); rounded.
template <bool kTwoRows>
VYR_SSSE3 void HalveAcross(const uint8_t* src, int srcStride, int w, int h, uint8_t* dst, int dstStride) {
  // Sums of two or four pixels are divided by shifting, after adding half the divisor: 10, 11, 12
  // and 14 sum to 47, and (47 + 2) >> 2 is 12.
  constexpr int kShift = kTwoRows ? 2 : 1;
  const __m128i round = _mm_set1_epi16(1 << (kShift - 1));
  for (int r = 0; r < h; ++r) {
    const uint8_t* a = src + static_cast<std::ptrdiff_t>(kTwoRows ? 2 * r : r) * srcStride;
    const uint8_t* b = kTwoRows ? a + srcStride : a;
    uint8_t* o = dst + static_cast<std::ptrdiff_t>(r) * dstStride;
    // Skipped on the last row, which has no source rows after it to fetch.
    if (r + 1 < h) PrefetchRows(kTwoRows ? b + srcStride : a + srcStride, kTwoRows ? 2 : 1, srcStride, 2 * w);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
      __m128i lo, hi;
      PairSums<kTwoRows>(a + 2 * x, b + 2 * x, &lo, &hi);
      lo = _mm_srli_epi16(_mm_add_epi16(lo, round), kShift);
      hi = _mm_srli_epi16(_mm_add_epi16(hi, round), kShift);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(lo, hi));
    }
    // Takes the last w % 16 pixels with the rounding of the vector loop, so no seam shows where
    // the two meet.
    for (; x < w; ++x) {
      int sum = a[2 * x] + a[2 * x + 1];
      if (kTwoRows) sum += b[2 * x] + b[2 * x + 1];
      o[x] = static_cast<uint8_t>((sum + (1 << (kShift - 1))) >> kShift);
    }
  }
}

// Sixteen rounded 2x2 averages from 32 pixels of two rows.
VYR_AVX2 inline __m256i BoxAverages(const uint8_t* a, const uint8_t* b) {
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(va, ones), _mm256_maddubs_epi16(vb, ones));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2)), 2);
}

// The 2x2 box of HalveAcross<true>, 32 pixels a step; the same sums and rounding.
VYR_AVX2 void HalveBothAvx2(const uint8_t* src, int srcStride, int w, int h, uint8_t* dst, int dstStride) {
  for (int r = 0; r < h; ++r) {
    const uint8_t* a = src + static_cast<std::ptrdiff_t>(2 * r) * srcStride;
    const uint8_t* b = a + srcStride;
    uint8_t* o = dst + static_cast<std::ptrdiff_t>(r) * dstStride;
    if (r + 1 < h) PrefetchRows(b + srcStride, 2, srcStride, 2 * w);
    int x = 0;
    for (; x + 32 <= w; x += 32) {
      // lo holds averages 0 to 15 and hi 16 to 31. Packing leaves the quarters as lo-low, hi-low,
      // lo-high, hi-high, and 0xD8 picks them in the order 0, 2, 1, 3.
      const __m256i lo = BoxAverages(a + 2 * x, b + 2 * x), hi = BoxAverages(a + 2 * x + 32, b + 2 * x + 32);
      // The pack works per 128-bit lane: put the four quarters back in order.
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), packed);
    }
    // Fewer than 32 pixels remain; the narrower routine finishes them as a picture one row high,
    // so its prefetch is skipped too.
    if (x < w) HalveAcross<true>(a + 2 * x, srcStride, w - x, 1, o + x, dstStride);
  }
}

// Averages two rows into one. The vector average rounds as (a + b + 1) >> 1, which is what the
// tail loop computes.
VYR_SSSE3 void HalveDown(const uint8_t* src, int srcStride, int w, int h, uint8_t* dst, int dstStride) {
  for (int r = 0; r < h; ++r) {
    const uint8_t* a = src + static_cast<std::ptrdiff_t>(2 * r) * srcStride;
    const uint8_t* b = a + srcStride;
    uint8_t* o = dst + static_cast<std::ptrdiff_t>(r) * dstStride;
    int x = 0;
    for (; x + 16 <= w; x += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_avg_epu8(va, vb));
    }
    for (; x < w; ++x) o[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
  }
}

// out = (a * (64 - weight) + b * weight + 32) / 64 over one row.
VYR_SSSE3 void BlendRows(const uint8_t* a, const uint8_t* b, int weight, int w, uint8_t* out) {
  // Besides saving work, this path does not touch b at all.
  if (weight == 0) {
    std::memcpy(out, a, w);
    return;
  }
  // Interleaving puts a in the low byte and b in the high byte of each pair, so the weights are
  // laid out the same way. With a = 100, b = 200 and weight 16 the result is (4800 + 3200 + 32) >>
  // 6 = 125.
  const __m128i pair = _mm_set1_epi16(static_cast<int16_t>((weight << 8) | (64 - weight)));
  const __m128i half = _mm_set1_epi16(32);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(va, vb), pair);
    __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(va, vb), pair);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 6);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 6);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
  }
  for (; x < w; ++x) out[x] = static_cast<uint8_t>((a[x] * (64 - weight) + b[x] * weight + 32) >> 6);
}

// BlendRows, 32 pixels a step; the same arithmetic.
VYR_AVX2 void BlendRowsAvx2(const uint8_t* a, const uint8_t* b, int weight, int w, uint8_t* out) {
  if (weight == 0) {
    std::memcpy(out, a, w);
    return;
  }
  const __m256i pair = _mm256_set1_epi16(static_cast<int16_t>((weight << 8) | (64 - weight)));
  const __m256i half = _mm256_set1_epi16(32);
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    // Unpacks and packs both work per 128-bit lane, so the order comes back as it was.
    __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), pair);
    __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), pair);
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, half), 6);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, half), 6);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo, hi));
  }
  // The remaining pixels, fewer than 32, go through the narrower version with the same weight.
  if (x < w) BlendRows(a + x, b + x, weight, w - x, out + x);
}

// Eight destination pixels from the 16-byte window at row + base.
VYR_SSSE3 inline void BlendBlock(const uint8_t* row, int base, const uint8_t* shuffle, const int8_t* weights,
                                 uint8_t* out) {
  const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base));
  // The shuffle lays out the two source neighbours of each output side by side, ready for the
  // weighted sum. Both tables are read with aligned loads, which the alignas(32) in BlockPair
  // makes valid for either half.
  const __m128i pairs = _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle)));
  __m128i sum = _mm_maddubs_epi16(pairs, _mm_load_si128(reinterpret_cast<const __m128i*>(weights)));
  sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(32)), 6);
  // Writes eight bytes whatever the picture width, which is why destination rows need room up to a
  // multiple of 8.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sum, sum));
}

}  // namespace

void CPlaneScaler::AllowAvx2ForTest(bool allowed) { g_avx2Allowed = allowed; }

bool CPlaneScaler::Prepare(int sw, int sh, int dw, int dh) {
  // A repeated request returns the earlier answer, a refusal included, without rebuilding the
  // tables.
  if (sw == m_sw && sh == m_sh && dw == m_dw && dh == m_dh) return m_ok;
  m_sw = sw, m_sh = sh, m_dw = dw, m_dh = dh;
  // Cleared before anything can return early, so that Scale does nothing after a refused setup.
  m_ok = false;
  m_levels.clear();
  if (!HaveSsse3() || dw <= 0 || dh <= 0 || dw > sw || dh > sh || (dw == sw && dh == sh)) return false;

  // Box halvings keep the bilinear step below 2, so every source pixel counts
  // and eight outputs always fall inside one 16-byte window.
  int w = sw, h = sh;
  // Each axis halves on its own until it is below twice the target. 1920x1080 to 640x360 takes one
  // halving to 960x540, leaving a step of 1.5; to 400x400 it halves both ways to 960x540, then
  // only across to 480x540.
  while (w >= 2 * dw || h >= 2 * dh) {
    const bool across = w >= 2 * dw, down = h >= 2 * dh;
    Level level;
    level.kind = across && down ? Halve::kBoth : across ? Halve::kAcross : Halve::kDown;
    level.width = across ? w / 2 : w;
    level.height = down ? h / 2 : h;
    level.stride = AlignUp(level.width, 64);
    level.pixels.resize(static_cast<size_t>(level.stride) * level.height);
    w = level.width, h = level.height;
    m_levels.push_back(std::move(level));
  }
  m_bw = w, m_bh = h;
  BilinearTaps(h, dh, m_rows);
  // BlendRows fills only the first w bytes. A window may start at w - 1 and read 15 bytes further,
  // so the padding keeps that load inside the buffer.
  m_row.assign(static_cast<size_t>(AlignUp(w + kPad, 64)), 0);
  m_ok = BuildBlocks();
  return m_ok;
}

bool CPlaneScaler::BuildBlocks() {
  std::vector<Tap> cols;
  BilinearTaps(m_bw, m_dw, cols);
  // Rounded up to whole blocks and then to whole pairs: a width of 20 needs 3 blocks in 2 pairs,
  // with m_oddBlock set. The unused half of the last pair may keep values from an earlier setup,
  // so m_oddBlock must stop it from being used.
  const size_t blocks = (m_dw + 7) / 8;
  m_pairs.resize((blocks + 1) / 2);
  for (size_t b = 0; b < blocks; ++b) {
    BlockPair& pair = m_pairs[b / 2];
    const int half = static_cast<int>(b % 2);
    pair.base[half] = cols[b * 8].index;
    for (int k = 0; k < 8; ++k) {
      // Past the last pixel the block repeats it; those bytes land in the row padding.
      const Tap& t = cols[std::min<size_t>(b * 8 + k, cols.size() - 1)];
      const int offset = t.index - pair.base[half];
      // The shuffle can reach bytes 0 to 15 of the window. A higher index would wrap to a wrong
      // pixel, so the setup is refused instead.
      if (offset + 1 > 15) return false;
      // At a step of 1.5 the first block has indices 0, 1, 3, 4 and so on, so its shuffle starts
      // 0,1, 1,2, 3,4 with weights 48,16, 16,48, 48,16.
      pair.shuffle[16 * half + 2 * k] = static_cast<uint8_t>(offset);
      pair.shuffle[16 * half + 2 * k + 1] = static_cast<uint8_t>(offset + 1);
      pair.weights[16 * half + 2 * k] = static_cast<int8_t>(64 - t.weight);
      pair.weights[16 * half + 2 * k + 1] = static_cast<int8_t>(t.weight);
    }
  }
  m_oddBlock = blocks % 2 != 0;
  return true;
}

// A level from the plane above it.
void CPlaneScaler::HalveRows(Level& level, const uint8_t* src, int srcStride) {
  uint8_t* out = level.pixels.data();
  switch (level.kind) {
    case Halve::kBoth:
      // Only the two-way box has an AVX2 version; the one-way halvings use the SSSE3 code on every
      // processor.
      if (HaveAvx2()) {
        HalveBothAvx2(src, srcStride, level.width, level.height, out, level.stride);
      } else {
        HalveAcross<true>(src, srcStride, level.width, level.height, out, level.stride);
      }
      break;
    case Halve::kAcross: HalveAcross<false>(src, srcStride, level.width, level.height, out, level.stride); break;
    case Halve::kDown: HalveDown(src, srcStride, level.width, level.height, out, level.stride); break;
  }
}

VYR_SSSE3 void CPlaneScaler::Scale(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  if (!m_ok) return;
  // Each level reads the one before it, and the first reads the caller's plane. With no levels the
  // bilinear pass reads that plane directly.
  for (Level& level : m_levels) {
    HalveRows(level, src, srcStride);
    src = level.pixels.data(), srcStride = level.stride;
  }
  const bool avx2 = HaveAvx2();
  uint8_t* row = m_row.data();
  for (int r = 0; r < m_dh; ++r) {
    const Tap& t = m_rows[r];
    const uint8_t* a = src + static_cast<std::ptrdiff_t>(t.index) * srcStride;
    // The bottom row has no row below it; pointing b back at a avoids forming an address past the
    // plane.
    const uint8_t* b = t.index + 1 < m_bh ? a + srcStride : a;
    uint8_t* out = dst + static_cast<std::ptrdiff_t>(r) * dstStride;
    if (avx2) {
      BlendRowsAvx2(a, b, t.weight, m_bw, row);
      AcrossAvx2(row, out);
    } else {
      BlendRows(a, b, t.weight, m_bw, row);
      AcrossSsse3(row, out);
    }
  }
}

VYR_SSSE3 void CPlaneScaler::AcrossSsse3(const uint8_t* row, uint8_t* out) const {
  // Two blocks per pair, less the empty half: 2 pairs with an odd block give 3 blocks, or 24 bytes
  // written per row.
  const size_t blocks = 2 * m_pairs.size() - (m_oddBlock ? 1 : 0);
  for (size_t k = 0; k < blocks; ++k, out += 8) {
    const BlockPair& pair = m_pairs[k / 2];
    const int lane = static_cast<int>(k % 2);
    BlendBlock(row, pair.base[lane], pair.shuffle + 16 * lane, pair.weights + 16 * lane, out);
  }
}

// Two blocks of eight a step, one per 128-bit lane.
VYR_AVX2 void CPlaneScaler::AcrossAvx2(const uint8_t* row, uint8_t* out) const {
  const __m256i half = _mm256_set1_epi16(32);
  const size_t whole = m_pairs.size() - (m_oddBlock ? 1 : 0);
  for (size_t k = 0; k < whole; ++k, out += 16) {
    const BlockPair& pair = m_pairs[k];
    // The two windows are loaded separately because the AVX2 shuffle cannot move bytes between
    // 128-bit lanes; each lane's offsets count from its own base.
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + pair.base[0]));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + pair.base[1]));
    const __m256i window = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    const __m256i pairs =
        _mm256_shuffle_epi8(window, _mm256_load_si256(reinterpret_cast<const __m256i*>(pair.shuffle)));
    __m256i sum = _mm256_maddubs_epi16(pairs, _mm256_load_si256(reinterpret_cast<const __m256i*>(pair.weights)));
    sum = _mm256_srli_epi16(_mm256_add_epi16(sum, half), 6);
    // Each lane packs its eight to its low half: quarters 0 and 2 hold the sixteen.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
  }
  // The odd last block: its lane alone.
  if (m_oddBlock) BlendBlock(row, m_pairs[whole].base[0], m_pairs[whole].shuffle, m_pairs[whole].weights, out);
}
