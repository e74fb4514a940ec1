// Drawing a 1080p picture through the software engine into sinks of two
// sizes, against a bare sws_scale of the same conversion; the same with
// pictures that are no longer cached, at 1080p and for sixteen 720p panes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/winmsg.h"
#include "directdraw.h"

namespace {

struct NullSink : platform::IFrameSink {
  bool Present(const platform::FrameBGRA& f) override {
    benchmark::DoNotOptimize(f.pixels[0]);
    return true;
  }
};

struct Picture {
  int w = 1920, h = 1080;
  std::vector<uint8_t> y, u, v;
  Picture(int width = 1920, int height = 1080, int seed = 0)
      : w(width), h(height), y(w * h), u(w * h / 4), v(w * h / 4) {
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) y[r * w + c] = static_cast<uint8_t>((r + c + seed) & 0xFF);
    for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(i * 7), v[i] = static_cast<uint8_t>(i * 13);
  }
};

// The engine: one conversion from the planes to the destination, present.
void BM_EngineDraw(benchmark::State& state) {
  const int cw = static_cast<int>(state.range(0)) + 4;  // the engine keeps a 2-pixel border
  const int ch = static_cast<int>(state.range(1)) + 4;
  Picture p;
  NullSink sink;
  HWND h = platform::CreateWindowHandle("bench", platform::Rect{0, 0, cw, ch});
  platform::AttachFrameSink(h, &sink);
  CDIRECTXDraw draw;
  draw.InitDirectDraw(h, p.w, p.h);
  for (auto _ : state) {
    draw.DrawImageFromYUVBuf(0, p.y.data(), p.u.data(), p.v.data(), p.w, p.w / 2, p.w / 2);
  }
  platform::DestroyWindowHandle(h);
}

// Sixteen 720p pictures, each into its own 480x270 pane, in turn: as with
// sixteen live cameras, the picture to convert is no longer in the core's
// caches. Time per picture.
void BM_SixteenPanes(benchmark::State& state) {
  constexpr int kPanes = 16;
  std::vector<Picture> pictures;
  NullSink sink;
  std::vector<HWND> windows;
  std::vector<std::unique_ptr<CDIRECTXDraw>> engines;
  for (int i = 0; i < kPanes; ++i) {
    pictures.emplace_back(1280, 720, i * 7);
    windows.push_back(platform::CreateWindowHandle("bench", platform::Rect{0, 0, 484, 274}));
    platform::AttachFrameSink(windows.back(), &sink);
    engines.push_back(std::make_unique<CDIRECTXDraw>());
    engines.back()->InitDirectDraw(windows.back(), 1280, 720);
  }
  int i = 0;
  for (auto _ : state) {
    const Picture& p = pictures[i];
    engines[i]->DrawImageFromYUVBuf(0, p.y.data(), p.u.data(), p.v.data(), p.w, p.w / 2, p.w / 2);
    i = (i + 1) % kPanes;
  }
  engines.clear();
  for (HWND h : windows) platform::DestroyWindowHandle(h);
}

// The engine at 1080p with eight pictures in turn: a decoded picture is not
// in the core's caches when it is drawn, as in a live stream.
void BM_EngineDrawColdPictures(benchmark::State& state) {
  std::vector<Picture> pictures;
  for (int i = 0; i < 8; ++i) pictures.emplace_back(1920, 1080, i);
  NullSink sink;
  HWND h = platform::CreateWindowHandle("bench", platform::Rect{0, 0, 1924, 1084});
  platform::AttachFrameSink(h, &sink);
  CDIRECTXDraw draw;
  draw.InitDirectDraw(h, 1920, 1080);
  int i = 0;
  for (auto _ : state) {
    const Picture& p = pictures[i];
    draw.DrawImageFromYUVBuf(0, p.y.data(), p.u.data(), p.v.data(), p.w, p.w / 2, p.w / 2);
    i = (i + 1) % 8;
  }
  platform::DestroyWindowHandle(h);
}

// The same scaling and conversion with libswscale alone.
void BM_BareSwsScale(benchmark::State& state) {
  const int dw = static_cast<int>(state.range(0));
  const int dh = static_cast<int>(state.range(1));
  Picture p;
  SwsContext* sws = sws_getContext(p.w, p.h, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 4);
  const uint8_t* src[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
  const int srcStride[4] = {p.w, p.w / 2, p.w / 2, 0};
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {dw * 4, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(sws, src, srcStride, 0, p.h, dst, dstStride);
    benchmark::DoNotOptimize(out[0]);
  }
  sws_freeContext(sws);
}

}  // namespace

BENCHMARK(BM_EngineDraw)->Args({1920, 1080})->Args({480, 270})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineDrawColdPictures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SixteenPanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSwsScale)->Args({1920, 1080})->Args({480, 270})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
