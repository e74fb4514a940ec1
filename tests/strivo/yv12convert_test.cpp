/*
 * Checks the planar YV12 converters against expected values worked out independently. For the four
 * RGB formats, random planes go through the converter and, pixel by pixel, through RefPixel and
 * RefPack, and the two whole buffers must match. A table of single colours then pins absolute
 * results, so the reference formula is not the only witness. The UYVY packer does no arithmetic,
 * so its test only follows where each byte lands.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "yuvconvert.h"

namespace {

using Fn = void (*)(const uint8_t*, int, const uint8_t*, const uint8_t*, int, uint8_t*, int, int, int);

// The conversion written out per pixel: 16-bit products keep their high half,
// sums saturate to int16, components clamp to 0..255.
int16_t Sat(int x) { return static_cast<int16_t>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x)); }
// The shift rounds toward minus infinity, not toward zero: Hi(-8, 13123) is -104984 >> 16, which
// is -2.
int16_t Hi(int a, int b) { return static_cast<int16_t>((static_cast<int32_t>(static_cast<int16_t>(a)) * b) >> 16); }
uint8_t U8(int x) { return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x)); }

void RefPixel(int Y, int U, int V, uint8_t* b, uint8_t* g, uint8_t* r) {
  // Luma 235 gives 219 * 8 = 1752, and 1752 * 9576 >> 16 is 255, full white; luma of 16 or less
  // gives 0.
  int y = Hi(std::max(Y - 16, 0) * 8, 9576);
  int u = (U - 128) * 8, v = (V - 128) * 8;
  *r = U8(Sat(y + Hi(v, 13123)));
  *g = U8(Sat(y + Sat(Hi(u, -3218) + Hi(v, -6686))));
  *b = U8(Sat(y + Hi(u, 16591)));
}

struct Format {
  const char* name;
  Fn fn;
  int bpp;
};
const Format kFormats[] = {{"RGB32", YV12ToRGB32, 4},
                           {"RGB24", YV12ToRGB24, 3},
                           {"RGB565", YV12ToRGB565, 2},
                           {"RGB555", YV12ToRGB555, 2}};

void RefPack(int bpp, const char* name, uint8_t b, uint8_t g, uint8_t r, uint8_t* d) {
  std::string n = name;
  if (n == "RGB32") {
    d[0] = b, d[1] = g, d[2] = r, d[3] = 0;
  } else if (n == "RGB24") {
    d[0] = b, d[1] = g, d[2] = r;
  } else {
    // Pure red 255 becomes 31 << 11 = 0xF800 in RGB565 and 31 << 10 = 0x7C00 in RGB555, whose top
    // bit stays clear. The low byte is stored first.
    uint16_t w = n == "RGB565" ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                               : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    d[0] = w & 0xFF, d[1] = w >> 8;
  }
  (void)bpp;
}

// Whole buffers, untouched bytes included, equal the per-pixel reference for
// sizes with and without a rest, odd heights and padded strides.
TEST(YuvConvert, BitExactAgainstScalarFormula) {
  // The fixed seed gives the same planes on every run, so a mismatch can be repeated.
  std::mt19937 rng(11);
  struct Size {
    int w, h, yPad, uvPad, dstPad;
  } sizes[] = {{8, 2, 0, 0, 0}, {16, 4, 5, 3, 7}, {21, 7, 0, 1, 0}, {640, 8, 64, 32, 16}, {7, 2, 0, 0, 0}};
  for (const Format& f : kFormats) {
    for (const Size& s : sizes) {
      SCOPED_TRACE(testing::Message() << f.name << " " << s.w << "x" << s.h);
      int yStride = s.w + s.yPad, uvStride = (s.w + 1) / 2 + s.uvPad, pitch = s.w * f.bpp + s.dstPad;
      std::vector<uint8_t> Y(yStride * s.h), U(uvStride * ((s.h + 1) / 2)), V(U.size());
      for (auto* p : {&Y, &U, &V})
        for (auto& b : *p) b = static_cast<uint8_t>(rng());
      // Both buffers start with the same fill, so a converter that writes into padding or leftover
      // pixels makes them differ.
      std::vector<uint8_t> got(pitch * s.h, 0xA5), want(pitch * s.h, 0xA5);
      f.fn(Y.data(), yStride, U.data(), V.data(), uvStride, got.data(), s.w, s.h, pitch);
      // Only whole blocks of 8 columns and 2 rows are expected: 21x7 converts 16 columns and 6
      // rows, and 7x2 converts nothing.
      for (int r = 0; r + 1 < s.h; r += 2) {
        for (int k = 0; k < 2; ++k) {
          for (int c = 0; c < s.w / 8 * 8; ++c) {
            uint8_t b, g, rr;
            // Four luma samples, two across and two down, share one U and one V.
            RefPixel(Y[(r + k) * yStride + c], U[r / 2 * uvStride + c / 2], V[r / 2 * uvStride + c / 2], &b, &g, &rr);
            RefPack(f.bpp, f.name, b, g, rr, &want[(r + k) * pitch + c * f.bpp]);
          }
        }
      }
      EXPECT_EQ(got, want);
    }
  }
}

TEST(YuvConvert, PixelTable) {
  struct Case {
    uint8_t y, u, v;
    uint8_t b, g, r;
  } cases[] = {{16, 128, 128, 0, 0, 0},        {235, 128, 128, 255, 255, 255}, {0, 128, 128, 0, 0, 0},
               {255, 255, 128, 255, 229, 255}, {255, 255, 255, 255, 125, 255}, {81, 90, 240, 0, 0, 254}};
  for (const Case& c : cases) {
    // One 8x2 block, the smallest that is converted: 16 luma samples and 4 of each chroma.
    uint8_t Y[16], U[4], V[4];
    std::fill(Y, Y + 16, c.y);
    std::fill(U, U + 4, c.u);
    std::fill(V, V + 4, c.v);
    uint8_t out[64];
    YV12ToRGB32(Y, 8, U, V, 4, out, 8, 2, 32);
    for (int i = 0; i < 16; ++i) {
      ASSERT_EQ(out[4 * i], c.b) << int(c.y) << "," << int(c.u) << "," << int(c.v);
      ASSERT_EQ(out[4 * i + 1], c.g) << int(c.y) << "," << int(c.u) << "," << int(c.v);
      ASSERT_EQ(out[4 * i + 2], c.r) << int(c.y) << "," << int(c.u) << "," << int(c.v);
      ASSERT_EQ(out[4 * i + 3], 0);
    }
  }
}

TEST(YuvConvert, UyvyPacking) {
  // U and V have different strides, so mixing them up shows from the second chroma row on.
  const int w = 6, h = 4, yStride = 8, uStride = 4, vStride = 5, pitch = 14;
  std::vector<uint8_t> Y(yStride * h), U(uStride * 2), V(vStride * 2);
  // Y holds 0 to 31, U 100 to 107 and V 200 to 209, so a byte from the wrong plane can never
  // match.
  for (size_t i = 0; i < Y.size(); ++i) Y[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < U.size(); ++i) U[i] = static_cast<uint8_t>(100 + i);
  for (size_t i = 0; i < V.size(); ++i) V[i] = static_cast<uint8_t>(200 + i);
  std::vector<uint8_t> d(pitch * h, 0xEE);
  YV12ToUYVY(Y.data(), U.data(), V.data(), yStride, uStride, vStride, d.data(), pitch, w, h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; c += 2) {
      const uint8_t* p = &d[r * pitch + 2 * c];
      EXPECT_EQ(p[0], U[r / 2 * uStride + c / 2]);
      EXPECT_EQ(p[1], Y[r * yStride + c]);
      EXPECT_EQ(p[2], V[r / 2 * vStride + c / 2]);
      EXPECT_EQ(p[3], Y[r * yStride + c + 1]);
    }
    EXPECT_EQ(d[r * pitch + 2 * w], 0xEE);  // nothing past the row
  }
}

}  // namespace
