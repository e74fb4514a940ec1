// The local file player against real recordings written by our MP4 writer from
// ffmpeg-made streams, drawn into in-memory window sinks, with SDL's disk
// audio driver standing in for the sound card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "localfileplayerimpl_windows.h"
#include "mp4write.h"
#include "platform/winmsg.h"
#include "support/av_output.h"
#include "support/media_fixtures.h"
#include "support/mp4box_recording.h"
#include "support/step_clock.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using media_fixtures::Bytes;
using Window = avtest::SinkWindow;


avtest::DiskAudio g_audio;
int LoudSamples() { return avtest::LoudSamples(g_audio.out); }

struct Recording {
  std::string path;
  int width = 0;
  int height = 0;
};

bool MakeRecording(const std::string& dir, const std::string& name, const mp4box::RecordingSpec& spec,
                   Recording* out) {
  out->path = dir + "/" + name + ".mp4";
  out->width = spec.width;
  out->height = spec.height;
  return mp4box::MakeRecording(dir, out->path, spec);
}

// A Motion JPEG track: the reader knows it, the player refuses it.
bool MakeMjpegRecording(const std::string& path) {
  MP4::CMP4Write writer;
  if (writer.Open(path.c_str(), 1) != 0 || writer.AddVideoTrack(26, 176, 144, nullptr) != 0) return false;
  unsigned char frame[64] = {0xFF, 0xD8};
  for (uint32_t i = 0; i < 5; ++i) writer.WriteFrame(1, frame, sizeof frame, i * 3600);
  return writer.Close() == 0;
}



class Events : public LocalFilePlayerCB {
 public:
  void OnLocalFilePlayerEvent(LocalFilePlayer*, CStringEx text) override {
    std::lock_guard<std::mutex> lock(mu_);
    texts_.emplace_back(text.c_str());
    cv_.notify_all();
  }
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(std::count_if(texts_.begin(), texts_.end(),
                                          [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
  }
  bool WaitFor(const std::string& prefix, int count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      return std::count_if(texts_.begin(), texts_.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }) >=
             count;
    });
  }
  std::string Last() {
    std::lock_guard<std::mutex> lock(mu_);
    return texts_.empty() ? "" : texts_.back();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
};

// Counts decoded pictures next to the drawn ones.
class Player : public LocalFilePlayerImpl_Windows {
 public:
  // The thread calls our override: it must be gone first.
  ~Player() override { Close(); }
  std::atomic<int> pictures{0};
  // Passes of the play timer, and those that ended frozen on a seek's target
  // picture; counted on the player thread once each pass is over and the
  // next one is due.
  std::atomic<int> timerPasses{0};
  std::atomic<int> frozenPasses{0};
  // The renderer's size; read it when the player thread is idle.
  std::pair<int, int> RenderSize() const {
    return mVideoRender == nullptr ? std::make_pair(0, 0)
                                   : std::make_pair(mVideoRender->GetWidth(), mVideoRender->GetHeight());
  }

 protected:
  // After the tick is armed again: a test that moves the clock as soon as it
  // sees the count would otherwise move it before the next due time is taken
  // from it, and wait for a pass that only the next move brings.
  void OnMessage(Message* msg) override {
    const bool play = msg->id == kTimerTick && static_cast<TimerMessageData*>(msg->data)->timer_id == kTimerPlay;
    LocalFilePlayerImpl_Windows::OnMessage(msg);
    if (!play) return;
    if (mHoldAfterSeek && mSeekTarget == 0) ++frozenPasses;
    ++timerPasses;
  }
  int DecodeRender(unsigned char* data, int length, unsigned long codec, long width, long height) override {
    int r = LocalFilePlayerImpl_Windows::DecodeRender(data, length, codec, width, height);
    if (r == 0 && mPlaying && mSeekTarget == 0) ++pictures;
    return r;
  }
};

// A player that draws into a window of its own and tells its events.
struct Rig {
  Rig() {
    player.SetLocalFilePlayerCB(&events);
    player.SetVideoWindow(window.hwnd);
  }
  Window window;
  Events events;
  Player player;  // last: closed before the others go
};

const std::string kDone = "event=EVT_PlayDone\r\n";
// The deadline of a wait: on a loaded machine one picture may take seconds to
// draw, and a passing wait ends early.
constexpr std::chrono::seconds kWait{60};

using vyrtest::WaitUntil;

// Returns once n passes of the play timer began and ended after the call (a
// pass under way when it came does not count).
bool WaitForTimerPasses(Player& player, int n) {
  const int from = player.timerPasses.load();
  return WaitUntil([&] { return player.timerPasses.load() > from + n; });
}

// Plays an opened player to its end on a clock that moves only as the
// player's timer passes end: however slow the machine, it skips nothing.
bool PlayToTheEnd(Player& player, Events& events) {
  return steptest::PlayToTheEnd(player, [&] { return player.timerPasses.load(); },
                                [&] { return events.Count(kDone) > 0; });
}

class LocalFilePlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!media_fixtures::HaveFfmpeg()) return;
    dir_ = media_fixtures::MakeTempDir("player");
    mp4box::RecordingSpec av;  // 2 s of 320x240 H.264 with mu-law
    mp4box::RecordingSpec video;
    video.width = 176;
    video.height = 144;
    video.frames = 75;
    video.ulaw = false;
    mp4box::RecordingSpec hevc;
    hevc.hevc = true;
    hevc.width = 352;
    hevc.height = 288;
    hevc.frames = 25;
    hevc.ulaw = false;
    mjpeg_ = dir_ + "/mjpeg.mp4";
    ok_ = MakeRecording(dir_, "av", av, &av_) && MakeRecording(dir_, "video", video, &video_) &&
          MakeRecording(dir_, "hevc", hevc, &hevc_) && MakeMjpegRecording(mjpeg_);
  }
  static void TearDownTestSuite() { media_fixtures::RemoveTree(dir_); }
  void SetUp() override {
    ASSERT_FALSE(!ok_) << "ffmpeg could not make the recordings (scripts/bootstrap installs it)";
  }

  static std::string dir_;
  static bool ok_;
  static Recording av_, video_, hevc_;
  static std::string mjpeg_;
};
std::string LocalFilePlayerTest::dir_;
bool LocalFilePlayerTest::ok_ = false;
Recording LocalFilePlayerTest::av_, LocalFilePlayerTest::video_, LocalFilePlayerTest::hevc_;
std::string LocalFilePlayerTest::mjpeg_;

TEST_F(LocalFilePlayerTest, RefusesWhatItCannotPlay) {
  // A recording cut off while being written: no movie box.
  const std::string cut = dir_ + "/cut.mp4";
  {
    auto* writer = new MP4::CMP4Write();
    ASSERT_EQ(0, writer->Open(cut.c_str(), 1));
    writer->AddAudioTrack(0);
    unsigned char packet[160] = {};
    writer->WriteFrame(0, packet, 160, 0);
    delete writer;
  }
  Player player;
  EXPECT_EQ(-1, player.RedrawVideo());  // before the first Open
  EXPECT_EQ(-1, player.Play());
  for (const std::string& path : {dir_ + "/missing.mp4", cut, mjpeg_}) {
    SCOPED_TRACE(path);
    // A refused file also closes the one opened before it: nothing to play.
    ASSERT_EQ(0, player.Open(video_.path.c_str(), 0, 0));
    EXPECT_EQ(-1, player.Open(path.c_str(), 0, 0));
    EXPECT_EQ(-1, player.Play());
    EXPECT_EQ(0, player.GetPlayStatus());
  }
  EXPECT_EQ(-1, player.SetSpeed(0.03));
  EXPECT_EQ(0, player.SetSpeed(0.03125));
  EXPECT_DOUBLE_EQ(0.03125, player.GetSpeed());
  EXPECT_EQ(-1, player.SetSpeed(std::numeric_limits<double>::quiet_NaN()));
  // Open resets the speed.
  EXPECT_EQ(0, player.Open(video_.path.c_str(), 0, 1234));
  EXPECT_DOUBLE_EQ(1.0, player.GetSpeed());
  EXPECT_EQ(1234, player.GetBeginTime());
  EXPECT_EQ(0, player.Close());
  EXPECT_EQ(0, player.GetBeginTime());
  EXPECT_EQ(-1, player.Play());
}

TEST_F(LocalFilePlayerTest, PlaysPicturesAndSoundToOneDoneEvent) {
  Window window;
  Events events;
  Player player;
  EXPECT_EQ(0, player.SetLocalFilePlayerCB(&events));
  EXPECT_EQ(-1, player.SetVideoWindow(window.hwnd));  // held until the thread runs
  ASSERT_EQ(0, player.Open(av_.path.c_str(), 0, 0));
  ASSERT_TRUE(WaitForTimerPasses(player, 20));
  EXPECT_EQ(0, window.sink.Count()) << "nothing is drawn before Play";
  EXPECT_EQ(0, player.GetPlayStatus());
  EXPECT_EQ("totalSecond=2\r\ncurSecond=0\r\ncurDuration=0\r\n", std::string(player.GetVodProgressInfo().c_str()));

  ASSERT_TRUE(PlayToTheEnd(player, events));
  EXPECT_EQ(1, player.GetPlayStatus());
  EXPECT_EQ(kDone + "filePath=" + av_.path + "\r\n", events.Last());
  ASSERT_TRUE(WaitForTimerPasses(player, 30));
  EXPECT_EQ(1, events.Count(kDone)) << "the end is reported once";
  EXPECT_EQ(1, player.GetPlayStatus());
  // Frame threads hold the last pictures back; most of the 50 are drawn.
  EXPECT_GE(window.sink.Count(), 25);
  EXPECT_EQ(std::make_pair(av_.width, av_.height), window.sink.Size());
  EXPECT_TRUE(WaitUntil([] { return LoudSamples() > 1000; }, kWait)) << "the sine reaches the sound output";
  EXPECT_EQ(0, player.RedrawVideo());
}

// A mov written by ffmpeg keeps its G.711 sound as one-byte samples in
// chunks of a packet: played to its end, the whole sound reaches the output.
// (The parameter sets go with the key frames: the player reads no "avcC".)
TEST_F(LocalFilePlayerTest, PlaysAForeignMovWithItsSound) {
  const std::string path = dir_ + "/foreign.mov";
  ASSERT_EQ(0, media_fixtures::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                    "aevalsrc=exprs=0.8*sin(2*PI*440*t):s=8000:n=320", "-t", "2", "-c:v",
                                    "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-bsf:v", "dump_extra", "-c:a",
                                    "pcm_alaw", path}));
  // Earlier sound out of the way: what is loud afterwards is this file's.
  ASSERT_TRUE(truncate(g_audio.out.c_str(), 0) == 0 || errno == ENOENT);
  Window window;
  Events events;
  Player player;
  EXPECT_EQ(0, player.SetLocalFilePlayerCB(&events));
  player.SetVideoWindow(window.hwnd);
  ASSERT_EQ(0, player.Open(path.c_str(), 0, 0));
  ASSERT_TRUE(PlayToTheEnd(player, events));
  EXPECT_GE(window.sink.Count(), 25);
  EXPECT_EQ(std::make_pair(320, 240), window.sink.Size());
  // 16000 samples, about 80 % of them louder than the mark.
  EXPECT_TRUE(WaitUntil([&] { return LoudSamples() > 10000; }, kWait)) << LoudSamples();
}

TEST_F(LocalFilePlayerTest, SeekFreezesUntilEndSeekAndPlaysOnAfterTheEnd) {
  Window window;
  Events events;
  Player player;
  EXPECT_EQ(-1, player.SetVideoWindow(window.hwnd));  // held until the thread runs
  ASSERT_EQ(0, player.Open(video_.path.c_str(), 0, 0));
  player.SetLocalFilePlayerCB(&events);
  ASSERT_EQ(0, player.Play());
  ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() > 0; }, kWait));

  ASSERT_EQ(0, player.Seek(2.0, false));
  ASSERT_TRUE(WaitUntil([&] { return std::string(player.GetVodProgressInfo().c_str()).find("curSecond=2") !=
                                     std::string::npos; },
                        kWait));
  // The target picture is drawn in the pass that freezes the player.
  ASSERT_TRUE(WaitUntil([&] { return player.frozenPasses.load() > 0; }, kWait));
  const int frozen = window.sink.Count();
  const int held = player.frozenPasses.load();
  ASSERT_TRUE(WaitUntil([&] { return player.frozenPasses.load() >= held + 30; }));
  EXPECT_EQ(frozen, window.sink.Count()) << "frozen on the target picture";
  ASSERT_EQ(0, player.EndSeek());
  ASSERT_TRUE(events.WaitFor(kDone, 1, kWait));
  EXPECT_GT(window.sink.Count(), frozen);

  // Still playing after the end: a seek plays on without Play.
  const int atEnd = window.sink.Count();
  ASSERT_EQ(0, player.Seek(1.0, true));
  ASSERT_TRUE(events.WaitFor(kDone, 2, kWait));
  EXPECT_GT(window.sink.Count(), atEnd + 10);
}

// A grey ramp (picture n has luma 16 + 3 n): what the window shows tells
// which picture it is. Seeks while paused show the picture whose time span
// holds the target (from the key frame before it, wherever the decoder's
// frame threads hold pictures back), set the time, and stay paused; Play goes
// on from the picture shown.
TEST_F(LocalFilePlayerTest, ASeekWhilePausedShowsThePictureThereAndStaysPaused) {
  mp4box::RecordingSpec spec;  // 3 s at 25 fps, a key frame each second, with sound
  spec.frames = 75;
  spec.ramp = 3;  // luma 16 + 3 n: one picture from the next
  Recording ramp;
  ASSERT_TRUE(MakeRecording(dir_, "ramp", spec, &ramp));
  auto Shown = [](Window& w) { return mp4box::RampPictureOf(w.sink.CentreGreen(), 3); };
  auto CurSecond = [](Player& p) {
    const std::string info = p.GetVodProgressInfo().c_str();
    return std::atoi(info.c_str() + info.find("curSecond=") + 10);
  };

  Rig rig;
  auto& [window, events, player] = rig;
  ASSERT_EQ(0, player.Open(ramp.path.c_str(), 0, 0));
  // Opened and never played: a seek draws nothing before Play.
  ASSERT_EQ(0, player.Seek(1.0, true));
  ASSERT_TRUE(WaitForTimerPasses(player, 20));
  EXPECT_EQ(0, window.sink.Count());

  ASSERT_EQ(0, player.Play());
  ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() > 2; }, kWait));
  ASSERT_EQ(0, player.Pause());

  struct Case {
    double seconds;
    int picture;  // the one whose span holds the target
    int second;
  };
  // Inside a second (from its key frame), on a key frame, back before the
  // place shown, and the last picture's span.
  for (const Case& c : {Case{1.5, 37, 1}, Case{2.0, 50, 2}, Case{0.42, 10, 0}, Case{2.97, 74, 2}}) {
    SCOPED_TRACE(c.seconds);
    const int before = window.sink.Count();
    ASSERT_EQ(0, player.Seek(c.seconds, false));
    EXPECT_EQ(c.second, CurSecond(player)) << "the time is there at once";
    ASSERT_EQ(0, player.EndSeek());
    ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() > before; }, kWait));
    ASSERT_TRUE(WaitForTimerPasses(player, 30));
    EXPECT_EQ(before + 1, window.sink.Count()) << "one picture, then still";
    // The last picture is the end case: the frame threads keep back what
    // follows the last unit fed, so the nearest picture out is shown.
    EXPECT_NEAR(c.picture, Shown(window), c.picture == 74 ? 8 : 0);
    EXPECT_EQ(c.second, CurSecond(player));
    EXPECT_EQ(2, player.GetPlayStatus());
  }

  // Dragging while paused: only the last place's picture stays.
  for (double s : {0.3, 1.1, 2.52}) ASSERT_EQ(0, player.Seek(s, false));
  ASSERT_EQ(0, player.EndSeek());
  ASSERT_TRUE(WaitUntil([&] { return Shown(window) == 63; }, kWait)) << Shown(window);
  ASSERT_TRUE(WaitForTimerPasses(player, 30));
  EXPECT_EQ(63, Shown(window));
  EXPECT_EQ(2, CurSecond(player));

  // Play goes on from there, not from the key frame before it.
  const int still = window.sink.Count();
  ASSERT_EQ(0, player.Play());
  ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() > still; }, kWait));
  EXPECT_GT(Shown(window), 63);
  ASSERT_TRUE(events.WaitFor(kDone, 1, kWait));
  EXPECT_GE(Shown(window), 66);
}

// Judged on a clock that moves only as the test moves it, at 1/8 speed: a
// seek while playing shows the target's picture within a pass or two (the
// pictures from the key frame to it decoded at once, not paced), and the next
// picture comes when the play clock reaches it, not before.
TEST_F(LocalFilePlayerTest, ASeekWhilePlayingSlowlyShowsItsPictureAtOnce) {
  mp4box::RecordingSpec spec;  // 3 s at 25 fps, a key frame each second
  spec.frames = 75;
  spec.ramp = 3;
  Recording ramp;
  ASSERT_TRUE(MakeRecording(dir_, "ramp-slow", spec, &ramp));
  auto Shown = [](Window& w) { return mp4box::RampPictureOf(w.sink.CentreGreen(), 3); };
  steptest::StepClock clock;
  Rig rig;
  auto& [window, events, player] = rig;
  ASSERT_EQ(0, player.Open(ramp.path.c_str(), 0, 0));
  ASSERT_EQ(0, player.SetSpeed(0.125));
  ASSERT_EQ(0, player.Play());
  // One pass of the play timer with the clock 10 ms on; the ms it took.
  auto Step = [&] {
    const int from = player.timerPasses.load();
    clock.Advance(10);
    EXPECT_TRUE(WaitUntil([&] { return player.timerPasses.load() > from; }, kWait));
    return 10;
  };
  for (int ms = 0; window.sink.Count() == 0 && ms < 2000;) ms += Step();
  ASSERT_GT(window.sink.Count(), 0);

  for (double target : {1.5, 0.5}) {
    SCOPED_TRACE(target);
    const int picture = static_cast<int>(target * 25);  // its span holds the target
    ASSERT_EQ(0, player.Seek(target, true));
    int ms = 0;
    while (Shown(window) != picture && ms < 10000) ms += Step();
    EXPECT_LE(ms, 30) << "the target's picture, decoded at once";
    // The next picture about one picture later (40 ms of the file, 320 ms
    // at 1/8), not at once and not a stall.
    ms = 0;
    while (Shown(window) == picture && ms < 10000) ms += Step();
    EXPECT_EQ(picture + 1, Shown(window));
    EXPECT_GE(ms, 150);
    EXPECT_LE(ms, 340);
  }
}

TEST_F(LocalFilePlayerTest, HighSpeedsThinTheDrawing) {
  struct Case {
    double speed;
    int drawEvery;
  };
  for (const Case& c : {Case{2.0, 1}, Case{4.0, 2}}) {
    SCOPED_TRACE(c.speed);
    Window window;
    Events events;
    Player player;
    player.SetLocalFilePlayerCB(&events);
    ASSERT_EQ(0, player.Open(video_.path.c_str(), 0, 0));
    ASSERT_EQ(0, player.SetVideoWindow(window.hwnd));
    ASSERT_EQ(0, player.SetSpeed(c.speed));
    ASSERT_TRUE(PlayToTheEnd(player, events));
    const int pictures = player.pictures;
    EXPECT_GE(pictures, 40);
    EXPECT_NEAR(pictures / c.drawEvery, window.sink.Count(), 1);
  }
}

TEST_F(LocalFilePlayerTest, ReopensAfterCloseAndSnapsTheLastPicture) {
  Rig rig;
  auto& [window, events, player] = rig;
  ASSERT_EQ(0, player.Open(video_.path.c_str(), 0, 0));
  // No picture yet: the snapshot fails and says so.
  const std::string shot = dir_ + "/shots/a/snap.jpg";
  ASSERT_EQ(0, player.Snap(shot.c_str()));
  EXPECT_EQ("event=EVT_SnapAck\r\nerror=-1\r\nfilePath=" + shot + "\r\n", events.Last());
  ASSERT_EQ(0, player.Play());
  ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() > 3; }, kWait));
  ASSERT_EQ(0, player.Snap(shot.c_str()));
  EXPECT_EQ("event=EVT_SnapAck\r\nerror=0\r\nfilePath=" + shot + "\r\n", events.Last());
  Bytes jpeg = media_fixtures::ReadFile(shot);
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(0xFF, jpeg[0]);
  EXPECT_EQ(0xD8, jpeg[1]);

  // Close while playing, then another file (H.265, frame-threaded) plays at
  // once on the same player, in the window set while it was closed.
  EXPECT_EQ(0, player.Close());
  EXPECT_EQ(0, player.GetPlayStatus());
  Window second;
  EXPECT_EQ(-1, player.SetVideoWindow(second.hwnd));
  const int first = window.sink.Count();
  ASSERT_EQ(0, player.Open(hevc_.path.c_str(), 0, 0));
  ASSERT_TRUE(events.WaitFor(kDone, 1, kWait));
  // A slow machine makes the player skip to key frames: some pictures suffice.
  EXPECT_GT(second.sink.Count(), 0);
  EXPECT_EQ(first, window.sink.Count());
}

TEST_F(LocalFilePlayerTest, SoundSwitchesWhilePlayingAreSafe) {
  Window window;
  Events events;
  Player player;
  player.SetLocalFilePlayerCB(&events);
  ASSERT_EQ(0, player.Open(av_.path.c_str(), 0, 0));
  player.SetVideoWindow(window.hwnd);
  ASSERT_EQ(0, player.Play());
  while (events.Count(kDone) == 0) {
    // Switches at a pace that lands them between and inside audio samples.
    player.DisablePlayAudio();
    std::this_thread::sleep_for(3ms);
    player.EnablePlayAudio();
    std::this_thread::sleep_for(7ms);
  }
  ASSERT_EQ(0, player.Pause());
  EXPECT_EQ(2, player.GetPlayStatus());
}

TEST(LocalFilePlayerFactoryTest, MakesThePlatformPlayer) {
  LocalFilePlayer* player = LocalFilePlayerFactory::CreateLocalFilePlayer();
  ASSERT_NE(nullptr, player);
  EXPECT_NE(nullptr, dynamic_cast<LocalFilePlayerImpl_Windows*>(player));
  EXPECT_FALSE(player->IsMute());
  EXPECT_EQ(0, player->SetUserData(7));
  EXPECT_EQ(7, player->GetUserData());
  delete player;
}

// A header declaring a taller picture than the stream has: the renderer is
// rebuilt at the pictures' size, and every picture is drawn.
TEST_F(LocalFilePlayerTest, HeaderSizeOtherThanThePicturesRebuildsTheRenderer) {
  mp4box::RecordingSpec spec;
  spec.frames = 25;
  spec.ulaw = false;
  spec.declaredHeight = 1080;  // the pictures are 320x240
  Recording tall;
  ASSERT_TRUE(MakeRecording(dir_, "tall", spec, &tall));
  Window window;
  Events events;
  Player player;
  player.SetLocalFilePlayerCB(&events);
  ASSERT_EQ(0, player.Open(tall.path.c_str(), 0, 0));
  ASSERT_EQ(0, player.SetVideoWindow(window.hwnd));
  ASSERT_TRUE(PlayToTheEnd(player, events));
  EXPECT_EQ(std::make_pair(320, 240), player.RenderSize());
  EXPECT_GE(window.sink.Count(), 10);
}

}  // namespace
