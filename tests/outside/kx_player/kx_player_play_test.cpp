// Players decode ffmpeg-made clips into windows, call back on their own
// thread, take snapshots and refuse what they cannot use.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "kx_player_control.h"
#include "support/av_output.h"
#include "support/kx_fixture.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using kxtest::Clip;
using vyrtest::WaitUntil;

// Encodes the two clips once and shares them between all tests of the suite. They are only read by
// the tests, so one that needs altered frames makes a clip of its own.
class KxPlayerPlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves the three pointers null when ffmpeg is missing. SetUp then fails each test before its
    // body can use them, and deleting null pointers at the end does nothing.
    if (!media_fixtures::HaveFfmpeg()) return;
    dir_ = new vyrtest::TempDir("kxplay");
    h264_ = new Clip(kxtest::MakeClip(dir_->path(), "libx264", 320, 240, 30));
    h265_ = new Clip(kxtest::MakeClip(dir_->path(), "libx265", 352, 288, 20));
  }
  static void TearDownTestSuite() {
    delete h264_;
    delete h265_;
    delete dir_;
  }
  void SetUp() override {
    // Must stay ahead of the two checks below, which dereference clips that exist only when ffmpeg
    // was found.
    ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
    ASSERT_FALSE(h264_->frames.empty());
    ASSERT_FALSE(h265_->frames.empty());
  }
  // Uses EXPECT and not ASSERT, because ASSERT can only be used in functions that return nothing.
  // A failed open therefore gives back 0, which later calls refuse as an unknown handle.
  static unsigned Open(const Clip& c, HWND window) {
    KX_STREAM_INFO info = kxtest::StreamInfo(c.codec, c.width, c.height);
    unsigned p = 0;
    EXPECT_EQ(KX_PLAYER_OpenStream(&p, window, &info), 0);
    EXPECT_NE(p, 0u);
    return p;
  }
  // A live player never flushes its decoder: the x265 clips' B-frames keep
  // up to this many pictures inside it.
  static constexpr int kReorderDelay = 4;
  // The fewest pictures a fully fed clip must yield: all 30 for the H.264 clip, and 20 - 4 = 16
  // for the H.265 one.
  static int Expected(const Clip& c) {
    return static_cast<int>(c.frames.size()) - (c.codec == 5 ? kReorderDelay : 0);
  }
  // Tests for at least the expected number, since the decoder may hold back fewer pictures than
  // the allowed four.
  static bool AllDecoded(unsigned p, const Clip& c) {
    return WaitUntil([&] { return KX_PLAYER_Test_Pictures(p) >= Expected(c); }, 20000);
  }

  static vyrtest::TempDir* dir_;
  static Clip* h264_;
  static Clip* h265_;
};
vyrtest::TempDir* KxPlayerPlay::dir_ = nullptr;
Clip* KxPlayerPlay::h264_ = nullptr;
Clip* KxPlayerPlay::h265_ = nullptr;

// Filled by both the draw and the YUV callback of one player. The mutex covers the counts and the
// thread record, since the test reads them from its own thread.
struct Calls {
  std::mutex mu;
  int draws = 0, yuvs = 0;
  long lastWindow = 0;
  std::thread::id thread;
  bool oneThread = true;
  // The caller must hold mu. A default thread id stands for no call yet, so the first call sets
  // the thread, and a later call from another one clears oneThread for good.
  void Note() {
    if (thread == std::thread::id()) thread = std::this_thread::get_id();
    oneThread = oneThread && thread == std::this_thread::get_id();
  }
};

// The user pointer arrives as a long and is cast back, which relies on long being as wide as a
// pointer, as on 64-bit Linux.
void OnDraw(long, long window, long user) {
  auto* c = reinterpret_cast<Calls*>(user);
  std::lock_guard<std::mutex> lock(c->mu);
  ++c->draws;
  c->lastWindow = window;
  c->Note();
}

// Counts a call only if all three planes are present, so equal draw and YUV counts also prove that
// no plane was missing.
void OnYuv(char* y, char* u, char* v, void* user) {
  auto* c = static_cast<Calls*>(user);
  std::lock_guard<std::mutex> lock(c->mu);
  if (y != nullptr && u != nullptr && v != nullptr) ++c->yuvs;
  c->Note();
}

TEST_F(KxPlayerPlay, ClipsReachTheWindowAtTheirSize) {
  for (const Clip* c : {h264_, h265_}) {
    SCOPED_TRACE(c->codec);
    // The engine draws inside a 2-pixel margin: this window shows the picture 1:1.
    avtest::SinkWindow window(c->width + 4, c->height + 4);
    unsigned p = Open(*c, window.hwnd);
    Calls calls;
    // Both callbacks are set before the first frame goes in, or early pictures would be drawn
    // without being counted.
    ASSERT_EQ(KX_PLAYER_SetDrawCallback(p, &OnDraw, &calls), 0);
    ASSERT_EQ(KX_PLAYER_SetYuvCallback(p, &OnYuv, &calls), 0);
    ASSERT_TRUE(kxtest::FeedVideo(p, *c));
    ASSERT_TRUE(AllDecoded(p, *c));
    // The real number can lie above the expected minimum, so the window is waited on for what was
    // decoded and not for the estimate.
    const int pictures = KX_PLAYER_Test_Pictures(p);
    ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() >= pictures; }));
    // A 320x240 clip gets a 324x244 window; two pixels off each side leave exactly 320x240 for the
    // picture.
    EXPECT_EQ(window.sink.Size(), std::make_pair(c->width, c->height));
    unsigned w = 0, h = 0;
    EXPECT_EQ(KX_PLAYER_GetPicSize(p, &w, &h), 0);
    EXPECT_EQ(w, static_cast<unsigned>(c->width));
    EXPECT_EQ(h, static_cast<unsigned>(c->height));
    // Closing comes before the counts are compared, because a draw can reach the window before its
    // callback has been counted.
    ASSERT_EQ(KX_PLAYER_CloseStream(p), 0);
    // Closing joined the thread: every callback has run, on one thread, not this one.
    std::lock_guard<std::mutex> lock(calls.mu);
    EXPECT_EQ(calls.draws, window.sink.Count());
    EXPECT_EQ(calls.yuvs, calls.draws);
    EXPECT_GE(calls.draws, Expected(*c));
    EXPECT_EQ(calls.lastWindow, static_cast<long>(window.hwnd));
    EXPECT_TRUE(calls.oneThread);
    EXPECT_NE(calls.thread, std::this_thread::get_id());
  }
}

TEST_F(KxPlayerPlay, Mpeg4AndJpegFramesReachTheWindow) {
  for (int codec : {3, 6}) {
    SCOPED_TRACE(codec);
    // A clip of this test's own, so the start codes can be altered below without touching the
    // shared clips.
    Clip c = kxtest::MakeOtherClip(dir_->path(), codec, 176, 144, 12);
    ASSERT_EQ(c.frames.size(), 12u);
    // Devices send MPEG-4 behind either start code length.
    if (codec == 3)
      for (size_t i = 0; i < c.frames.size(); i += 2) c.frames[i].insert(c.frames[i].begin(), 0);
    avtest::SinkWindow window(c.width + 4, c.height + 4);
    unsigned p = Open(c, window.hwnd);
    // All 12 frames go in, and 11 pictures are enough below: MPEG-4 keeps one back, while JPEG
    // frames stand alone and may all appear.
    ASSERT_TRUE(kxtest::FeedVideo(p, c));
    // MPEG-4 holds one picture back for its B-frame order.
    ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() >= 11; }));
    EXPECT_EQ(window.sink.Size(), std::make_pair(c.width, c.height));
    EXPECT_EQ(KX_PLAYER_CloseStream(p), 0);
  }
}

// Follows the running picture counts of both windows while the display is off, then on, then
// refreshed, then without the assist window. The counts add up, so each step relies on the one
// before it.
TEST_F(KxPlayerPlay, DisplayOffAssistWindowAndRefresh) {
  avtest::SinkWindow main, assist;
  unsigned p = Open(*h264_, main.hwnd);
  ASSERT_EQ(KX_PLAYER_SetAssistWnd(p, assist.hwnd), 0);
  ASSERT_EQ(KX_PLAYER_EnableDisplay(p, 0), 0);
  const std::vector<kxtest::Bytes>& f = h264_->frames;
  // These frames must be decoded even though they are not shown, since later frames of the clip
  // can build on them.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(KX_PLAYER_InputData(p, 1, f[i].data(), static_cast<int>(f[i].size()), 0), 0);
  // Waits before the display is switched on, so that none of the first five pictures can be drawn
  // late and spoil the counts.
  ASSERT_TRUE(WaitUntil([&] { return KX_PLAYER_Test_Pictures(p) == 5; }));
  EXPECT_EQ(main.sink.Count(), 0);
  EXPECT_EQ(assist.sink.Count(), 0);

  ASSERT_EQ(KX_PLAYER_EnableDisplay(p, 1), 0);
  for (int i = 5; i < 10; ++i) ASSERT_EQ(KX_PLAYER_InputData(p, 1, f[i].data(), static_cast<int>(f[i].size()), 0), 0);
  // Only frames 5 to 9 are shown, so each window stands at exactly 5.
  ASSERT_TRUE(WaitUntil([&] { return main.sink.Count() == 5 && assist.sink.Count() == 5; }));
  // Draws the current picture again without new input, which takes the main window from 5 to 6.
  ASSERT_EQ(KX_PLAYER_RefreshPlay(p), 0);
  ASSERT_TRUE(WaitUntil([&] { return main.sink.Count() == 6; }));

  // Detached: the assist window gets nothing more.
  ASSERT_EQ(KX_PLAYER_SetAssistWnd(p, 0), 0);
  for (int i = 10; i < 15; ++i) ASSERT_EQ(KX_PLAYER_InputData(p, 1, f[i].data(), static_cast<int>(f[i].size()), 0), 0);
  // Frames 10 to 14 bring the main window from 6 to 11.
  ASSERT_TRUE(WaitUntil([&] { return main.sink.Count() == 11; }));
  // The refresh may or may not have redrawn the assist window, so both 5 and 6 are accepted. One
  // of the last five frames reaching it would go beyond that only together with others or with the
  // refresh.
  EXPECT_GE(assist.sink.Count(), 5);
  EXPECT_LE(assist.sink.Count(), 6);
  EXPECT_EQ(KX_PLAYER_CloseStream(p), 0);
}

// Written on the player's thread and read by the test, hence the mutex. A second call would raise
// calls and overwrite the rest.
struct Snap {
  std::mutex mu;
  int calls = 0, width = 0, height = 0;
  bool decoded = false;
};

// Decodes the JPEG inside the callback, so the data pointer is not kept after it returns. The size
// comes from the JPEG itself, not from the player.
int OnSnap(unsigned, int format, const unsigned char* data, int length, void* user) {
  auto* s = static_cast<Snap*>(user);
  std::lock_guard<std::mutex> lock(s->mu);
  ++s->calls;
  s->decoded = format == KX_SNAPSHOT_JPEG && kxtest::DecodeJpeg(data, static_cast<size_t>(length), &s->width, &s->height);
  return 0;
}

TEST_F(KxPlayerPlay, SnapshotIsTheNextPictureAsJpeg) {
  unsigned p = Open(*h264_, 0);  // no window: decode only
  Snap snap;
  // No picture has been decoded yet, so even a well-formed request is refused for the player's
  // state.
  EXPECT_EQ(KX_PLAYER_SnapShot(p, KX_SNAPSHOT_JPEG, 100, &OnSnap, &snap), KX_PLAYER_ERR_STATE);
  const kxtest::Bytes& first = h264_->frames[0];
  ASSERT_EQ(KX_PLAYER_InputData(p, 1, first.data(), static_cast<int>(first.size()), 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return KX_PLAYER_Test_Pictures(p) == 1; }));
  // A picture exists by now, so these two refusals come from the unknown format and the missing
  // callback.
  EXPECT_EQ(KX_PLAYER_SnapShot(p, 7, 100, &OnSnap, &snap), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_SnapShot(p, KX_SNAPSHOT_JPEG, 100, nullptr, &snap), KX_PLAYER_ERR_ARG);
  ASSERT_EQ(KX_PLAYER_SnapShot(p, KX_SNAPSHOT_JPEG, 100, &OnSnap, &snap), 0);
  {
    std::lock_guard<std::mutex> lock(snap.mu);
    EXPECT_EQ(snap.calls, 0);  // waits for the next picture
  }
  // Starts the clip again from frame 0, and the first picture that results is the one the waiting
  // snapshot takes.
  ASSERT_TRUE(kxtest::FeedVideo(p, *h264_));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(snap.mu);
    return snap.calls == 1;
  }));
  // Lets the many pictures after the snapshot pass as well, so a count that is still 1 shows that
  // one request gives one call.
  ASSERT_TRUE(AllDecoded(p, *h264_));
  EXPECT_EQ(KX_PLAYER_CloseStream(p), 0);
  // Read without the lock, as the player's thread has ended with the close and nothing else writes
  // to snap.
  EXPECT_EQ(snap.calls, 1);
  EXPECT_TRUE(snap.decoded);
  EXPECT_EQ(snap.width, h264_->width);
  EXPECT_EQ(snap.height, h264_->height);
}

TEST_F(KxPlayerPlay, AttributesZoomAndGridAreCheckedAndKept) {
  avtest::SinkWindow window(h264_->width + 4, h264_->height + 4);
  unsigned p = Open(*h264_, window.hwnd);
  // The values are arbitrary, with one word of all ones to show that no bit is lost on the way in
  // and out.
  KX_PLAYER_ATTR attr = {{1, 0xFFFFFFFFu, 42}}, back = {};
  ASSERT_EQ(KX_PLAYER_Test_GetAttr(p, &back), 0);
  // The combined value is zero only if all three words are, which is the state of a new player.
  EXPECT_EQ(back.words[0] | back.words[1] | back.words[2], 0u);
  ASSERT_EQ(KX_PLAYER_SetAttr(p, &attr), 0);
  ASSERT_EQ(KX_PLAYER_Test_GetAttr(p, &back), 0);
  EXPECT_EQ(memcmp(&attr, &back, sizeof attr), 0);

  // The arguments are left, top, right and bottom: here the right edge, 5, lies before the left
  // edge, 10. The next call fails for its negative left edge.
  EXPECT_EQ(KX_PLAYER_SetZoomRect(p, 10, 10, 5, 50), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_SetZoomRect(p, -1, 0, 10, 10), KX_PLAYER_ERR_ARG);
  // Four zeros are accepted although they enclose no area, unlike the reversed rectangle above.
  EXPECT_EQ(KX_PLAYER_SetZoomRect(p, 0, 0, 0, 0), 0);
  EXPECT_EQ(KX_PLAYER_SetZoomRect(p, 0, 0, 160, 120), 0);

  std::string grid;
  // Eighteen rows of 22 cells, each row closed by a comma, make 18 * 23 = 414 characters. Odd rows
  // are marked and even rows are clear.
  for (int r = 0; r < 18; ++r) grid.append(22, r % 2 ? '1' : '0').append(1, ',');
  ASSERT_EQ(grid.size(), 414u);
  EXPECT_EQ(KX_PLAYER_SetMDGrid(p, 1, grid.c_str()), 0);
  // Without its last comma the text is one character short, so the comma after the final row is
  // required too.
  EXPECT_EQ(KX_PLAYER_SetMDGrid(p, 1, grid.substr(0, 413).c_str()), KX_PLAYER_ERR_ARG);
  std::string bad = grid;
  // Index 5 lies among the first row's cells, where only 0 and 1 are allowed.
  bad[5] = '2';
  EXPECT_EQ(KX_PLAYER_SetMDGrid(p, 1, bad.c_str()), KX_PLAYER_ERR_ARG);
  bad = grid;
  // Index 22 is the first row's closing comma, so the separators are checked as well as the cells.
  bad[22] = ';';
  EXPECT_EQ(KX_PLAYER_SetMDGrid(p, 1, bad.c_str()), KX_PLAYER_ERR_ARG);
  // A null grid is refused when the grid is to be shown, but accepted below when it is hidden, as
  // no cells are needed then.
  EXPECT_EQ(KX_PLAYER_SetMDGrid(p, 1, nullptr), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_SetMDGrid(p, 0, nullptr), 0);
  // Turned on again because the call above hid it, and the pictures that follow are meant to be
  // drawn with it.
  EXPECT_EQ(KX_PLAYER_SetMDGrid(p, 1, grid.c_str()), 0);
  // Zoomed and with the grid on, every picture still reaches the window.
  ASSERT_TRUE(kxtest::FeedVideo(p, *h264_));
  ASSERT_TRUE(AllDecoded(p, *h264_));
  EXPECT_TRUE(WaitUntil([&] { return window.sink.Count() == static_cast<int>(h264_->frames.size()); }));
  EXPECT_EQ(KX_PLAYER_CloseStream(p), 0);
}

TEST_F(KxPlayerPlay, BadInputIsRefusedAndGarbageDoesNotStopPlay) {
  avtest::SinkWindow window;
  KX_STREAM_INFO info = kxtest::StreamInfo(4, 320, 240);
  unsigned p = 0;
  EXPECT_EQ(KX_PLAYER_OpenStream(nullptr, window.hwnd, &info), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_OpenStream(&p, window.hwnd, nullptr), KX_PLAYER_ERR_ARG);
  for (int codec : {-1, 0, 1, 2, 7, 96}) {
    KX_STREAM_INFO other = kxtest::StreamInfo(codec, 320, 240);
    EXPECT_EQ(KX_PLAYER_OpenStream(&p, window.hwnd, &other), KX_PLAYER_ERR_ARG) << codec;
    // A refused open must leave the caller's handle as it was, here still 0.
    EXPECT_EQ(p, 0u);
  }
  EXPECT_EQ(KX_PLAYER_OpenStream(&p, 0x7FFFFFF0u, &info), KX_PLAYER_ERR_ARG);  // no such window
  p = Open(*h264_, window.hwnd);

  const unsigned char startOnly[] = {0, 0, 0, 1};
  // Holds picture bytes, but behind a three-byte start code. This stream accepts only the
  // four-byte form, while MPEG-4 takes both.
  const unsigned char noStart[] = {0, 0, 1, 0x65, 0x88, 0x80};
  const unsigned char one[] = {0};
  EXPECT_EQ(KX_PLAYER_InputData(p, 1, nullptr, 100, 0), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_InputData(p, 1, one, 0, 0), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_InputData(p, 1, one, 1, 0), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_InputData(p, 1, startOnly, 4, 0), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_InputData(p, 1, noStart, sizeof noStart, 0), KX_PLAYER_ERR_ARG);
  // Kind 1 is video and kind 2 is sound, and any kind beyond them is a bad argument.
  EXPECT_EQ(KX_PLAYER_InputData(p, 3, noStart, sizeof noStart, 0), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_InputData(p, 2, one, 1, 0), KX_PLAYER_ERR_STATE);  // the stream has no sound
  EXPECT_EQ(KX_PLAYER_GetPicSize(p, nullptr, nullptr), KX_PLAYER_ERR_ARG);
  unsigned w = 0, h = 0;
  // The size is known only once a picture has been decoded, so this check has to stay ahead of the
  // feeding below.
  EXPECT_EQ(KX_PLAYER_GetPicSize(p, &w, &h), KX_PLAYER_ERR_STATE);

  // Garbage behind a start code is accepted and decodes to nothing.
  uint32_t seed = 12345;
  for (int i = 0; i < 50; ++i) {
    kxtest::Bytes junk = {0, 0, 0, 1};
    // The junk grows from 64 bytes to 64 + 49 * 37 = 1877, so short and long packets are both
    // tried.
    for (int k = 0; k < 64 + i * 37; ++k) {
      // A linear congruential step with a fixed seed, so each run feeds the same bytes. The
      // unsigned product wraps at 32 bits, and the top byte is used because the low bits of such a
      // generator repeat quickly.
      seed = seed * 1664525u + 1013904223u;
      junk.push_back(static_cast<uint8_t>(seed >> 24));
    }
    EXPECT_EQ(KX_PLAYER_InputData(p, 1, junk.data(), static_cast<int>(junk.size()), 0), 0);
  }
  ASSERT_TRUE(kxtest::FeedVideo(p, *h264_));
  // One picture may be lost where the decoder recovers from the junk, so 29 of the 30 are enough.
  EXPECT_TRUE(WaitUntil([&] { return KX_PLAYER_Test_Pictures(p) >= static_cast<int>(h264_->frames.size()) - 1; }, 20000));
  EXPECT_EQ(KX_PLAYER_CloseStream(p), 0);

  // The handle is gone; 0 and never-issued ids are unknown too.
  for (unsigned id : {p, 0u, 0xDEADBEEFu}) {
    SCOPED_TRACE(id);
    KX_PLAYER_ATTR attr = {};
    EXPECT_EQ(KX_PLAYER_InputData(id, 1, h264_->frames[0].data(), 100, 0), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_SetAttr(id, &attr), KX_PLAYER_ERR_HANDLE);
    // For p this is a second close, which must be reported as an unknown handle like the others.
    EXPECT_EQ(KX_PLAYER_CloseStream(id), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_PlaySound(id), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_StopSound(id), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_RefreshPlay(id), KX_PLAYER_ERR_HANDLE);
    // The user pointer is null, and OnSnap would write through it, so the callback must not run
    // for an unknown handle.
    EXPECT_EQ(KX_PLAYER_SnapShot(id, 0, 100, &OnSnap, nullptr), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_SetZoomRect(id, 0, 0, 1, 1), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_SetAssistWnd(id, 0), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_SetMDGrid(id, 0, nullptr), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_SetDrawCallback(id, nullptr, nullptr), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_SetYuvCallback(id, nullptr, nullptr), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_EnableDisplay(id, 1), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_GetPicSize(id, &w, &h), KX_PLAYER_ERR_HANDLE);
    // Its failure value is 0 and not a handle error. The file check after it shows that the handle
    // is looked up before anything is created.
    EXPECT_EQ(KX_PLAYER_StartCollectAudio(id, 1, dir_->Path("x.wav").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_->Path("x.wav")));
    EXPECT_EQ(KX_PLAYER_InputRecordData(id, 1, h264_->frames[0].data(), 100, 0), KX_PLAYER_ERR_HANDLE);
    EXPECT_EQ(KX_PLAYER_StopRecord(id), KX_PLAYER_ERR_HANDLE);
  }
}

// Keeps the last picture presented.
class PixelSink : public platform::IFrameSink {
 public:
  // Runs on the player's thread. The count goes up under the same lock as the copy, so a test that
  // sees a new count also finds the complete picture.
  bool Present(const platform::FrameBGRA& f) override {
    std::lock_guard<std::mutex> lock(mu_);
    width_ = f.width;
    height_ = f.height;
    pixels_.resize(static_cast<size_t>(f.width) * f.height * 4);
    // Copies row by row because the source rows lie stride bytes apart, while the copy is packed
    // at width * 4 bytes a row.
    for (int r = 0; r < f.height; ++r) memcpy(&pixels_[static_cast<size_t>(r) * f.width * 4], f.pixels + r * f.stride, f.width * 4);
    ++count_;
    return true;
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return count_;
  }
  // Mean luma of one picture row.
  double RowLuma(int row) { return MeanLuma(0, row, Width(), row + 1); }
  // Mean luma of the rectangle [x0, x1) x [y0, y1).
  double MeanLuma(int x0, int y0, int x1, int y1) {
    // The rectangle must hold at least one pixel and lie inside a picture already presented, since
    // the index and the division below are not checked.
    std::lock_guard<std::mutex> lock(mu_);
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        // Four bytes a pixel in packed rows: at width 320, the pixel x = 1, y = 2 starts at (2 *
        // 320 + 1) * 4 = 2564.
        const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
        // The bytes are in the order blue, green, red. The weights add up to 1, so the result
        // stays between 0 and 255.
        sum += 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
      }
    }
    return sum / ((x1 - x0) * (y1 - y0));
  }
  // Locks for itself and releases before returning. RowLuma calls it before MeanLuma takes the
  // same lock, which must not be held twice by one thread.
  int Width() {
    std::lock_guard<std::mutex> lock(mu_);
    return width_;
  }

 private:
  std::mutex mu_;
  std::vector<uint8_t> pixels_;
  int width_ = 0, height_ = 0, count_ = 0;
};

// Shows the same frame in two players, one with a grid and one without, so any difference between
// the windows comes from the grid.
TEST_F(KxPlayerPlay, GridOutlinesTheMarkedCells) {
  // Only the top row of cells is marked.
  std::string grid;
  grid.append(22, '1').append(1, ',');
  for (int r = 1; r < 18; ++r) grid.append(22, '0').append(1, ',');
  const int w = h264_->width, h = h264_->height;
  PixelSink plain, marked;
  HWND plainWnd = platform::CreateWindowHandle("plain", platform::Rect{0, 0, w + 4, h + 4});
  HWND markedWnd = platform::CreateWindowHandle("marked", platform::Rect{0, 0, w + 4, h + 4});
  platform::AttachFrameSink(plainWnd, &plain);
  platform::AttachFrameSink(markedWnd, &marked);
  unsigned a = Open(*h264_, plainWnd), b = Open(*h264_, markedWnd);
  // Set before the first frame, because the very first picture is the one compared.
  ASSERT_EQ(KX_PLAYER_SetMDGrid(b, 1, grid.c_str()), 0);
  const kxtest::Bytes& f = h264_->frames[0];
  for (unsigned p : {a, b}) ASSERT_EQ(KX_PLAYER_InputData(p, 1, f.data(), static_cast<int>(f.size()), 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return plain.Count() == 1 && marked.Count() == 1; }));
  // The cells' top edge is white; below the marked row the pictures agree.
  EXPECT_GT(marked.RowLuma(0), 200);
  EXPECT_GT(marked.RowLuma(0), plain.RowLuma(0) + 30) << plain.RowLuma(0);
  // A cell is 240 / 18, or about 13, pixels high, so the middle row, 120, lies far below the
  // marked cells.
  EXPECT_NEAR(marked.RowLuma(h / 2), plain.RowLuma(h / 2), 0.5);
  // Hidden again, the next picture is the plain one.
  ASSERT_EQ(KX_PLAYER_SetMDGrid(b, 0, nullptr), 0);
  // The clip's first frame can be decoded without any other, so sending it again gives the same
  // picture to compare.
  for (unsigned p : {a, b}) ASSERT_EQ(KX_PLAYER_InputData(p, 1, f.data(), static_cast<int>(f.size()), 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return plain.Count() == 2 && marked.Count() == 2; }));
  EXPECT_NEAR(marked.RowLuma(0), plain.RowLuma(0), 0.5);
  // The players are closed before their windows go, as they draw into them from their own threads.
  // The sinks are locals and so outlive both.
  EXPECT_EQ(KX_PLAYER_CloseStream(a), 0);
  EXPECT_EQ(KX_PLAYER_CloseStream(b), 0);
  platform::DestroyWindowHandle(plainWnd);
  platform::DestroyWindowHandle(markedWnd);
}

// Compares a zoomed player with a plain one fed the same frame, by average brightness, since the
// stretched pixels cannot be matched one by one.
TEST_F(KxPlayerPlay, ZoomShowsThePartOfThePicture) {
  const int w = h264_->width, h = h264_->height;
  PixelSink plain, zoomed;
  HWND plainWnd = platform::CreateWindowHandle("plain", platform::Rect{0, 0, w + 4, h + 4});
  HWND zoomedWnd = platform::CreateWindowHandle("zoomed", platform::Rect{0, 0, w + 4, h + 4});
  platform::AttachFrameSink(plainWnd, &plain);
  platform::AttachFrameSink(zoomedWnd, &zoomed);
  unsigned a = Open(*h264_, plainWnd), b = Open(*h264_, zoomedWnd);
  // The lower right quarter, stretched over the window.
  ASSERT_EQ(KX_PLAYER_SetZoomRect(b, w / 2, h / 2, w, h), 0);
  const kxtest::Bytes& f = h264_->frames[0];
  for (unsigned p : {a, b}) ASSERT_EQ(KX_PLAYER_InputData(p, 1, f.data(), static_cast<int>(f.size()), 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return plain.Count() == 1 && zoomed.Count() == 1; }));
  // The zoomed part as it looks in the plain picture: columns 160 to 319 and rows 120 to 239.
  const double quarter = plain.MeanLuma(w / 2, h / 2, w, h);
  // Stretching blends neighbouring pixels, so the averages may differ by up to 3.
  EXPECT_NEAR(zoomed.MeanLuma(0, 0, w, h), quarter, 3.0);
  // Guards the check above: if this quarter were as bright as the whole picture, a player that
  // ignored the zoom would pass as well.
  EXPECT_GT(std::abs(plain.MeanLuma(0, 0, w, h) - quarter), 5.0);  // the clip's quarters differ
  EXPECT_EQ(KX_PLAYER_CloseStream(a), 0);
  EXPECT_EQ(KX_PLAYER_CloseStream(b), 0);
  platform::DestroyWindowHandle(plainWnd);
  platform::DestroyWindowHandle(zoomedWnd);
}

// Shared between the test and the player's thread through atomics alone. A result of 1 means that
// the close has not returned yet.
struct SelfClose {
  std::atomic<unsigned> player{0};
  std::atomic<int> result{1};
  std::atomic<int> draws{0};
};

void CloseFromDraw(long, long, long user) {
  auto* s = reinterpret_cast<SelfClose*>(user);
  // fetch_add gives the count before this draw, so only the first one closes the player. The close
  // runs on the player's own thread, which cannot join itself, so it must not wait for that thread
  // to end.
  if (s->draws.fetch_add(1) == 0) s->result = KX_PLAYER_CloseStream(s->player);
}

TEST_F(KxPlayerPlay, ClosingFromItsOwnCallbackEndsThePlayer) {
  avtest::SinkWindow window;
  SelfClose s;
  // The handle is stored before the callback is set and the frame is sent, because the callback
  // reads it from s.
  s.player = Open(*h264_, window.hwnd);
  ASSERT_EQ(KX_PLAYER_SetDrawCallback(s.player, &CloseFromDraw, &s), 0);
  const kxtest::Bytes& f = h264_->frames[0];
  ASSERT_EQ(KX_PLAYER_InputData(s.player, 1, f.data(), static_cast<int>(f.size()), 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return s.result.load() != 1; }));
  EXPECT_EQ(s.result.load(), 0);
  // The handle must already be unknown once the close inside the callback has returned.
  EXPECT_EQ(KX_PLAYER_InputData(s.player, 1, f.data(), static_cast<int>(f.size()), 0), KX_PLAYER_ERR_HANDLE);
  EXPECT_EQ(s.draws.load(), 1);
}

}  // namespace
