#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <mutex>
#include <vector>

#include "base_trace_capture.h"
#include "platform/winmsg.h"
#include "directdraw.h"
#include "support/media_fixtures.h"
#include "videodecoder_ffmpeg_qiv.h"
#include "videorender_directdraw.h"
#include "yuvconvert.h"

namespace platform {
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}
}  // namespace platform

namespace {

namespace mf = media_fixtures;
using platform::Rect;

// Keeps every picture presented to it, or refuses the next `failures` ones.
class MemorySink : public platform::IFrameSink {
 public:
  struct Frame {
    int width = 0, height = 0;
    Rect dest;
    std::vector<uint8_t> bgra;  // tightly packed
    const uint8_t* At(int x, int y) const { return &bgra[(static_cast<size_t>(y) * width + x) * 4]; }
  };

  bool Present(const platform::FrameBGRA& f) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++attempts;
    if (failures > 0) {
      --failures;
      return false;
    }
    Frame fr;
    fr.width = f.width;
    fr.height = f.height;
    fr.dest = f.dest;
    for (int r = 0; r < f.height; ++r) {
      const uint8_t* row = f.pixels + static_cast<size_t>(r) * f.stride;
      fr.bgra.insert(fr.bgra.end(), row, row + static_cast<size_t>(f.width) * 4);
    }
    frames.push_back(std::move(fr));
    return true;
  }

  int attempts = 0;
  int failures = 0;
  std::vector<Frame> frames;

 private:
  std::mutex mu_;
};

struct Bgr {
  int b, g, r;
};

// The limited-range conversion of one flat colour (the engine's expectation).
Bgr Expected(uint8_t y, uint8_t u, uint8_t v) {
  uint8_t Y[16], U[4], V[4], out[64];
  std::fill(Y, Y + 16, y);
  std::fill(U, U + 4, u);
  std::fill(V, V + 4, v);
  YV12ToRGB32(Y, 8, U, V, 4, out, 8, 2, 32);
  return {out[0], out[1], out[2]};
}

// Largest difference of any pixel of the frame from the colour.
int WorstDiff(const MemorySink::Frame& f, Bgr c) {
  int worst = 0;
  for (size_t i = 0; i < f.bgra.size(); i += 4) {
    worst = std::max({worst, std::abs(f.bgra[i] - c.b), std::abs(f.bgra[i + 1] - c.g), std::abs(f.bgra[i + 2] - c.r)});
  }
  return worst;
}

tagVideoDecodeOutputInfo Info(mf::Planes& p) {
  tagVideoDecodeOutputInfo i;
  i.pData = i.pY = p.y.data();
  i.pU = p.u.data();
  i.pV = p.v.data();
  i.nWidth = p.width;
  i.nHeight = p.height;
  i.nYStride = p.yStride;
  i.nUStride = i.nVStride = p.uvStride;
  return i;
}

class DrawEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    hwnd_ = platform::CreateWindowHandle("video pane", Rect{0, 0, 400, 300});
    ASSERT_NE(hwnd_, 0u);
    platform::AttachFrameSink(hwnd_, &sink_);
  }
  void TearDown() override {
    platform::DestroyWindowHandle(hwnd_);
    platform::SetDesktopLockedForTest(false);
    platform::SetScreenSaverRunningForTest(false);
  }
  HWND hwnd_ = 0;
  MemorySink sink_;
};

// Flat pictures show their colour over the whole destination, whose geometry
// follows the client area, the 2-pixel border, the margins and centring.
TEST_F(DrawEngine, GeometryAndColours) {
  struct Case {
    Rect client;
    int stretch;
    Rect margins;
    int w, h;
    Rect dest;
  } cases[] = {
      {{0, 0, 400, 300}, 1, {0, 0, 0, 0}, 320, 240, {2, 2, 398, 298}},
      {{0, 0, 400, 300}, 1, {10, 20, 30, 40}, 320, 240, {12, 22, 368, 258}},
      {{0, 0, 800, 600}, 0, {0, 0, 0, 0}, 320, 240, {240, 180, 560, 420}},
      {{0, 0, 801, 601}, 0, {0, 0, 0, 0}, 320, 240, {240, 180, 561, 421}},  // halves round down
      {{0, 0, 300, 200}, 0, {0, 0, 0, 0}, 320, 240, {2, 2, 298, 198}},  // too small: stretched
      {{0, 0, 1920, 1080}, 1, {0, 0, 0, 0}, 1920, 1080, {2, 2, 1918, 1078}},
  };
  struct Colour {
    uint8_t y, u, v;
  } colours[] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.client.right << "x" << c.client.bottom << " stretch " << c.stretch);
    platform::SetClientRect(hwnd_, c.client);
    CVideoRender_DirectDraw render;
    render.SetStretch(c.stretch);
    render.SetMargins(c.margins.left, c.margins.top, c.margins.right, c.margins.bottom);
    ASSERT_EQ(render.Init(hwnd_, c.w, c.h), 0);
    EXPECT_EQ(render.GetWidth(), c.w);
    for (const Colour& col : colours) {
      sink_.frames.clear();
      mf::Planes p = mf::FlatPlanes(c.w, c.h, col.y, col.u, col.v);
      tagVideoDecodeOutputInfo info = Info(p);
      ASSERT_EQ(render.Draw(&info), 0);
      ASSERT_EQ(sink_.frames.size(), 1u);
      const auto& f = sink_.frames[0];
      EXPECT_EQ(f.dest, c.dest);
      EXPECT_EQ(f.width, c.dest.Width());
      EXPECT_EQ(f.height, c.dest.Height());
      EXPECT_LE(WorstDiff(f, Expected(col.y, col.u, col.v)), 2)
          << int(col.y) << "," << int(col.u) << "," << int(col.v);
    }
  }
}

// A window that keeps the aspect shows the picture in its own shape, centred
// in the drawing area: a round ball drawn into any pane stays round.
TEST_F(DrawEngine, KeptAspectLeavesABallRound) {
  struct Case {
    Rect client;
    int w, h;
    Rect dest;
  } cases[] = {
      {{0, 0, 400, 400}, 320, 240, {2, 51, 398, 348}},      // bars above and below
      {{0, 0, 800, 300}, 1920, 1080, {137, 2, 663, 298}},  // bars left and right
      {{0, 0, 404, 304}, 400, 300, {2, 2, 402, 302}},      // the same shape: no bars
  };
  platform::SetKeepAspect(hwnd_, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.client.right << "x" << c.client.bottom << " " << c.w << "x" << c.h);
    platform::SetClientRect(hwnd_, c.client);
    // A white disc on black, its diameter two thirds of the picture's height.
    mf::Planes p = mf::FlatPlanes(c.w, c.h, 16, 128, 128);
    const int radius = c.h / 3;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        if ((x - c.w / 2) * (x - c.w / 2) + (y - c.h / 2) * (y - c.h / 2) <= radius * radius) p.y[y * p.yStride + x] = 235;
    CVideoRender_DirectDraw render;
    ASSERT_EQ(render.Init(hwnd_, c.w, c.h), 0);
    sink_.frames.clear();
    tagVideoDecodeOutputInfo info = Info(p);
    ASSERT_EQ(render.Draw(&info), 0);
    ASSERT_EQ(sink_.frames.size(), 1u);
    const auto& f = sink_.frames[0];
    EXPECT_EQ(f.dest, c.dest);
    auto white = [&](int x, int y) { return f.At(x, y)[1] > 128; };
    int across = 0, down = 0;
    for (int x = 0; x < f.width; ++x) across += white(x, f.height / 2);
    for (int y = 0; y < f.height; ++y) down += white(f.width / 2, y);
    EXPECT_GT(down, f.height / 2);
    EXPECT_NEAR(across, down, 2) << "the ball's width and height on the screen";
  }
  // Without the window's wish the picture fills the whole area.
  platform::SetKeepAspect(hwnd_, false);
  platform::SetClientRect(hwnd_, Rect{0, 0, 400, 400});
  CVideoRender_DirectDraw render;
  ASSERT_EQ(render.Init(hwnd_, 320, 240), 0);
  sink_.frames.clear();
  mf::Planes p = mf::FlatPlanes(320, 240, 16, 128, 128);
  tagVideoDecodeOutputInfo info = Info(p);
  ASSERT_EQ(render.Draw(&info), 0);
  ASSERT_EQ(sink_.frames.size(), 1u);
  EXPECT_EQ(sink_.frames[0].dest, (Rect{2, 2, 398, 398}));
  EXPECT_FALSE(platform::KeepsAspect(0));
  EXPECT_FALSE(platform::SetKeepAspect(0, true));
}

// Decoders pad rows (704 comes with 768); any stride holding a row passes,
// a shorter one is refused with the trace and the surface stays.
TEST_F(DrawEngine, StrideRule) {
  BaseTraceCapture trace;
  CVideoRender_DirectDraw render;
  ASSERT_EQ(render.Init(hwnd_, 704, 576), 0);
  for (int pad : {0, 32, 64, 100}) {
    mf::Planes p = mf::FlatPlanes(704, 576, 81, 90, 240, pad, pad / 2);
    tagVideoDecodeOutputInfo info = Info(p);
    EXPECT_EQ(render.Draw(&info), 0) << pad;
  }
  mf::Planes p = mf::FlatPlanes(704, 576, 81, 90, 240);
  tagVideoDecodeOutputInfo info = Info(p);
  info.nYStride = 703;
  size_t shown = sink_.frames.size();
  EXPECT_EQ(render.Draw(&info), -1);
  info.nYStride = 704;
  info.nUStride = 351;
  EXPECT_EQ(render.Draw(&info), -1);
  EXPECT_EQ(sink_.frames.size(), shown);
  bool traced = false;
  for (const auto& l : trace.Take()) {
    traced = traced || l == "3|DrawImageFromYUVBuf invalid width,m_nWidth=704,nYStride=703";
  }
  EXPECT_TRUE(traced);
  EXPECT_EQ(render.Redraw(), 0);  // the surface is still there
}

// Odd sizes, padded strides and pictures beyond 4K draw and keep their colour.
TEST_F(DrawEngine, OddAndLargePictures) {
  struct Case {
    int w, h, pad;
    Rect client;
  } cases[] = {{321, 241, 11, {0, 0, 400, 300}},
               {4096, 2304, 0, {0, 0, 484, 274}},
               {5000, 3000, 24, {0, 0, 800, 500}},
               // Drawn at its own size (no scaling), a width off the vector width.
               {322, 238, 5, {0, 0, 326, 242}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    platform::SetClientRect(hwnd_, c.client);
    sink_.frames.clear();
    CVideoRender_DirectDraw render;
    ASSERT_EQ(render.Init(hwnd_, c.w, c.h), 0);
    mf::Planes p = mf::FlatPlanes(c.w, c.h, 145, 54, 34, c.pad, c.pad);
    tagVideoDecodeOutputInfo info = Info(p);
    ASSERT_EQ(render.Draw(&info), 0);
    ASSERT_EQ(sink_.frames.size(), 1u);
    EXPECT_LE(WorstDiff(sink_.frames[0], Expected(145, 54, 34)), 2);
  }
}

// Locked desktop: Init and every picture fail; after unlocking the next
// picture sets up and draws.
TEST_F(DrawEngine, LockedDesktopThenRecovery) {
  platform::SetDesktopLockedForTest(true);
  CVideoRender_DirectDraw render;
  EXPECT_EQ(render.Init(hwnd_, 320, 240), -1);
  EXPECT_EQ(render.IsInited(), 0);
  mf::Planes p = mf::FlatPlanes(320, 240, 235, 128, 128);
  tagVideoDecodeOutputInfo info = Info(p);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(render.Draw(&info), -1);
  EXPECT_TRUE(sink_.frames.empty());

  platform::SetDesktopLockedForTest(false);
  EXPECT_EQ(render.Draw(&info), 0);
  EXPECT_EQ(render.IsInited(), 1);
  ASSERT_EQ(sink_.frames.size(), 1u);
  EXPECT_EQ(sink_.frames[0].dest, (Rect{2, 2, 398, 298}));

  // Locked again after a failed present: the engine stays down until unlocked.
  platform::SetScreenSaverRunningForTest(true);
  sink_.failures = 1;
  EXPECT_EQ(render.Draw(&info), -1);
  EXPECT_EQ(render.Redraw(), -1);  // no surface while set-up is refused
  platform::SetScreenSaverRunningForTest(false);
  EXPECT_EQ(render.Draw(&info), 0);
  EXPECT_EQ(sink_.frames.size(), 2u);
}

// A failed present re-creates the surface; the renderer's second attempt
// shows the same picture.
TEST_F(DrawEngine, FailedPresentReinitsAndRetries) {
  BaseTraceCapture trace;
  CVideoRender_DirectDraw render;
  ASSERT_EQ(render.Init(hwnd_, 320, 240), 0);
  mf::Planes p = mf::FlatPlanes(320, 240, 81, 90, 240);
  tagVideoDecodeOutputInfo info = Info(p);
  trace.Take();
  sink_.failures = 1;
  EXPECT_EQ(render.Draw(&info), 0);
  EXPECT_EQ(sink_.attempts, 2);
  ASSERT_EQ(sink_.frames.size(), 1u);
  EXPECT_LE(WorstDiff(sink_.frames[0], Expected(81, 90, 240)), 2);
  int inits = 0, reinit = 0;
  for (const auto& l : trace.Take()) {
    if (l == "5|CDIRECTXDraw::InitDirectDraw (320, 240)\n") ++inits;
    if (l == "5|CDIRECTXDraw::DrawImageD3D Failed and InitDirectDraw Again bRes = 1") ++reinit;
  }
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(reinit, 1);

  sink_.failures = 2;  // both attempts fail
  EXPECT_EQ(render.Draw(&info), -1);
  EXPECT_EQ(render.Draw(&info), 0);  // and the next picture draws
}

TEST_F(DrawEngine, ZoomRectangleRules) {
  CDIRECTXDraw draw;
  ASSERT_EQ(draw.InitDirectDraw(hwnd_, 320, 240), 1);
  EXPECT_EQ(draw.SetVideoZoomRect(Rect{3, 5, 103, 85}), 1);
  EXPECT_EQ(draw.GetZoomRect(), (Rect{0, 4, 100, 84}));
  EXPECT_EQ(draw.SetVideoZoomRect(Rect{-1, 0, 50, 50}), 0);
  EXPECT_EQ(draw.SetVideoZoomRect(Rect{0, 0, 321, 50}), 0);
  EXPECT_EQ(draw.SetVideoZoomRect(Rect{0, 0, 50, 241}), 0);
  EXPECT_EQ(draw.GetZoomRect(), (Rect{0, 4, 100, 84}));
  EXPECT_EQ(draw.SetVideoZoomRect(Rect{}), 1);
  EXPECT_TRUE(draw.GetZoomRect().IsEmpty());

  // Left half grey, right half red: a zoom into the right half shows only red.
  mf::Planes p = mf::FlatPlanes(320, 240, 128, 128, 128);
  for (int r = 0; r < 240; ++r)
    for (int c = 160; c < 320; ++c) p.y[r * p.yStride + c] = 81;
  for (int r = 0; r < 120; ++r)
    for (int c = 80; c < 160; ++c) p.u[r * p.uvStride + c] = 90, p.v[r * p.uvStride + c] = 240;
  ASSERT_EQ(draw.SetVideoZoomRect(Rect{200, 40, 300, 200}), 1);
  sink_.frames.clear();
  ASSERT_EQ(draw.DrawImageFromYUVBuf(0, p.Y(), p.U(), p.V(), p.yStride, p.uvStride, p.uvStride), 1);
  ASSERT_EQ(sink_.frames.size(), 1u);
  EXPECT_LE(WorstDiff(sink_.frames[0], Expected(81, 90, 240)), 2);
}

// Repaint shows the last picture at the current geometry; without a surface it fails.
TEST_F(DrawEngine, RepaintAndRelease) {
  CVideoRender_DirectDraw render;
  EXPECT_EQ(render.Redraw(), -1);
  ASSERT_EQ(render.Init(hwnd_, 320, 240), 0);
  EXPECT_EQ(render.Redraw(), 0);  // before the first picture: black
  ASSERT_EQ(sink_.frames.size(), 1u);
  EXPECT_EQ(sink_.frames[0].dest, (Rect{2, 2, 398, 298}));
  EXPECT_EQ(WorstDiff(sink_.frames[0], Bgr{0, 0, 0}), 0);
  sink_.frames.clear();
  mf::Planes p = mf::FlatPlanes(320, 240, 41, 240, 110);
  tagVideoDecodeOutputInfo info = Info(p);
  ASSERT_EQ(render.Draw(&info), 0);
  platform::SetClientRect(hwnd_, Rect{0, 0, 200, 100});
  sink_.frames.clear();
  EXPECT_EQ(render.Redraw(), 0);
  ASSERT_EQ(sink_.frames.size(), 1u);
  EXPECT_EQ(sink_.frames[0].dest, (Rect{2, 2, 198, 98}));
  EXPECT_LE(WorstDiff(sink_.frames[0], Expected(41, 240, 110)), 2);
  sink_.failures = 1;
  EXPECT_EQ(render.Redraw(), -1);  // a refused present is not reported as drawn

  // Released, but set up once: the next picture sets up again and draws.
  EXPECT_EQ(render.UnInit(), 0);
  EXPECT_EQ(render.Redraw(), -1);
  EXPECT_EQ(render.IsInited(), 1);
  EXPECT_EQ(render.Draw(&info), 0);
  EXPECT_EQ(render.Redraw(), 0);
}

TEST_F(DrawEngine, StretchChangeClearsWindow) {
  CVideoRender_DirectDraw render;
  ASSERT_EQ(render.Init(hwnd_, 320, 240), 0);
  EXPECT_EQ(render.IsStretch(), 1);
  sink_.frames.clear();
  EXPECT_EQ(render.SetStretch(0), 0);
  EXPECT_EQ(render.IsStretch(), 0);
  ASSERT_EQ(sink_.frames.size(), 1u);
  EXPECT_EQ(sink_.frames[0].dest, (Rect{0, 0, 400, 300}));
  EXPECT_EQ(WorstDiff(sink_.frames[0], Bgr{0, 0, 0}), 0);
  EXPECT_EQ(render.SetStretch(0), 0);
  EXPECT_EQ(sink_.frames.size(), 1u);  // no change, no clearing
}

TEST_F(DrawEngine, WindowsWithoutSinkOrGone) {
  CVideoRender_DirectDraw render;
  EXPECT_EQ(render.Init(0, 320, 240), -1);  // no window
  ASSERT_EQ(render.Init(hwnd_, 320, 240), 0);
  mf::Planes p = mf::FlatPlanes(320, 240, 81, 90, 240);
  tagVideoDecodeOutputInfo info = Info(p);
  platform::DetachFrameSink(hwnd_);
  EXPECT_EQ(render.Draw(&info), 0);  // nobody shows the pane yet: nothing to present
  platform::AttachFrameSink(hwnd_, &sink_);
  EXPECT_EQ(render.Redraw(), 0);  // the kept picture appears once a pane attaches
  ASSERT_EQ(sink_.frames.size(), 1u);
  EXPECT_LE(WorstDiff(sink_.frames[0], Expected(81, 90, 240)), 2);

  platform::DestroyWindowHandle(hwnd_);
  EXPECT_EQ(render.Draw(&info), -1);
  EXPECT_EQ(render.Redraw(), -1);
  EXPECT_EQ(render.Draw(nullptr), -1);
}

// The owner's threads may draw, repaint and change options at the same time.
TEST_F(DrawEngine, ConcurrentDrawRepaintAndOptions) {
  CVideoRender_DirectDraw render;
  ASSERT_EQ(render.Init(hwnd_, 160, 120), 0);
  mf::Planes p = mf::FlatPlanes(160, 120, 81, 90, 240);
  tagVideoDecodeOutputInfo info = Info(p);
  std::atomic<bool> stop{false};
  std::thread other([&] {
    for (int i = 0; !stop; ++i) {
      render.Redraw();
      render.SetStretch(i & 1);
      render.SetMargins(i & 3, 0, 0, i & 7);
      platform::SetClientRect(hwnd_, Rect{0, 0, 200 + (i & 15), 150});
    }
  });
  for (int i = 0; i < 300; ++i) EXPECT_EQ(render.Draw(&info), 0);
  stop = true;
  other.join();
}

TEST_F(DrawEngine, SnapshotToFileUnsupported) {
  std::string dir = mf::MakeTempDir("draw");
  std::string path = dir + "/x.jpg";
  CVideoRender_DirectDraw render;
  ASSERT_EQ(render.Init(hwnd_, 320, 240), 0);
  EXPECT_EQ(render.SnapshotToFile(0, 320, 240, path.c_str(), 50), -1);
  EXPECT_TRUE(mf::ReadFile(path).empty());
  mf::RemoveTree(dir);
}

TEST_F(DrawEngine, DrawYV12PackedBuffer) {
  CVideoRender_DirectDraw render;
  ASSERT_EQ(render.Init(hwnd_, 64, 48), 0);
  std::vector<uint8_t> buf(64 * 48 * 3 / 2);
  std::fill(buf.begin(), buf.begin() + 64 * 48, 145);
  std::fill(buf.begin() + 64 * 48, buf.begin() + 64 * 48 * 5 / 4, 54);  // Cb
  std::fill(buf.begin() + 64 * 48 * 5 / 4, buf.end(), 34);              // Cr
  ASSERT_EQ(render.DrawYV12(buf.data(), static_cast<int>(buf.size()), 64, 48), 0);
  ASSERT_EQ(sink_.frames.size(), 1u);
  EXPECT_LE(WorstDiff(sink_.frames[0], Expected(145, 54, 34)), 2);
}

// Decoded stream pictures (padded 352-wide rows) draw through the renderer.
TEST_F(DrawEngine, DecodedStream) {
  ASSERT_TRUE(mf::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  std::string dir = mf::MakeTempDir("draw");
  std::string clip = dir + "/c.264";
  ASSERT_TRUE(mf::MakeClip({"libx264", 352, 288, 5, 25}, clip));
  auto units = mf::SplitAccessUnits(mf::ReadFile(clip), false);
  VideoDecoder_ffmpeg_Qiv d;
  ASSERT_EQ(d.Create(352, 288, 96, 0), 0);
  CVideoRender_DirectDraw render;
  ASSERT_EQ(render.Init(hwnd_, 352, 288), 0);
  int drawn = 0;
  for (auto& au : units) {
    tagVideoDecodeOutputInfo info;
    if (d.Decode(au.data(), au.size(), &info) == 0) {
      EXPECT_EQ(render.Draw(&info), 0);
      ++drawn;
    }
  }
  EXPECT_EQ(static_cast<int>(sink_.frames.size()), drawn);
  EXPECT_GT(drawn, 0);
  mf::RemoveTree(dir);
}

}  // namespace

namespace {

// A stream whose described size differs from its pictures' (a wrong header, an
// SPS size of 1088 rows for 1080p, an H.265 stream without a size): the
// renderer answers -1 without reading the picture, and a renderer rebuilt at
// the picture's size draws it.
TEST_F(DrawEngine, PictureOfAnotherSizeIsRefusedUntilRebuilt) {
  ASSERT_TRUE(mf::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  struct Case {
    const char* encoder;
    int width, height;          // the stream's pictures
    int declaredW, declaredH;  // the size the renderer was made for
  } cases[] = {
      {"libx264", 1280, 720, 1280, 1080},
      {"libx264", 1280, 720, 1280, 2880},
      {"libx264", 1920, 1080, 1920, 1088},
      {"libx265", 640, 480, 320, 240},
      {"libx264", 320, 240, 640, 480},
  };
  std::string dir = mf::MakeTempDir("drawsize");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " on " +
                 std::to_string(c.declaredW) + "x" + std::to_string(c.declaredH));
    const bool hevc = std::string(c.encoder) == "libx265";
    std::string clip = dir + "/c" + (hevc ? ".265" : ".264");
    ASSERT_TRUE(mf::MakeClip({c.encoder, c.width, c.height, 3, 25}, clip));
    auto units = mf::SplitAccessUnits(mf::ReadFile(clip), hevc);
    ASSERT_FALSE(units.empty());
    VideoDecoder_ffmpeg_Qiv d;
    ASSERT_EQ(d.Create(c.width, c.height, hevc ? 99 : 96, 0), 0);
    tagVideoDecodeOutputInfo info;
    bool decoded = false;
    for (size_t i = 0; i < units.size() && !decoded; ++i) decoded = d.Decode(units[i].data(), units[i].size(), &info) == 0;
    ASSERT_TRUE(decoded);
    ASSERT_EQ(std::make_pair(c.width, c.height), std::make_pair(info.nWidth, info.nHeight));

    sink_.frames.clear();
    CVideoRender_DirectDraw wrong;
    ASSERT_EQ(wrong.Init(hwnd_, c.declaredW, c.declaredH), 0);
    EXPECT_EQ(wrong.Draw(&info), -1);
    EXPECT_EQ(wrong.Engine().DrawImageFromYUVBuf(0, info.pY, info.pU, info.pV, info.nYStride, info.nUStride,
                                                 info.nVStride, info.nWidth, info.nHeight),
              0);
    EXPECT_TRUE(sink_.frames.empty()) << "nothing of the picture was shown on the wrong surface";

    CVideoRender_DirectDraw rebuilt;
    ASSERT_EQ(rebuilt.Init(hwnd_, info.nWidth, info.nHeight), 0);
    EXPECT_EQ(rebuilt.Draw(&info), 0);
    EXPECT_EQ(sink_.frames.size(), 1u);
    d.Close();
  }
  mf::RemoveTree(dir);
}

}  // namespace
