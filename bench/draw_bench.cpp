// Drawing a 1080p picture through the software engine into sinks of two
// sizes, against a bare sws_scale of the same conversion; the same with
// pictures that are no longer cached, at 1080p and for sixteen 720p panes;
// and sixteen decoders of one 720p H.264 clip drawing into their panes in
// turn, with the engine taking the decoder's rows as they are finished and
// without (decoding included: the rows' work moves into it).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/winmsg.h"
#include "directdraw.h"
#include "support/media_fixtures.h"
#include "videodecoder_ffmpeg_qiv.h"
#include "videorender_directdraw.h"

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

// Time per picture of one decoder among sixteen: decode and draw.
void BM_DecodeAndDrawSixteenPanes(benchmark::State& state) {
  const bool bands = state.range(0) != 0;
  namespace mf = media_fixtures;
  const std::string dir = mf::MakeTempDir("drawbench");
  const std::string clip = dir + "/c.264";
  if (!mf::MakeClip({"libx264", 1280, 720, 100, 25}, clip)) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  const auto units = mf::SplitAccessUnits(mf::ReadFile(clip), false);
  mf::RemoveTree(dir);
  constexpr int kPanes = 16;
  NullSink sink;
  struct Pane {
    HWND hwnd = 0;
    VideoDecoder_ffmpeg_Qiv decoder;
    CVideoRender_DirectDraw render;
    std::vector<mf::Bytes> units;
    size_t next = 0;
  };
  std::vector<std::unique_ptr<Pane>> panes;
  for (int i = 0; i < kPanes; ++i) {
    auto p = std::make_unique<Pane>();
    p->hwnd = platform::CreateWindowHandle("bench", platform::Rect{0, 0, 484, 274});
    platform::AttachFrameSink(p->hwnd, &sink);
    p->decoder.Create(1280, 720, 96, 0);
    p->render.Init(p->hwnd, 1280, 720);
    p->units = units;
    p->next = static_cast<size_t>(i) * 5 % units.size();  // not all at the same picture
    panes.push_back(std::move(p));
  }
  // Each decoder starts at its clip's key picture and loops over the clip.
  for (auto& p : panes) {
    for (size_t k = 0; k < p->units.size(); ++k) {
      tagVideoDecodeOutputInfo info;
      p->decoder.Decode(p->units[k].data(), static_cast<unsigned>(p->units[k].size()), &info);
    }
  }
  int i = 0;
  for (auto _ : state) {
    Pane& p = *panes[i];
    mf::Bytes& unit = p.units[p.next];
    p.next = (p.next + 1) % p.units.size();
    tagVideoDecodeOutputInfo info;
    p.decoder.SetPictureBands(bands ? p.render.PictureBands() : nullptr);
    const int r = p.decoder.Decode(unit.data(), static_cast<unsigned>(unit.size()), &info);
    p.decoder.SetPictureBands(nullptr);
    if (r == 0) p.render.Draw(&info);
    i = (i + 1) % kPanes;
  }
  int banded = 0;
  for (auto& p : panes) banded += p->render.Engine().BandedDraws();
  state.counters["banded_share"] = static_cast<double>(banded) / static_cast<double>(state.iterations());
  for (auto& p : panes) {
    p->decoder.Close();
    platform::DestroyWindowHandle(p->hwnd);
  }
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
BENCHMARK(BM_DecodeAndDrawSixteenPanes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSwsScale)->Args({1920, 1080})->Args({480, 270})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
