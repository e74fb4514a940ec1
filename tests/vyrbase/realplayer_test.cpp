// The live player without a network: packets handed to its stream callback
// open the outside player at the first key frame (or any frame after a
// second), draw into the window, fill the pre-record buffer and the record
// file; alarm texts reach the window; the start calls' health checks.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "PreRecordMgn.h"
#include "kx_player_control.h"
#include "platform/clock.h"
#include "support/host_window.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/temp_dir.h"
#include "vyrbase/RealPlayer.h"

using media_fixtures::Bytes;
using vyrbasetest::HostWindow;

namespace {

// Reaches the state the device library would fill or a start would set.
class TestPlayer : public CRealPlayer {
 public:
  using CRealPlayer::HandleStream;
  // This body runs before the base destructor, so a made-up login handle from SetDevice is already
  // gone when the base class cleans up.
  ~TestPlayer() override { m_device.store(0); }
  // The codec, size and rate normally come with a stream. The tests feed H.264 pictures under
  // codec 4, and the pre-record limits are worked out from the size and rate set here.
  void SetStream(int codec, int width, int height, double fps) {
    m_streamInfo.videoCodec = codec;
    m_streamInfo.videoWidth = width;
    m_streamInfo.videoHeight = height;
    m_streamInfo.frameRate = fps;
  }
  // Only the flag changes; no stream is opened behind it. SetPreRecord refuses while it is false,
  // and the tests that raise it for a record or a buffer lower it again before the player goes
  // away.
  void SetPlaying(bool playing) { m_playing.store(playing); }
  void SetWindow(HWND wnd) { m_videoWnd.store(wnd); }
  void SetDevice(unsigned device) { m_device.store(device); }
  void SetChannels(std::vector<std::string> names) {
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_channels = std::move(names);
  }
  // The tick is on the scale of platform::NowMs(). The health checks of the start calls judge a
  // stream by its age, so a test ages a stream by storing an earlier tick instead of sleeping.
  void SetLastDataTick(uint64_t tick) { m_lastDataTick.store(tick); }
  using CPlayer::PendingSnapshots;
  // The pre-record buffer's limits; -1 without one.
  int PreRecordFrames() const { return m_preRecord != nullptr ? m_preRecord->GetMaxVideoFrames() : -1; }
  long long PreRecordDataMax() const { return m_preRecord != nullptr ? m_preRecord->GetVideoDataMax() : -1; }
  // Starts the one-second wait after which a frame that is no key frame may open the player too.
  void MarkStart() { m_startTick.store(platform::NowMs()); }
  // Takes the same path as a packet from the device library, as kind 1, and returns the callback's
  // result, which is 0 for a packet that was taken. Callers step the stamp by 3600 a picture: at
  // 25 pictures a second that is 90,000 units a second.
  int Feed(const Bytes& frame, int64_t stamp) {
    return HandleStream(1, 1, frame.data(), static_cast<int>(frame.size()), static_cast<uint64_t>(stamp));
  }
};

struct Clip {
  std::vector<Bytes> frames;
};

// 60 pictures of 320 x 240, a key picture every 10, as the device library
// hands them over: whole pictures, the parameter sets with their key picture.
const Clip& H264Clip() {
  // Encoded once, at the first call, and shared by the tests after that. If encoding fails the
  // frames stay empty, which the fixture's SetUp turns into a failure. Key pictures sit at the
  // indexes 0, 10, 20, 30, 40 and 50, and the tests count on that.
  static Clip clip = [] {
    Clip c;
    const std::string dir = media_fixtures::MakeTempDir("vyrbase-clip");
    const std::string path = dir + "/clip.h264";
    if (media_fixtures::MakeClip({"libx264", 320, 240, 60, 10}, path)) {
      c.frames = media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(path), false);
    }
    // The frames are in memory by now, so the folder need not outlive this block.
    media_fixtures::RemoveTree(dir);
    return c;
  }();
  return clip;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The arguments keep the order of the callback: address, channel, date, time, type, path. The
// tests pick them by index, so 4 is the type and 5 the path.
struct StopReport {
  int calls = 0;
  std::vector<std::string> args;
};

// The user pointer is a StopReport local to a test, while the player belongs to the fixture and is
// cleared in TearDown, after that local is gone. A test that starts a record with this callback
// therefore has to stop it before it returns.
void OnRecordStop(std::string address, std::string channel, std::string date, std::string time, std::string type,
                  std::string path, void* user) {
  auto* r = static_cast<StopReport*>(user);
  ++r->calls;
  r->args = {address, channel, date, time, type, path};
}

struct StatusLog {
  std::vector<int> statuses;
};

// Keeps the statuses in the order they arrive, so a test can compare the whole sequence and not
// just the last one.
int OnStatus(unsigned, tagLIVE_NET_STAT status, void* user) {
  static_cast<StatusLog*>(user)->statuses.push_back(status);
  return 0;
}

// Counts over the whole process and is not reset between tests, so it can only be asked whether
// something was drawn. It is atomic because the test reads it while the player may still be
// drawing.
std::atomic<int> g_draws{0};
void OnDraw(long, long, long) { ++g_draws; }

TEST(CPlayer, SpeedFactors) {
  // Faster speeds 2 to 32 give 1 to 5, slower ones 1/2 to 1/32 give 6 to 10. A factor outside the
  // table, such as 3, 1.5, 0 or 64, gives 0, the same as normal speed.
  const std::pair<double, int> cases[] = {{1, 0},     {2, 1},      {4, 2},       {8, 3},        {16, 4},
                                          {32, 5},    {0.5, 6},    {0.25, 7},    {0.125, 8},    {0.0625, 9},
                                          {0.03125, 10}, {3.0, 0}, {1.5, 0},     {0, 0},        {64, 0}};
  for (auto [factor, speed] : cases) EXPECT_EQ(CPlayer::ConvertSpeed(factor), speed) << factor;
}

// Without a login the index is -1 even for a name in the list. With one, names match whatever
// their case, and a null name matches nothing. GetChannel answers a bad index with an empty
// string, not with null.
TEST(CPlayer, ChannelIndexNeedsALogin) {
  TestPlayer player;
  player.SetChannels({"ch1", "CH2"});
  EXPECT_EQ(player.GetChannelIndex("ch2"), -1) << "not logged in";
  player.SetDevice(5);
  EXPECT_EQ(player.GetChannelIndex("ch2"), 1);
  EXPECT_EQ(player.GetChannelIndex("Ch1"), 0);
  EXPECT_EQ(player.GetChannelIndex("ch3"), -1);
  EXPECT_EQ(player.GetChannelIndex(nullptr), -1);
  EXPECT_STREQ(player.GetChannel(1), "CH2");
  EXPECT_STREQ(player.GetChannel(2), "");
  EXPECT_STREQ(player.GetChannel(-1), "");
  EXPECT_EQ(player.GetChannelCount(), 2);
}

// Frames are rate times seconds: 30 x 2 = 60. At 30 a second 3600 seconds would be 108,000, past
// the most allowed, and the result drops to 250 instead of stopping at 90,000. The data limits fit
// an eighth of the picture's area, at least 262,144, taken to the next multiple of 1024. So 1920 x
// 1080 / 8 = 259,200 is raised and becomes 263,168, and 65535 x 65535 / 8 = 536,854,528 becomes
// 536,855,552. The largest limit, 4,294,966,272, is 1024 short of 2^32.
TEST(CRealPlayer, PreRecordLimitsFromTheStream) {
  struct Case {
    double fps;
    int width, height;
    int seconds;
    int frames;
    long long dataMax;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {25.0, 1920, 1080, 10, 250, 263168},
      {30.0, 320, 240, 2, 60, 263168},                       // raised to 262144, then rounded
      {nan, 1920, 1080, 10, 250, 263168},                    // not a number
      {-25.0, 1920, 1080, 10, 250, 263168},                  // negative
      {1e300, 1920, 1080, 10, 250, 263168},                  // huge
      {25.0, 3600, 100, 3600, 90000, 263168},                // 90,000 frames is the most
      {30.0, 3600, 100, 3600, 250, 263168},                  // past it
      {25.0, 65535, 65535, 1, 25, 536855552},                // 64-bit product
      {25.0, 0x7fffffff, 0x7fffffff, 1, 25, 4294966272},     // no wrap past 32 bits
      {25.0, 0, 0, 1, 25, 0},                                // no size: every frame refused
  };
  for (const Case& c : cases) {
    TestPlayer player;
    player.SetStream(4, c.width, c.height, c.fps);
    // SetPreRecord gives 0 for a player that is not playing, so the flag has to come first.
    player.SetPlaying(true);
    ASSERT_EQ(player.SetPreRecord(1, c.seconds), 1) << c.fps;
    EXPECT_EQ(player.PreRecordFrames(), c.frames) << c.fps << " " << c.width;
    EXPECT_EQ(player.PreRecordDataMax(), c.dataMax) << c.fps << " " << c.width;
    player.SetPlaying(false);
  }
}

// Calls that need an open player or a login return 0 and leave no file, while RefreshVideo and
// SetPlayerAttr still return 1. A zoom rectangle is remembered although the call returns 0:
// IsZoomingRect follows it, and an empty rectangle ends the zoom.
TEST(CPlayer, WithoutAPlayerNothingIsTaken) {
  vyrtest::TempDir dir("vyrbase-snap");
  TestPlayer player;
  EXPECT_EQ(player.SnapPic(dir.Path("a.jpg"), KX_SNAPSHOT_JPEG), 0);
  EXPECT_FALSE(Exists(dir.Path("a.jpg")));
  EXPECT_EQ(player.StartCollectAudio(1, dir.Path("a.wav")), 0);
  EXPECT_EQ(player.RefreshVideo(), 1);
  EXPECT_EQ(player.SetVideoZoomRect(platform::Rect{0, 0, 10, 10}), 0);
  EXPECT_EQ(player.IsZoomingRect(), 1);
  EXPECT_EQ(player.SetVideoZoomRect(platform::Rect{}), 0);
  EXPECT_EQ(player.IsZoomingRect(), 0);
  EXPECT_EQ(player.SetPlayerAttr(nullptr), 1);
  KX_COLOR_INFO_S image{};
  EXPECT_EQ(player.GetImageParam(image), 0) << "no device login";
  EXPECT_EQ(player.TimeSync(), 0);
}

// The clock the live player reads: the real one, far from its origin, plus
// what a test moves it by.
std::atomic<uint64_t> g_clockAhead{0};
// Ticks are unsigned, and tests store values such as now - 20000. The added 100,000,000 ms keeps
// those from wrapping below zero on a machine that has only just booted.
uint64_t TestClock() {
  const auto real = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count()) + 100000000u +
         g_clockAhead.load();
}

class LivePlayer : public ::testing::Test {
 protected:
  // The clock is replaced before a test stores or compares any tick, so the player and the test
  // read the same one.
  void SetUp() override {
    platform::SetNowMsSource(&TestClock);
    ASSERT_TRUE(media_fixtures::HaveFfmpeg());
    ASSERT_FALSE(H264Clip().frames.empty());
    player_.SetStream(4, 320, 240, 25.0);
  }
  // Clear comes first, so the player shuts down on the clock its ticks were taken from.
  void TearDown() override {
    player_.Clear();
    platform::SetNowMsSource(nullptr);
  }
  // Declared before the player, so it is destroyed after it: the window still exists while the
  // player goes away.
  HostWindow window_;
  TestPlayer player_;
};

// The window, draw callback and attributes are given while no player exists, and have to be kept
// until the first key frame opens one. Reading the attributes back through the handle shows that
// they arrived.
TEST_F(LivePlayer, OpensAtTheFirstKeyFrameWithTheHostsSettings) {
  const auto& frames = H264Clip().frames;
  player_.SetWindow(window_.hwnd());
  player_.SetDrawCallback(&OnDraw, nullptr);
  const KX_PLAYER_ATTR attr{{1, 2, 3}};
  player_.SetPlayerAttr(&attr);
  player_.MarkStart();
  // Frame 1 is not a key frame and the second is not over, so it counts as data but opens nothing.
  // The loop below starts again at frame 0, the key picture that does.
  player_.Feed(frames[1], 3600);
  EXPECT_EQ(player_.GetPlayerHandle(), 0u) << "no key frame yet";
  EXPECT_EQ(player_.IsStreaming(), 1);
  for (size_t i = 0; i < 20; ++i) player_.Feed(frames[i], static_cast<int64_t>(i) * 3600);
  const unsigned handle = player_.GetPlayerHandle();
  ASSERT_NE(handle, 0u);
  // Every picture fed so far decoded, so that none comes between the two
  // snapshot requests below.
  ASSERT_TRUE(window_.WaitFor([&] { return KX_PLAYER_Test_Pictures(handle) >= 20 && g_draws.load() > 0; }));
  KX_PLAYER_ATTR kept{};
  ASSERT_EQ(KX_PLAYER_Test_GetAttr(handle, &kept), 0);
  EXPECT_EQ(kept.words[2], 3u);
  unsigned w = 0;
  unsigned h = 0;
  EXPECT_EQ(player_.GetPicSize(w, h), 1);
  EXPECT_EQ(w, 320u);
  // Two requests before the picture comes: the second path gets it.
  vyrtest::TempDir dir("vyrbase-snap");
  ASSERT_EQ(player_.SnapPic(dir.Path("first.jpg"), KX_SNAPSHOT_JPEG), 1);
  ASSERT_EQ(player_.SnapPic(dir.Path("second.jpg"), KX_SNAPSHOT_JPEG), 1);
  // Pictures that were fed before the requests are already decoded, so the snapshot has to come
  // from these ten.
  for (size_t i = 20; i < 30; ++i) player_.Feed(frames[i], static_cast<int64_t>(i) * 3600);
  ASSERT_TRUE(window_.WaitFor([&] { return Exists(dir.Path("second.jpg")); }));
  EXPECT_FALSE(Exists(dir.Path("first.jpg")));
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(dir.Path("second.jpg"), &log), 0) << log;
  // Each request keeps its own path: a later one does not redirect an
  // earlier picture, and the one the player dropped is freed at its close.
  ASSERT_EQ(player_.SnapPic(dir.Path("third.jpg"), KX_SNAPSHOT_JPEG), 1);
  for (size_t i = 30; i < 40; ++i) player_.Feed(frames[i], static_cast<int64_t>(i) * 3600);
  ASSERT_TRUE(window_.WaitFor([&] { return Exists(dir.Path("third.jpg")); }));
  EXPECT_EQ(player_.PendingSnapshots(), 1) << "first.jpg: never called back";
  // No frame follows this request, so two are open at this point, this one and the one for
  // first.jpg. Clear has to release both.
  ASSERT_EQ(player_.SnapPic(dir.Path("fourth.jpg"), KX_SNAPSHOT_JPEG), 1);
  player_.Clear();
  EXPECT_EQ(player_.PendingSnapshots(), 0);
  EXPECT_FALSE(Exists(dir.Path("first.jpg")));
}

TEST_F(LivePlayer, OnlyNonKeyFramesOpenThePlayerAfterASecond) {
  const auto& frames = H264Clip().frames;
  player_.SetWindow(window_.hwnd());
  player_.MarkStart();
  player_.Feed(frames[1], 0);
  player_.Feed(frames[2], 0);
  EXPECT_EQ(player_.GetPlayerHandle(), 0u);
  // Moves the clock just past the second without sleeping. The three stamps are all 0, so the wait
  // is measured on the clock and not on the stamps.
  g_clockAhead.fetch_add(1001);
  player_.Feed(frames[3], 0);
  EXPECT_NE(player_.GetPlayerHandle(), 0u);
}

TEST_F(LivePlayer, NoWindowNoPlayer) {
  player_.MarkStart();
  // Frame 0 is a key picture and would open the player, so the missing window is the only thing
  // that prevents it.
  for (size_t i = 0; i < 5; ++i) player_.Feed(H264Clip().frames[i], 0);
  EXPECT_EQ(player_.GetPlayerHandle(), 0u);
}

// The buffer has room for 25 x 10 = 250 frames, so frames 0 to 24 all stay in it. The record is
// asked for in the middle of a group and begins at key frame 30: frames 0 to 29 come from the
// buffer, 30 to 59 live, 60 in all.
TEST_F(LivePlayer, PreRecordedFramesLeadTheRecordFromTheirFirstKeyFrame) {
  const auto& frames = H264Clip().frames;
  vyrtest::TempDir dir("vyrbase-rec");
  const std::string path = dir.Path("cam/rec.mp4");
  StopReport report;
  player_.SetRecordStopCallback(&OnRecordStop, &report);
  EXPECT_EQ(player_.SetPreRecord(1, 10), 0) << "not playing";
  player_.SetPlaying(true);
  // The length has to be 1 to 3600 seconds; these two calls try the values just outside.
  EXPECT_EQ(player_.SetPreRecord(1, 0), 0);
  EXPECT_EQ(player_.SetPreRecord(1, 3601), 0);
  ASSERT_EQ(player_.SetPreRecord(1, 10), 1);
  for (size_t i = 0; i < 25; ++i) player_.Feed(frames[i], static_cast<int64_t>(i) * 3600);
  ASSERT_EQ(player_.StartRecord(path), 1);
  EXPECT_EQ(player_.StartRecord(dir.Path("other.mp4")), 0) << "one record at a time";
  unsigned long live = 0;
  for (size_t i = 25; i < frames.size(); ++i) {
    player_.Feed(frames[i], static_cast<int64_t>(i) * 3600);
    if (i >= 30) live += frames[i].size();  // frame 30 is the first key frame after the start
  }
  // The size counts the bytes of live frames only. The 30 frames from the buffer are in the file
  // but not in this number.
  EXPECT_EQ(player_.GetRecordFileSize(), live);
  ASSERT_EQ(player_.StopRecord(), 1);
  EXPECT_EQ(player_.GetRecordFileSize(), 0u);
  // A second stop finds no record and returns 0, and it must not call the host again: the report
  // below still counts one call.
  EXPECT_EQ(player_.StopRecord(), 0);
  player_.SetPlaying(false);

  const auto streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].codec, "h264");
  EXPECT_EQ(streams[0].decoded, 60) << "frames 0 to 59, all of them";
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
  EXPECT_EQ(report.calls, 1);
  ASSERT_EQ(report.args.size(), 6u);
  EXPECT_EQ(report.args[4], "Manual");
  EXPECT_EQ(report.args[5], path);
  EXPECT_EQ(report.args[2].size(), 8u);
  EXPECT_EQ(report.args[3].size(), 6u);
}

std::atomic<int> g_writeErrors{0};
void OnWriteError(void*) { ++g_writeErrors; }

TEST_F(LivePlayer, AFailedWriteIsReportedAndTheStreamGoesOn) {
  const auto& frames = H264Clip().frames;
  size_t total = 0;
  for (const auto& f : frames) total += f.size();
  // The clip must be clearly larger than the 20,000 bytes allowed below, or no write would fail.
  ASSERT_GT(total, 30000u);
  vyrtest::TempDir dir("vyrbase-rec");
  const std::string path = dir.Path("full.mp4");
  // The file may not pass 20 kB (in a child: the limit is the process's).
  const pid_t pid = fork();
  if (pid == 0) {
    // By default SIGXFSZ ends the process at the limit. When it is ignored the write fails with an
    // error instead, which is the case the player has to handle.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    TestPlayer player;
    player.SetStream(4, 320, 240, 25.0);
    player.SetPlaying(true);
    player.SetWriteMp4ErrorCallback(&OnWriteError, nullptr);
    // Exit code 2 tells a record that never started from a failed expectation, which gives 1.
    if (player.StartRecord(path) != 1) _exit(2);
    int refused = 0;
    for (size_t i = 0; i < frames.size(); ++i) refused += player.Feed(frames[i], static_cast<int64_t>(i) * 3600) != 0;
    // Read before StopRecord, which would end the record and hide whether it had survived the
    // failed writes.
    const bool recording = player.IsRecording() == 1;
    player.StopRecord();
    player.SetPlaying(false);
    // _exit leaves without running destructors or exit handlers, so the child neither removes the
    // parent's temporary folder nor adds test output of its own. The error count is the child's
    // own copy, so the verdict has to travel in the exit code.
    _exit(g_writeErrors.load() > 0 && refused == 0 && recording ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the error callback ran, each packet was taken and the record went on";
}

TEST_F(LivePlayer, TenSecondsOfPreRecordLeadARecordStartedMidGroup) {
  // 420 pictures at 25 a second, a key picture every 50.
  static const std::vector<Bytes> clip = [] {
    std::vector<Bytes> frames;
    const std::string dir = media_fixtures::MakeTempDir("vyrbase-clip");
    if (media_fixtures::MakeClip({"libx264", 320, 240, 420, 50}, dir + "/long.h264")) {
      frames = media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(dir + "/long.h264"), false);
    }
    media_fixtures::RemoveTree(dir);
    return frames;
  }();
  ASSERT_EQ(clip.size(), 420u);
  vyrtest::TempDir dir("vyrbase-rec");
  const std::string path = dir.Path("pre.mp4");
  player_.SetPlaying(true);
  ASSERT_EQ(player_.SetPreRecord(1, 10), 1);
  EXPECT_EQ(player_.PreRecordFrames(), 250);
  for (size_t i = 0; i < 375; ++i) player_.Feed(clip[i], static_cast<int64_t>(i) * 3600);
  // The last frame fed is 374, inside the group of 350 to 399, so the record waits for key picture
  // 400. The buffer then holds 150 to 399, which is 250 frames, and 400 to 419 add 20 live ones:
  // 270.
  ASSERT_EQ(player_.StartRecord(path), 1);  // half way through a group
  for (size_t i = 375; i < clip.size(); ++i) player_.Feed(clip[i], static_cast<int64_t>(i) * 3600);
  ASSERT_EQ(player_.StopRecord(), 1);
  player_.SetPlaying(false);
  const auto streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  // The buffer, trimmed a group at a time, starts at the key picture 150 when
  // the key picture 400 lets the record begin: ten seconds before it.
  EXPECT_EQ(streams[0].decoded, 270);
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
  EXPECT_TRUE(log.empty()) << "the file starts at a key picture: " << log;
}

TEST_F(LivePlayer, WithoutPreRecordTheRecordWaitsForAKeyFrame) {
  const auto& frames = H264Clip().frames;
  vyrtest::TempDir dir("vyrbase-rec");
  const std::string path = dir.Path("rec.mp4");
  player_.SetPlaying(true);
  ASSERT_EQ(player_.StartRecord(path), 1);
  // Feeding begins inside a group. Frames 5 to 9 cannot be decoded without their key picture and
  // are left out, so the file holds 10 to 59.
  for (size_t i = 5; i < frames.size(); ++i) player_.Feed(frames[i], static_cast<int64_t>(i) * 3600);
  ASSERT_EQ(player_.StopRecord(), 1);
  player_.SetPlaying(false);
  const auto streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].decoded, 50) << "from frame 10 on";
}

TEST_F(LivePlayer, ASmallRecordIsRemovedAndStillReported) {
  const auto& frames = H264Clip().frames;
  vyrtest::TempDir dir("vyrbase-rec");
  const std::string path = dir.Path("rec.mp4");
  StopReport report;
  player_.SetRecordStopCallback(&OnRecordStop, &report);
  ASSERT_EQ(player_.StartRecord(path), 1);
  // A single picture leaves the file too small to keep. The stop still returns 1 and the host
  // still gets the path, so a reported path does not prove that a file exists.
  player_.Feed(frames[0], 0);
  ASSERT_EQ(player_.StopRecord(), 1);
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(report.calls, 1);
  ASSERT_EQ(report.args.size(), 6u);
  EXPECT_EQ(report.args[5], path);
}

TEST_F(LivePlayer, AFileThatCannotBeMadeIsNoRecord) {
  vyrtest::TempDir dir("vyrbase-rec");
  StopReport report;
  player_.SetRecordStopCallback(&OnRecordStop, &report);
  std::string blocked = dir.Path("file");
  // An ordinary file now stands where the record's folder would have to be, so the folder cannot
  // be made and the start fails. A record that never began is not reported either.
  FILE* f = fopen(blocked.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(player_.StartRecord(blocked + "/rec.mp4"), 0);
  EXPECT_EQ(player_.IsRecording(), 0);
  EXPECT_EQ(player_.StopRecord(), 0);
  EXPECT_EQ(report.calls, 0);
}

// The kinds 4, 8 and 16 carry alarm texts, while 3 and 16384 must not reach the window. The
// expected texts end at the second semicolon: the first case loses its TIME field, the second ends
// there anyway, and the third has no semicolon and stays whole.
TEST_F(LivePlayer, AlarmTextsReachTheWindow) {
  player_.SetWindow(window_.hwnd());
  const std::pair<std::string, std::string> cases[] = {
      {"ALARM=1;DATE=2021-03-03;TIME=14:05:09;", "ALARM=1;DATE=2021-03-03;"},
      {"DATE=2021-03-03;TIME=14:05:09;", "DATE=2021-03-03;TIME=14:05:09;"},
      {"ALARM=1 DATE=2021-03-03", "ALARM=1 DATE=2021-03-03"},
  };
  int kind = 4;
  for (const auto& c : cases) {
    player_.HandleStream(1, kind, reinterpret_cast<const unsigned char*>(c.first.data()),
                         static_cast<int>(c.first.size()), 0);
    kind *= 2;
  }
  const std::string other = "NOT AN ALARM";
  player_.HandleStream(1, 3, reinterpret_cast<const unsigned char*>(other.data()), 12, 0);
  player_.HandleStream(1, 16384, reinterpret_cast<const unsigned char*>(other.data()), 12, 0);
  ASSERT_TRUE(window_.WaitFor([&] { return window_.Messages(VYRBASE_MSG_ALARM).size() >= 3; }));
  const auto alarms = window_.Messages(VYRBASE_MSG_ALARM);
  ASSERT_EQ(alarms.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(alarms[i].text, cases[i].second);
    EXPECT_EQ(alarms[i].wparam, player_.GetPlayerId());
  }
}

// Each step sets the age of the last data and calls the start again: a stream that is still
// healthy is left alone and answers kRunning. The ages stay 100 ms or more below the limit,
// because time goes on between reading now and the check.
TEST_F(LivePlayer, HealthChecksOfARunningStream) {
  StatusLog log;
  player_.SetWindow(window_.hwnd());
  player_.SetNetstatCallback(&OnStatus, &log);
  player_.SetPlaying(true);
  const uint64_t now = platform::NowMs();
  auto start = [&] { return player_.StartPlay(0, "admin", "canary-pw", "127.0.0.1", 554, 0, 0, ""); };
  player_.SetLastDataTick(now + 100000);  // in the future: taken as now
  EXPECT_EQ(start(), CRealPlayer::kRunning);
  player_.SetLastDataTick(now - 300);
  player_.HandleStream(1, 99, nullptr, 0, 0);  // marks data seen
  EXPECT_EQ(start(), CRealPlayer::kRunning);
  EXPECT_EQ(player_.IsStreaming(), 0) << "no data for more than 200 ms";
  player_.SetLastDataTick(now - 4900);
  EXPECT_EQ(start(), CRealPlayer::kRunning);
  player_.SetStream(4, 3840, 2160, 25.0);
  player_.SetLastDataTick(now - 8900);
  EXPECT_EQ(start(), CRealPlayer::kRunning) << "big pictures get 9 s";
  player_.SetLastDataTick(now - 9200);
  // Stalled: the stream stops (3073 with 5), the host hears 4, and the fresh
  // start's login fails here (the device library is not started): 1.
  EXPECT_EQ(start(), CRealPlayer::kFailed);
  EXPECT_FALSE(player_.IsPlay());
  // The callback hears only these two, in this order. The stop of the stalled stream goes to the
  // window instead, as the first message there.
  EXPECT_EQ(log.statuses, (std::vector<int>{LIVE_NET_NO_DATA, LIVE_NET_CONNECT_FAILED}));
  ASSERT_TRUE(window_.WaitFor([&] { return !window_.Messages(VYRBASE_MSG_NET_STATUS).empty(); }));
  const auto stopped = window_.Messages(VYRBASE_MSG_NET_STATUS);
  EXPECT_EQ(stopped[0].wparam, 0u);
  EXPECT_EQ(stopped[0].lparam, LIVE_NET_STOPPED);
}

// A zero login is turned down before anything else. After that the age of the data decides, unless
// playback is paused or the check is switched off. The limit lies between the 9,000 ms that pass
// and the 10,500 ms that count as stalled.
TEST_F(LivePlayer, NvrHealthChecks) {
  player_.SetWindow(window_.hwnd());
  EXPECT_EQ(player_.StartPlayNvr(0, "live", "", "", "127.0.0.1", 554, 0, 0), CRealPlayer::kNoNvrHandle);
  player_.SetPlaying(true);
  const uint64_t now = platform::NowMs();
  auto start = [&] { return player_.StartPlayNvr(77, "live", "", "", "127.0.0.1", 554, 0, 0); };
  player_.SetLastDataTick(now - 20000);
  player_.Pause(1);
  EXPECT_EQ(start(), CRealPlayer::kRunning) << "a paused playback never stalls";
  player_.Pause(0);
  player_.SetStreamCheckerFlag(0);
  // Set again so that the age does not depend on what the calls in between did to the tick.
  player_.SetLastDataTick(now - 20000);
  EXPECT_EQ(start(), CRealPlayer::kRunning) << "the check is off";
  player_.SetStreamCheckerFlag(1);
  player_.SetLastDataTick(now - 9000);
  EXPECT_EQ(start(), CRealPlayer::kRunning);
  player_.SetLastDataTick(now - 10500);
  EXPECT_EQ(start(), CRealPlayer::kFailed) << "stalled, and the unknown NVR handle starts nothing";
  ASSERT_TRUE(window_.WaitFor([&] { return !window_.Messages(VYRBASE_MSG_NVR_STALLED).empty(); }));
  EXPECT_STREQ(player_.GetChannel(), "live");
  // TearDown clears the player next, and no made-up handle should be left in it as a login by
  // then.
  player_.SetDevice(0);
}

}  // namespace
