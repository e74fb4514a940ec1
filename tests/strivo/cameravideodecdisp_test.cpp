#include "cameravideodecdisp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base_trace_capture.h"
#include "platform/clock.h"
#include "platform/mmtimer.h"
#include "platform/winmsg.h"
#include "support/media_fixtures.h"
#include "support/step_clock.h"
#include "support/wait.h"
#include "yuvconvert.h"

namespace {

namespace mf = media_fixtures;
using namespace std::chrono_literals;

constexpr int kW = 320;
constexpr int kH = 240;

// Keeps every picture presented to the window.
class MemorySink : public platform::IFrameSink {
 public:
  struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;  // tightly packed
  };
  bool Present(const platform::FrameBGRA& f) override {
    Frame fr;
    fr.width = f.width;
    fr.height = f.height;
    for (int r = 0; r < f.height; ++r) {
      const uint8_t* row = f.pixels + static_cast<size_t>(r) * f.stride;
      fr.bgra.insert(fr.bgra.end(), row, row + static_cast<size_t>(f.width) * 4);
    }
    std::lock_guard<std::mutex> lock(mu_);
    frames_.push_back(std::move(fr));
    return true;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_.size();
  }
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
  }
  bool WaitCount(size_t n) {
    return vyrtest::WaitUntil([&] { return Count() >= n; });
  }

 private:
  std::mutex mu_;
  std::vector<Frame> frames_;
};

// A window whose client area leaves exactly width x height for the picture
// (the drawing engine keeps a 2-pixel border).
struct Window {
  explicit Window(int width = kW, int height = kH) {
    hwnd = platform::CreateWindowHandle("decdisp", platform::Rect{0, 0, width + 4, height + 4});
    platform::AttachFrameSink(hwnd, &sink);
  }
  ~Window() { platform::DestroyWindowHandle(hwnd); }
  HWND hwnd = 0;
  MemorySink sink;
};

// A fake clock that moves 40 ms per reading, so that no decode call counts as
// part of a burst; or stands still, so that every call does.
struct FakeClock : steptest::ManualClock {
  explicit FakeClock(uint64_t step) : ManualClock(1000000, step) {}
};

class DecDispTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!mf::HaveFfmpeg()) return;
    dir_ = mf::MakeTempDir("decdisp");
    std::string big = dir_ + "/big.264", small = dir_ + "/small.264";
    std::thread a([&] {
      if (!mf::MakeClip({"libx264", kW, kH, 40, 10}, big)) return;
      units_ = mf::SplitAccessUnits(mf::ReadFile(big), false);
      ref_ = mf::DecodeWithFfmpeg(big, kW, kH, dir_ + "/big");
    });
    std::thread b([&] {
      if (mf::MakeClip({"libx264", 160, 120, 8, 8}, small)) smallUnits_ = mf::SplitAccessUnits(mf::ReadFile(small), false);
    });
    a.join();
    b.join();
  }
  static void TearDownTestSuite() { mf::RemoveTree(dir_); }
  void SetUp() override {
    ASSERT_TRUE(mf::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
    ASSERT_EQ(units_.size(), 40u);
    ASSERT_EQ(ref_.size(), 40u);
    ASSERT_EQ(smallUnits_.size(), 8u);
  }
  void TearDown() override { EXPECT_EQ(platform::ActiveMmTimerCount(), 0); }

  static bool IsKey(const mf::Bytes& u) { return CameraVideoDecDisp::IsIFrame(0, const_cast<uint8_t*>(u.data()) + 4) != 0; }

  static std::string dir_;
  static std::vector<mf::Bytes> units_, smallUnits_;
  static std::vector<mf::RawPicture> ref_;
};
std::string DecDispTest::dir_;
std::vector<mf::Bytes> DecDispTest::units_, DecDispTest::smallUnits_;
std::vector<mf::RawPicture> DecDispTest::ref_;

int Display(CameraVideoDecDisp& d, const mf::Bytes& u) {
  tagVideoDecodeOutputInfo info;
  return d.VideoDecodeDisplay(0, const_cast<uint8_t*>(u.data()), static_cast<unsigned>(u.size()), info);
}
int Queue(CameraVideoDecDisp& d, const mf::Bytes& u) {
  tagVideoDecodeOutputInfo info;
  return d.DecodeRender(0, const_cast<uint8_t*>(u.data()), static_cast<unsigned>(u.size()), 0, info);
}

// Mean absolute difference of a presented frame from the reference picture.
double MeanDiff(const MemorySink::Frame& f, const mf::RawPicture& ref) {
  std::vector<uint8_t> want(static_cast<size_t>(ref.width) * ref.height * 4);
  YV12ToRGB32(ref.y.data(), ref.width, ref.u.data(), ref.v.data(), ref.width / 2, want.data(), ref.width, ref.height,
              ref.width * 4);
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < want.size(); i += 4) {
    for (int c = 0; c < 3; ++c, ++n) sum += std::abs(int(want[i + c]) - int(f.bgra[i + c]));
  }
  return sum / static_cast<double>(n);
}

TEST_F(DecDispTest, NullWindowCreatesNothing) {
  CameraVideoDecDisp d;
  EXPECT_EQ(d.InitVideoDec(0, 0, kW, kH), 0);
  EXPECT_EQ(Display(d, units_[0]), 0);
  EXPECT_EQ(Queue(d, units_[0]), 0);
}

// Decoder and renderer stand-ins that fail where a case says, and count
// what is alive.
std::atomic<int> g_liveDecoders{0};

class FailingDecoder : public VideoDecoder {
 public:
  FailingDecoder() { ++g_liveDecoders; }
  ~FailingDecoder() override { --g_liveDecoders; }
  int Create(int, int, int, int) override { return -1; }
  int Close() override { return 0; }
  int Decode(unsigned char*, unsigned int, tagVideoDecodeOutputInfo*) override { return -1; }
  int DecodeOnce(unsigned char*, unsigned int, tagVideoDecodeOutputInfo*) override { return -1; }
  int GetLastOutputInfo(tagVideoDecodeOutputInfo*) override { return -1; }
};

class ScriptedDecDisp : public CameraVideoDecDisp {
 public:
  enum Fault { kNoDecoder, kDecoderRefuses, kNoRender, kNone };
  explicit ScriptedDecDisp(Fault f) : fault_(f) {}

 protected:
  VideoDecoder* NewVideoDecoder() override {
    if (fault_ == kNoDecoder) return nullptr;
    if (fault_ == kDecoderRefuses) return new FailingDecoder;
    return CameraVideoDecDisp::NewVideoDecoder();
  }
  CVideoRenderBase* NewVideoRender() override {
    return fault_ == kNoRender ? nullptr : CameraVideoDecDisp::NewVideoRender();
  }

 private:
  Fault fault_;
};

TEST_F(DecDispTest, InitFailuresAreTracedByCodeAndKeepNothing) {
  Window w;
  struct Case {
    ScriptedDecDisp::Fault fault;
    HWND hwnd;
    const char* trace;
  } cases[] = {
      {ScriptedDecDisp::kNoDecoder, w.hwnd, "5|nError=10"},
      {ScriptedDecDisp::kDecoderRefuses, w.hwnd, "5|nError=11"},
      {ScriptedDecDisp::kNoRender, w.hwnd, "5|nError=20"},
      {ScriptedDecDisp::kNone, 0x7FFF0001u, "5|nError=21"},  // no such window
  };
  BaseTraceCapture traces;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    ScriptedDecDisp d(c.fault);
    EXPECT_EQ(d.InitVideoDec(c.hwnd, 0, kW, kH), 0);
    EXPECT_EQ(g_liveDecoders.load(), 0);
    EXPECT_EQ(Display(d, units_[0]), 0);
    EXPECT_EQ(Queue(d, units_[0]), 0);
    std::vector<std::string> lines;
    vyrtest::WaitUntil([&] {
      for (auto& l : traces.Take()) {
        if (l.find("nError=") != std::string::npos) lines.push_back(l);
      }
      return !lines.empty();
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.trace);
  }
  EXPECT_EQ(w.sink.Count(), 0u);
}

// Frames before the first key frame are dropped; then every picture is drawn
// at the stream's size and looks like ffmpeg's picture.
TEST_F(DecDispTest, DisplayDrawsEveryPictureAfterTheFirstKeyFrame) {
  Window w;
  CameraVideoDecDisp d;
  ASSERT_EQ(d.InitVideoDec(w.hwnd, 0, kW, kH), 1);
  ASSERT_TRUE(IsKey(units_[0]));
  ASSERT_FALSE(IsKey(units_[1]));
  EXPECT_EQ(Display(d, units_[1]), -1);
  EXPECT_EQ(Display(d, units_[2]), -1);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(Display(d, units_[i]), 1) << i;
  auto frames = w.sink.Frames();
  ASSERT_EQ(frames.size(), 12u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].width, kW);
    EXPECT_EQ(frames[i].height, kH);
    EXPECT_LT(MeanDiff(frames[i], ref_[i]), 4.0) << i;
  }

  // ResetIFrame closes the gate until the next key frame.
  d.ResetIFrame();
  EXPECT_EQ(Display(d, units_[12]), -1);
  size_t key = 13;
  while (key < units_.size() && !IsKey(units_[key])) EXPECT_EQ(Display(d, units_[key++]), -1);
  ASSERT_LT(key, units_.size());
  EXPECT_EQ(Display(d, units_[key]), 1);
  EXPECT_EQ(w.sink.Count(), 13u);
}

// A picture wider than the renderer re-makes it, is drawn, and the frames
// after it wait for the next key frame.
TEST_F(DecDispTest, DisplayNewWidthRemakesRenderAndWaitsForKeyFrame) {
  Window w;
  CameraVideoDecDisp d;
  ASSERT_EQ(d.InitVideoDec(w.hwnd, 0, 160, 120), 1);
  EXPECT_EQ(Display(d, units_[0]), 1);
  EXPECT_EQ(w.sink.Count(), 1u);
  size_t i = 1;
  for (; i < units_.size() && !IsKey(units_[i]); ++i) EXPECT_EQ(Display(d, units_[i]), -1) << i;
  ASSERT_LT(i, units_.size());
  EXPECT_EQ(Display(d, units_[i]), 1);
  EXPECT_EQ(Display(d, units_[i + 1]), 1);
  auto frames = w.sink.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_LT(MeanDiff(frames[1], ref_[i]), 4.0);
}

TEST_F(DecDispTest, DisplayDecodeErrorIsHandledAndTraced) {
  Window w;
  CameraVideoDecDisp d;
  ASSERT_EQ(d.InitVideoDec(w.hwnd, 0, kW, kH), 1);
  BaseTraceCapture traces;
  mf::Bytes junk = {0, 0, 0, 1, 0x65, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Display(d, junk), 1);
  EXPECT_EQ(w.sink.Count(), 0u);
  // A frame too short for a NAL header never opens the gate.
  mf::Bytes stub = {0, 0, 0, 1};
  d.ResetIFrame();
  EXPECT_EQ(Display(d, stub), -1);
  bool seen = false;
  EXPECT_TRUE(vyrtest::WaitUntil([&] {
    for (auto& l : traces.Take()) seen |= l == "5|vumo video Decode error nLen=12";
    return seen;
  }));
}

// Queued drawing: nothing until 15 pictures wait, then one per tick; a full
// queue draws its oldest picture on the caller's thread.
TEST_F(DecDispTest, QueuedPicturesArePrefilledThenDrawnByTheTimer) {
  FakeClock clock(40);
  Window w;
  BaseTraceCapture traces;
  {
    CameraVideoDecDisp d;
    ASSERT_EQ(d.InitVideoDec(w.hwnd, 0, kW, kH), 1);
    EXPECT_EQ(Queue(d, units_[1]), -1);
    for (size_t i = 0; i < 14; ++i) ASSERT_EQ(Queue(d, units_[i]), 0) << i;
    EXPECT_EQ(d.GetQueuedImageCount(), 14u);
    EXPECT_EQ(d.GetFreeImageCount(), 1u);
    EXPECT_EQ(platform::ActiveMmTimerCount(), 1);
    // Two ticks while filling: still nothing drawn.
    const uint64_t ticks = platform::MmTimerTicksDone();
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return platform::MmTimerTicksDone() >= ticks + 2; }));
    EXPECT_EQ(w.sink.Count(), 0u);

    ASSERT_EQ(Queue(d, units_[14]), 0);
    ASSERT_TRUE(w.sink.WaitCount(2));
    EXPECT_LE(d.GetQueuedImageCount(), 13u);

    // Faster than the timer: the queue fills up and overflows onto this thread.
    size_t before = w.sink.Count();
    for (size_t i = 15; i < 25; ++i) ASSERT_EQ(Queue(d, units_[i]), 0);
    EXPECT_LE(d.GetQueuedImageCount(), 15u);
    EXPECT_GT(w.sink.Count(), before);
    EXPECT_EQ(d.GetQueuedImageCount() + d.GetFreeImageCount(), 15u);

    auto frames = w.sink.Frames();
    for (auto& f : frames) {
      EXPECT_EQ(f.width, kW);
      EXPECT_EQ(f.height, kH);
    }
    // Oldest first: the first picture drawn is the first one queued.
    EXPECT_LT(MeanDiff(frames[0], ref_[0]), 4.0);
    EXPECT_LT(MeanDiff(frames[1], ref_[1]), 4.0);
  }  // destroyed with pictures still queued: timer stopped, buffers freed
  bool full = false;
  for (auto& l : traces.Take()) full |= l == "6|image queue is full";
  EXPECT_TRUE(full);
}

// Calls that come in a burst are slowed down by 120 ms each.
TEST_F(DecDispTest, BurstCallsSleepBeforeDecoding) {
  FakeClock clock(0);  // every call at the same tick
  Window w;
  CameraVideoDecDisp d;
  ASSERT_EQ(d.InitVideoDec(w.hwnd, 0, kW, kH), 1);
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < 3; ++i) ASSERT_EQ(Queue(d, units_[i]), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 360ms);
}

// Without a drawing timer the first picture is queued and no later one.
TEST_F(DecDispTest, NoTimerQueuesNothingMore) {
  FakeClock clock(40);
  Window w;
  CameraVideoDecDisp d;
  ASSERT_EQ(d.InitVideoDec(w.hwnd, 0, kW, kH), 1);
  platform::SetMmTimerFailForTest(true);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Queue(d, units_[i]), 0);
  platform::SetMmTimerFailForTest(false);
  EXPECT_EQ(d.GetQueuedImageCount(), 1u);
  EXPECT_EQ(platform::ActiveMmTimerCount(), 0);
  EXPECT_EQ(w.sink.Count(), 0u);
}

// A stream that grows after the buffers were made: each picture is drawn with
// the size it was queued with, at the window's size.
TEST_F(DecDispTest, AStreamThatGrowsIsStillDrawn) {
  FakeClock clock(40);
  Window w;
  CameraVideoDecDisp d;
  ASSERT_EQ(d.InitVideoDec(w.hwnd, 0, 160, 120), 1);
  for (auto& u : smallUnits_) ASSERT_EQ(Queue(d, u), 0);
  for (size_t i = 0; i < 10; ++i) ASSERT_EQ(Queue(d, units_[i]), 0);
  ASSERT_TRUE(w.sink.WaitCount(4));
  auto frames = w.sink.Frames();
  for (auto& f : frames) {
    EXPECT_EQ(f.width, kW);
    EXPECT_EQ(f.height, kH);
  }
}

// Re-initialising replaces decoder and renderer; queued drawing goes on.
TEST_F(DecDispTest, InitAgainReplacesDecoderAndRender) {
  Window w;
  CameraVideoDecDisp d;
  ASSERT_EQ(d.InitVideoDec(w.hwnd, 0, kW, kH), 1);
  EXPECT_EQ(Display(d, units_[0]), 1);
  ASSERT_EQ(d.InitVideoDec(w.hwnd, 0, kW, kH), 1);
  EXPECT_EQ(Display(d, units_[1]), -1);  // a fresh gate
  EXPECT_EQ(Display(d, units_[0]), 1);
  d.UnInitVideoDec();
  EXPECT_EQ(Display(d, units_[0]), 0);
  EXPECT_EQ(w.sink.Count(), 2u);
}

}  // namespace
