// Colour conversion speed at 1080p: the snapshot's table converter and the
// fixed-point surface converter against libswscale doing the same conversion.
#include <benchmark/benchmark.h>

#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "yuvconvert.h"
#include "yv12converter.h"

namespace {

constexpr int kW = 1920, kH = 1080;

struct Planes {
  std::vector<uint8_t> y, u, v;
  // 4:2:0 planes: each chroma plane has half the width and half the height, 960 x 540 = 518,400
  // bytes against 2,073,600 for luma.
  Planes() : y(kW * kH), u(kW * kH / 4), v(kW * kH / 4) {
    // The odd factors 31, 7 and 11 make the bytes run through all 256 values before repeating, so
    // the converters do not work on a flat picture.
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 31);
    for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(i * 7), v[i] = static_cast<uint8_t>(i * 11);
  }
};

void SetRate(benchmark::State& state) {
  // The library multiplies this by the iterations and divides by the time: 2.0736 MPixel a frame
  // at 1 ms each shows as about 2,074.
  state.counters["MPixel/s"] =
      benchmark::Counter(static_cast<double>(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_YV12ToBGR24(benchmark::State& state) {
  Planes p;
  std::vector<uint8_t> out(kW * kH * 3);
  for (auto _ : state) {
    CYV12Converter::YV12ToBGR24(out.data(), p.y.data(), p.u.data(), p.v.data(), kW, kH, kW, kW / 2, kW);
    benchmark::DoNotOptimize(out[0]);
  }
  SetRate(state);
}

void BM_YV12ToRGB32(benchmark::State& state) {
  Planes p;
  std::vector<uint8_t> out(kW * kH * 4);
  for (auto _ : state) {
    YV12ToRGB32(p.y.data(), kW, p.u.data(), p.v.data(), kW / 2, out.data(), kW, kH, kW * 4);
    benchmark::DoNotOptimize(out[0]);
  }
  SetRate(state);
}

// bpp must be the bytes per pixel of fmt, as it sizes both the output and its rows: 3 gives 5,760
// bytes a row, 4 gives 7,680.
void BM_SwsScale(benchmark::State& state, AVPixelFormat fmt, int bpp) {
  Planes p;
  std::vector<uint8_t> out(kW * kH * bpp);
  // Source and target sizes are equal, so the work is colour conversion without scaling. The
  // context is made once, outside the timed loop.
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const uint8_t* src[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
  const int srcStride[4] = {kW, kW / 2, kW / 2, 0};
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {kW * bpp, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
    benchmark::DoNotOptimize(out[0]);
  }
  SetRate(state);
  sws_freeContext(sws);
}

}  // namespace

// Each converter is followed by libswscale writing the same number of bytes per pixel.
BENCHMARK(BM_YV12ToBGR24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SwsScale, bgr24, AV_PIX_FMT_BGR24, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YV12ToRGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SwsScale, bgra, AV_PIX_FMT_BGRA, 4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
