#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "planescaler.h"

namespace {

struct Plane {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
  Plane(int w, int h, int pad = 0) : width(w), height(h), stride(w + pad), pixels(static_cast<size_t>(stride) * h) {}
  uint8_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * stride + x]; }
};

// Destination rows padded past the 8-pixel groups; the padding must stay untouched.
constexpr uint8_t kGuard = 0xA5;

Plane Scaled(CPlaneScaler& s, Plane& src, int dw, int dh) {
  Plane out(dw, dh, 8 - dw % 8 + 16);
  std::fill(out.pixels.begin(), out.pixels.end(), kGuard);
  s.Prepare(src.width, src.height, dw, dh);
  s.Scale(src.pixels.data(), src.stride, out.pixels.data(), out.stride);
  return out;
}

// Where the values along a line cross `level`, in destination pixel centres
// (linear between the two samples either side).
double Crossing(const std::vector<int>& line, double level) {
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i - 1] < level && line[i] >= level) return i - 1 + (level - line[i - 1]) / (line[i] - line[i - 1]);
  }
  return -1;
}

struct SizeCase {
  int sw, sh, dw, dh;
} const kSizes[] = {
    {1280, 720, 480, 270},    // sixteen panes of 720p
    {1920, 1080, 1916, 1076}, // a full-screen window less its border
    {1280, 720, 1279, 719},   // barely smaller
    {704, 576, 352, 288},     // exactly half
    {321, 241, 37, 19},       // odd sizes, several halvings
    {4096, 2304, 1, 1},       // one pixel
    {1280, 720, 1280, 100},   // one axis only
    {1280, 720, 100, 720},
    {641, 361, 320, 180},
};

TEST(PlaneScaler, FlatPlanesStayExactToTheLastPixel) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    CPlaneScaler s;
    ASSERT_TRUE(s.Prepare(c.sw, c.sh, c.dw, c.dh));
    for (uint8_t value : {0, 37, 255}) {
      Plane src(c.sw, c.sh, 13);
      std::fill(src.pixels.begin(), src.pixels.end(), value);
      Plane out = Scaled(s, src, c.dw, c.dh);
      for (int y = 0; y < c.dh; ++y) {
        for (int x = 0; x < out.stride; ++x) {
          const int want = x < c.dw ? value : x < (c.dw + 7) / 8 * 8 ? out.At(x, y) : kGuard;
          ASSERT_EQ(out.At(x, y), want) << x << "," << y;
        }
      }
    }
  }
}

// A sharp edge lands where the scale puts it (no half-pixel shift, no drift
// across halvings), along both axes, and a ramp keeps its values.
TEST(PlaneScaler, EdgesAndRampsKeepTheirPlace) {
  for (const SizeCase& c : kSizes) {
    if (c.dw < 8 || c.dh < 8) continue;
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    CPlaneScaler s;
    const double sx = static_cast<double>(c.sw) / c.dw, sy = static_cast<double>(c.sh) / c.dh;
    const int ex = c.sw * 3 / 8, ey = c.sh * 5 / 8;
    Plane edges(c.sw, c.sh);
    for (int y = 0; y < c.sh; ++y) {
      for (int x = 0; x < c.sw; ++x) edges.At(x, y) = static_cast<uint8_t>((x >= ex ? 100 : 20) + (y >= ey ? 100 : 0));
    }
    Plane out = Scaled(s, edges, c.dw, c.dh);
    std::vector<int> row, column;
    for (int x = 0; x < c.dw; ++x) row.push_back(out.At(x, c.dh / 4));
    for (int y = 0; y < c.dh; ++y) column.push_back(out.At(c.dw / 8, y));
    // The edge sits between source pixels ex-1 and ex: ex - 0.5 in pixel centres.
    EXPECT_NEAR(Crossing(row, 60), ex / sx - 0.5, 0.4);
    EXPECT_NEAR(Crossing(column, 70), ey / sy - 0.5, 0.4);

    Plane ramp(c.sw, c.sh);
    for (int y = 0; y < c.sh; ++y) {
      for (int x = 0; x < c.sw; ++x) ramp.At(x, y) = static_cast<uint8_t>(16 + 200 * x / (c.sw - 1));
    }
    out = Scaled(s, ramp, c.dw, c.dh);
    for (int x = 0; x < c.dw; ++x) {
      const double centre = std::clamp((x + 0.5) * sx - 0.5, 0.0, c.sw - 1.0);
      ASSERT_NEAR(out.At(x, c.dh / 2), 16 + 200 * centre / (c.sw - 1), 2.0) << x;
    }
  }
}

// An exact halving is the rounded 2x2 average of every block, along whole
// vector steps and the tail of a row alike.
TEST(PlaneScaler, HalvingIsTheRoundedBoxAverage) {
  for (int sw : {64, 1000, 1282}) {
    SCOPED_TRACE(sw);
    Plane src(sw, 6, 3);
    unsigned seed = 12345;
    for (uint8_t& p : src.pixels) p = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    CPlaneScaler s;
    ASSERT_TRUE(s.Prepare(sw, 6, sw / 2, 3));
    Plane out = Scaled(s, src, sw / 2, 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < sw / 2; ++x) {
        const int sum = src.At(2 * x, 2 * y) + src.At(2 * x + 1, 2 * y) + src.At(2 * x, 2 * y + 1) +
                        src.At(2 * x + 1, 2 * y + 1);
        ASSERT_EQ(out.At(x, y), (sum + 2) >> 2) << x << "," << y;
      }
    }
  }
}

// Without a halving the pass is the rounded two-tap blend down, then across,
// at the centre-aligned taps: every pixel of a noise plane, with an odd and an
// even number of 8-pixel groups per row (the vector pass takes two a step).
TEST(PlaneScaler, BilinearPassIsTheRoundedTwoTapBlend) {
  struct Tap {
    int index, weight;
  };
  auto taps = [](int from, int to) {
    std::vector<Tap> out;
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
      const double pos = (i + 0.5) * step - 0.5;
      int index = static_cast<int>(std::floor(pos));
      int weight = static_cast<int>(std::lround((pos - index) * 64));
      if (weight == 64) ++index, weight = 0;
      if (index >= from - 1) index = from - 1, weight = 0;
      out.push_back({index, weight});
    }
    return out;
  };
  struct {
    int sw, sh, dw, dh;
  } const cases[] = {{1280, 720, 1000, 600}, {1920, 1080, 1916, 1076}, {97, 61, 65, 33}, {1280, 720, 1279, 719}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    Plane src(c.sw, c.sh, 5);
    unsigned seed = 777;
    for (uint8_t& p : src.pixels) p = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    CPlaneScaler s;
    ASSERT_TRUE(s.Prepare(c.sw, c.sh, c.dw, c.dh));
    Plane out = Scaled(s, src, c.dw, c.dh);
    const std::vector<Tap> rows = taps(c.sh, c.dh), cols = taps(c.sw, c.dw);
    std::vector<int> blended(c.sw);
    for (int y = 0; y < c.dh; ++y) {
      const Tap r = rows[y];
      for (int x = 0; x < c.sw; ++x) {
        const int below = src.At(x, std::min(r.index + 1, c.sh - 1));
        blended[x] = (src.At(x, r.index) * (64 - r.weight) + below * r.weight + 32) >> 6;
      }
      for (int x = 0; x < c.dw; ++x) {
        const Tap t = cols[x];
        const int right = blended[std::min(t.index + 1, c.sw - 1)];
        ASSERT_EQ(out.At(x, y), (blended[t.index] * (64 - t.weight) + right * t.weight + 32) >> 6) << x << "," << y;
      }
    }
  }
}

// Processors without AVX2 take the SSSE3 steps: the same values, to the last
// pixel and without touching the row padding, for every size of the table.
// (On a processor without AVX2 both runs take the SSSE3 steps; the tests
// above check their values.)
TEST(PlaneScaler, Ssse3StepsGiveTheAvx2Values) {
  struct Restore {
    ~Restore() { CPlaneScaler::AllowAvx2ForTest(true); }
  } restore;
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    Plane src(c.sw, c.sh, 7);
    unsigned seed = 4242;
    for (uint8_t& p : src.pixels) p = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    CPlaneScaler wide, narrow;
    CPlaneScaler::AllowAvx2ForTest(true);
    const Plane a = Scaled(wide, src, c.dw, c.dh);
    CPlaneScaler::AllowAvx2ForTest(false);
    const Plane b = Scaled(narrow, src, c.dw, c.dh);
    CPlaneScaler::AllowAvx2ForTest(true);
    ASSERT_TRUE(a.pixels == b.pixels);
  }
}

TEST(PlaneScaler, RefusesWhatIsNotADownscale) {
  struct {
    int sw, sh, dw, dh;
  } const cases[] = {{640, 360, 640, 360}, {640, 360, 641, 200}, {640, 360, 200, 361}, {640, 360, 0, 10},
                     {640, 360, 10, 0},    {0, 0, 0, 0}};
  for (const auto& c : cases) {
    CPlaneScaler s;
    EXPECT_FALSE(s.Prepare(c.sw, c.sh, c.dw, c.dh)) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
  // Refusal is per size: the same scaler takes a downscale afterwards.
  CPlaneScaler s;
  EXPECT_FALSE(s.Prepare(640, 360, 640, 360));
  EXPECT_TRUE(s.Prepare(640, 360, 320, 180));
  EXPECT_FALSE(s.Prepare(640, 360, 800, 180));
}

}  // namespace
