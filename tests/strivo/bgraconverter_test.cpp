#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bgraconverter.h"

namespace {

int AlignUp(int v, int a) { return (v + a - 1) / a * a; }

// Planes with tight rows (any read past a row's end leaves the last row's
// buffer), of random bytes with runs of the extremes so that clamping shows.
struct Picture {
  int width, height;
  std::vector<uint8_t> planes[3];
  int strides[3];
  Picture(int w, int h, unsigned seed) : width(w), height(h) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const int rows[3] = {h, ch, ch};
    strides[0] = w, strides[1] = strides[2] = cw;
    std::mt19937 rng(seed);
    for (int p = 0; p < 3; ++p) {
      planes[p].resize(static_cast<size_t>(strides[p]) * rows[p]);
      for (size_t i = 0; i < planes[p].size(); ++i) {
        const unsigned r = rng();
        planes[p][i] = (r & 0x700) == 0 ? ((r & 1) ? 255 : 0) : static_cast<uint8_t>(r);
      }
    }
  }
  const uint8_t* Plane(int p) const { return planes[p].data(); }
};

// A BGRA buffer with guard bytes after every row.
constexpr uint8_t kGuard = 0x5A;
struct Bgra {
  int width, height, stride;
  uint8_t* pixels;
  Bgra(int w, int h) : width(w), height(h), stride(AlignUp(w * 4 + 64, 64)) {
    pixels = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(stride) * h));
    std::fill(pixels, pixels + static_cast<size_t>(stride) * h, kGuard);
  }
  ~Bgra() { av_free(pixels); }
  Bgra(const Bgra&) = delete;
  Bgra& operator=(const Bgra&) = delete;
  const uint8_t* Row(int r) const { return pixels + static_cast<size_t>(r) * stride; }
};

// libswscale's conversion of the same picture, as the drawing engine asks for
// it, from copies padded for its vector reads.
void SwsConvert(const Picture& pic, Bgra& out) {
  const uint8_t* src[4] = {};
  int srcStrides[4] = {};
  std::vector<uint8_t> padded[3];
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? pic.width : (pic.width + 1) / 2;
    const int rows = p == 0 ? pic.height : (pic.height + 1) / 2;
    srcStrides[p] = AlignUp(w, 64) + 64;
    padded[p].assign(static_cast<size_t>(srcStrides[p]) * rows, 0);
    for (int r = 0; r < rows; ++r)
      std::copy_n(pic.Plane(p) + static_cast<size_t>(r) * pic.strides[p], w,
                  padded[p].data() + static_cast<size_t>(r) * srcStrides[p]);
    src[p] = padded[p].data();
  }
  SwsContext* sws = sws_getContext(pic.width, pic.height, AV_PIX_FMT_YUV420P, pic.width, pic.height,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  ASSERT_NE(sws, nullptr);
  uint8_t* dst[4] = {out.pixels, nullptr, nullptr, nullptr};
  const int dstStrides[4] = {out.stride, 0, 0, 0};
  EXPECT_EQ(sws_scale(sws, src, srcStrides, 0, pic.height, dst, dstStrides), pic.height);
  sws_freeContext(sws);
}

// Same pictures as libswscale's vector converter, to the bit, whatever the
// width (whole 32-pixel steps, a tail, odd widths); nothing past a row's
// pixels is written.
TEST(BgraConverter, MatchesLibswscale) {
  if (!CBgraConverter::Available()) GTEST_SKIP() << "no AVX2";
  struct Case {
    int w, h;
  } cases[] = {{1920, 1080}, {1280, 720}, {480, 270}, {1916, 1076}, {322, 238}, {33, 4}, {31, 2}, {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const Picture pic(c.w, c.h, static_cast<unsigned>(c.w * 7919 + c.h));
    Bgra ours(c.w, c.h), theirs(c.w, c.h);
    const uint8_t* planes[3] = {pic.Plane(0), pic.Plane(1), pic.Plane(2)};
    CBgraConverter::Convert(planes, pic.strides, c.w, c.h, ours.pixels, ours.stride);
    SwsConvert(pic, theirs);
    int differing = 0;
    for (int r = 0; r < c.h; ++r) {
      const uint8_t* a = ours.Row(r);
      const uint8_t* b = theirs.Row(r);
      for (int x = 0; x < c.w * 4; ++x) differing += a[x] != b[x] ? 1 : 0;
      for (int x = c.w * 4; x < ours.stride; ++x) ASSERT_EQ(a[x], kGuard) << "row " << r << " byte " << x;
    }
    EXPECT_EQ(differing, 0);
  }
}

// Odd heights (where libswscale takes its general, interpolating path): the
// rows are those of the picture one row taller, the last using the last
// chroma row; nothing is written below them.
TEST(BgraConverter, OddHeights) {
  if (!CBgraConverter::Available()) GTEST_SKIP() << "no AVX2";
  for (int h : {1, 3, 241}) {
    SCOPED_TRACE(h);
    const Picture taller(321, h + 1, 17u + static_cast<unsigned>(h));
    Bgra ours(321, h + 1), theirs(321, h + 1);
    const uint8_t* planes[3] = {taller.Plane(0), taller.Plane(1), taller.Plane(2)};
    CBgraConverter::Convert(planes, taller.strides, 321, h, ours.pixels, ours.stride);
    SwsConvert(taller, theirs);
    for (int r = 0; r < h; ++r)
      ASSERT_TRUE(std::equal(ours.Row(r), ours.Row(r) + 321 * 4, theirs.Row(r))) << r;
    EXPECT_TRUE(std::all_of(ours.Row(h), ours.Row(h) + ours.stride, [](uint8_t b) { return b == kGuard; }));
  }
}

}  // namespace
