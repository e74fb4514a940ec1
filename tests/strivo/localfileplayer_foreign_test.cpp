// The local file player on MP4 files written by the ffmpeg program, as phones
// and other recorders write them: parameter sets in the sample entry only or
// also in band, the track's own time scale, pictures stored out of their
// presentation order (B-frames), H.264 and H.265. Each clip is a grey ramp
// (picture n has luma 16 + 3 n), so a picture tells which one it is. The
// player's clock moves only as its timer passes end: the pace is read on
// that clock, never on the wall.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "localfileplayerimpl_windows.h"
#include "mp4read.h"
#include "shelltool.h"
#include "support/av_output.h"
#include "support/capturing_player.h"
#include "support/media_fixtures.h"
#include "support/mp4box_recording.h"
#include "support/wait.h"

namespace {

using vyrtest::WaitUntil;
using Window = avtest::SinkWindow;

avtest::DiskAudio g_audio;

constexpr int kFrames = 75;  // 3 s at 25 fps, a key frame each second
constexpr double kRamp = 3;
constexpr std::chrono::seconds kWait{60};

struct Clip {
  const char* name;
  bool hevc;
  int timeScale;
  int bFrames;
  bool inBand;  // parameter sets also before each key frame
  const char* tag = nullptr;
  // Fragmented: ffmpeg's -movflags, or "gstreamer" for GStreamer's muxer
  // (fragments of a second, its own time scale of 100 a picture).
  const char* fragments = nullptr;
};

const Clip kClips[] = {
    {"h264_avcC_12800", false, 12800, 0, false},
    {"h264_avcC_12800_bframes", false, 12800, 2, false},
    {"h264_inband_90000_bframes", false, 90000, 2, true},
    {"h264_avcC_90000", false, 90000, 0, false},
    {"h265_hev1_12800_bframes", true, 12800, 2, false},
    {"h265_hvc1_90000", true, 90000, 0, false, "hvc1"},
    {"h264_fragments_empty_moov_bframes", false, 12800, 2, false, nullptr, "frag_keyframe+empty_moov"},
    {"h264_fragments_first_in_moov", false, 90000, 0, true, nullptr, "frag_keyframe"},
    {"h265_fragments_hvc1_base_moof", true, 90000, 0, false, "hvc1",
     "frag_keyframe+empty_moov+default_base_moof+skip_trailer"},
    {"h264_fragments_gstreamer", false, 2500, 0, false, nullptr, "gstreamer"},
};

void PrintTo(const Clip& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> FfmpegCommand(const Clip& c, const std::string& path) {
  const std::string g = "25";
  std::vector<std::string> argv = {
      "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
      "color=c=black:size=320x240:rate=25,format=yuv420p,geq=lum='16+3*N':cb=128:cr=128", "-frames:v",
      std::to_string(kFrames), "-pix_fmt", "yuv420p", "-crf", "8", "-video_track_timescale",
      std::to_string(c.timeScale)};
  const std::string b = std::to_string(c.bFrames);
  if (c.hevc) {
    argv.insert(argv.end(), {"-c:v", "libx265", "-preset", "veryfast", "-x265-params",
                             "log-level=none:keyint=" + g + ":min-keyint=" + g + ":bframes=" + b + ":b-adapt=0"});
  } else {
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "veryfast", "-g", g, "-keyint_min", g, "-sc_threshold",
                             "0", "-bf", b, "-x264-params", "b-adapt=0"});
  }
  if (c.inBand) argv.insert(argv.end(), {"-bsf:v", "dump_extra"});
  if (c.tag != nullptr) argv.insert(argv.end(), {"-tag:v", c.tag});
  if (c.fragments != nullptr) argv.insert(argv.end(), {"-movflags", c.fragments});
  argv.push_back(path);
  return argv;
}

bool IsGstreamer(const Clip& c) { return c.fragments != nullptr && std::string(c.fragments) == "gstreamer"; }

// ffmpeg's clip remuxed by GStreamer into its fragmented form.
int MakeGstreamerClip(const Clip& c, const std::string& path) {
  Clip plain = c;
  plain.fragments = nullptr;
  const std::string source = path + ".plain.mp4";
  if (const int rc = media_fixtures::Run(FfmpegCommand(plain, source)); rc != 0) return rc;
  const char* src = getenv("VYR_SOURCE_DIR");
  return media_fixtures::Run(
      {"/usr/bin/python3", std::string(src != nullptr ? src : ".") + "/tests/peers/gst_pipeline_to_file.py",
       "filesrc location=" + source + " ! qtdemux ! h264parse ! mp4mux fragment-duration=1000 ! filesink location=" +
           path});
}

bool HaveEncoder(const char* name) {
  return media_fixtures::Run({"sh", "-c", std::string("ffmpeg -hide_banner -encoders | grep -q ") + name}) == 0;
}

// The capturing player, with the ticks of Play and of the end on the
// player's own clock.
class Player : public picturetest::CapturingPlayer {
 public:
  // Closed here: the player thread calls the overrides below until then.
  ~Player() override { Close(); }
  std::atomic<int64_t> playTick{0};
  std::atomic<int64_t> doneTick{0};
  std::atomic<int> doneEvents{0};
  std::atomic<int> failEvents{0};

 protected:
  int Play_Impl() override {
    playTick = CShellTool::GetTickCount64();
    return CapturingPlayer::Play_Impl();
  }
  void FireEvent(CStringEx text) override {
    const std::string t = text.c_str();
    if (t.rfind("event=EVT_PlayDone", 0) == 0) {
      doneTick = CShellTool::GetTickCount64();
      if (t.find("error=") != std::string::npos) ++failEvents;
      ++doneEvents;
    }
    CapturingPlayer::FireEvent(text);
  }
};

int Shown(Window& w) { return mp4box::RampPictureOf(w.sink.CentreGreen(), kRamp); }
int PictureOf(const media_fixtures::RawPicture& p) {
  // The luma of the centre, limited range: 16 + 3 n.
  const int y = p.y[static_cast<size_t>(p.height / 2) * p.width + p.width / 2];
  return static_cast<int>((y - 16) / kRamp + 0.5);
}
int CurSecond(LocalFilePlayer& p) {
  const std::string info = p.GetVodProgressInfo().c_str();
  return std::atoi(info.c_str() + info.find("curSecond=") + 10);
}
bool WaitForPasses(Player& p, int n) {
  const int from = p.timerPasses.load();
  return WaitUntil([&] { return p.timerPasses.load() > from + n; }, kWait);
}

// A player that draws into a window of its own and tells its events.
struct Rig {
  Rig() {
    player.SetLocalFilePlayerCB(&done);
    player.SetVideoWindow(window.hwnd);
  }
  Window window;
  picturetest::PlayDone done;
  Player player;  // last: closed before the others go
};

class LocalFilePlayerForeign : public ::testing::TestWithParam<Clip> {
 protected:
  static void SetUpTestSuite() { dir_ = media_fixtures::MakeTempDir("foreign"); }
  static void TearDownTestSuite() { media_fixtures::RemoveTree(dir_); }
  void SetUp() override {
    ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
    const Clip& c = GetParam();
    if (c.hevc) {
      ASSERT_TRUE(HaveEncoder("libx265")) << "ffmpeg has no libx265";
    }
    path_ = dir_ + "/" + c.name + ".mp4";
    // Made once for the tests of the suite.
    if (access(path_.c_str(), F_OK) != 0) {
      ASSERT_EQ(0, IsGstreamer(c) ? MakeGstreamerClip(c, path_) : media_fixtures::Run(FfmpegCommand(c, path_)));
    }
    MP4::CMP4Read reader;
    ASSERT_EQ(0, reader.Open(path_.c_str()));
    MP4::tagMP4VideoInfo v{};
    ASSERT_EQ(0, reader.GetVideoInfo(&v));
    ASSERT_EQ(c.timeScale, v.nTimeScale);
    ASSERT_EQ(kFrames, v.nFrames);
    ASSERT_EQ(c.bFrames > 0, reader.HasCompositionOffsets());
  }
  static std::string dir_;
  std::string path_;
};
std::string LocalFilePlayerForeign::dir_;

// The length, every picture in its order at the file's own pace, and the
// end reported once as an end.
TEST_P(LocalFilePlayerForeign, PlaysEveryPictureInOrderAtTheFilesPace) {
  Rig rig;
  auto& [window, done, player] = rig;
  ASSERT_EQ(0, player.Open(path_.c_str(), 0, 0));
  EXPECT_EQ("totalSecond=3\r\ncurSecond=0\r\ncurDuration=0\r\n", std::string(player.GetVodProgressInfo().c_str()));
  ASSERT_TRUE(picturetest::PlayToTheEnd(player, done));
  EXPECT_EQ(0, player.failEvents.load());
  EXPECT_EQ(1, player.doneEvents.load());
  EXPECT_EQ(3, CurSecond(player)) << "the time after the last picture";

  // 3 s of pictures take 3 s of the player's clock (a picture is due every
  // 40 ms, the clock moves 10 ms a pass).
  const int64_t took = player.doneTick - player.playTick;
  EXPECT_NEAR(3000, took, 120) << "played " << took << " ms";

  // Frame threads keep the last few back; the rest come in presentation
  // order, none twice, none left out.
  const std::vector<media_fixtures::RawPicture> pictures = player.store.Take();
  ASSERT_GE(pictures.size(), static_cast<size_t>(kFrames - 10));
  for (size_t i = 0; i < pictures.size(); ++i) ASSERT_EQ(static_cast<int>(i), PictureOf(pictures[i])) << i;
  EXPECT_EQ(static_cast<int>(pictures.size()), window.sink.Count());
}

// Faster speeds shorten the play in proportion, in the file's own units.
TEST_P(LocalFilePlayerForeign, SpeedsScaleThePace) {
  struct Case {
    double speed;
    int64_t ms;
  };
  for (const Case& c : {Case{2.0, 1500}, Case{4.0, 750}}) {
    SCOPED_TRACE(c.speed);
    Rig rig;
    auto& [window, done, player] = rig;
    ASSERT_EQ(0, player.Open(path_.c_str(), 0, 0));
    ASSERT_EQ(0, player.SetSpeed(c.speed));
    // On the step clock alone: the pace is the player's, whatever the
    // machine's load. A speed left out or a wrong time scale is off by twice
    // or more.
    ASSERT_TRUE(picturetest::PlayToTheEnd(player, done, nullptr, false));
    const int64_t took = player.doneTick - player.playTick;
    EXPECT_GE(took, c.ms - 60);
    EXPECT_LE(took, c.ms * 5 / 4);
    EXPECT_EQ(0, player.failEvents.load());
  }
}

// A seek while paused shows the picture whose time span holds the target,
// from the key frame before it; with pictures out of order, a seek while
// playing that freezes shows that picture too.
TEST_P(LocalFilePlayerForeign, ASeekShowsThePictureAtItsTarget) {
  struct Case {
    double seconds;
    int picture;
    int second;
  };
  const Case cases[] = {{1.5, 37, 1}, {2.0, 50, 2}, {0.42, 10, 0}, {1.0, 25, 1}};
  Rig rig;
  auto& [window, done, player] = rig;
  ASSERT_EQ(0, player.Open(path_.c_str(), 0, 0));
  ASSERT_EQ(0, player.Play());
  ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() > 2; }, kWait));
  ASSERT_EQ(0, player.Pause());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const int before = window.sink.Count();
    ASSERT_EQ(0, player.Seek(c.seconds, false));
    EXPECT_EQ(c.second, CurSecond(player));
    ASSERT_EQ(0, player.EndSeek());
    ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() > before; }, kWait));
    ASSERT_TRUE(WaitForPasses(player, 20));
    EXPECT_EQ(before + 1, window.sink.Count()) << "one picture, then still";
    EXPECT_EQ(c.picture, Shown(window));
  }
  if (!GetParam().bFrames) return;
  ASSERT_EQ(0, player.Play());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    ASSERT_EQ(0, player.Seek(c.seconds, false));
    // Nothing is drawn between the seek and its target picture.
    const int before = window.sink.Count();
    ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() > before; }, kWait));
    ASSERT_TRUE(WaitForPasses(player, 20));
    EXPECT_EQ(before + 1, window.sink.Count()) << "frozen on the target";
    EXPECT_EQ(c.picture, Shown(window));
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, LocalFilePlayerForeign, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

// A file longer than 2^32 units of its time scale (16 pictures an hour apart
// at 90 kHz: 16 h, 5.2e9 units): its length and a seek to its 14.5th hour
// are told in whole seconds, not wrapped at 13.25 h.
TEST(LocalFilePlayerLong, LengthAndSeekPastThirtyTwoBitsOfTrackTime) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string dir = media_fixtures::MakeTempDir("long");
  const std::string path = dir + "/hours.mp4";
  ASSERT_EQ(0, media_fixtures::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "color=c=gray:size=64x64:rate=1/3600", "-frames:v", "16", "-pix_fmt", "yuv420p",
                                    "-c:v", "libx264", "-preset", "veryfast", "-g", "4", "-video_track_timescale",
                                    "90000", path}));
  MP4::CMP4Read reader;
  ASSERT_EQ(0, reader.Open(path.c_str()));
  MP4::tagMP4VideoInfo v{};
  ASSERT_EQ(0, reader.GetVideoInfo(&v));
  EXPECT_EQ(int64_t{16} * 3600 * 90000, v.nDuration);
  reader.Close();
  Rig rig;
  auto& [window, done, player] = rig;
  ASSERT_EQ(0, player.Open(path.c_str(), 0, 0));
  ASSERT_EQ(0, player.Play());
  ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() > 0; }, kWait));
  ASSERT_EQ(0, player.Pause());
  const std::string info = player.GetVodProgressInfo().c_str();
  EXPECT_EQ(16 * 3600, std::atoi(info.c_str() + info.find("totalSecond=") + 12)) << info;
  ASSERT_EQ(0, player.Seek(14.5 * 3600, false));
  EXPECT_EQ(52200, CurSecond(player));
  ASSERT_EQ(0, player.EndSeek());
  player.Close();
  media_fixtures::RemoveTree(dir);
}

// A file whose pictures cannot be decoded (no parameter sets in the sample
// entry or the samples) ends with an event that says so, once, instead of
// running its time with nothing shown.
TEST(LocalFilePlayerUndecodable, SaysSoOnce) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string dir = media_fixtures::MakeTempDir("undecodable");
  const std::string path = dir + "/broken.mp4";
  ASSERT_TRUE(media_fixtures::MakeUndecodableMp4(path));
  Rig rig;
  auto& [window, done, player] = rig;
  ASSERT_EQ(0, player.Open(path.c_str(), 0, 0));
  ASSERT_TRUE(picturetest::PlayToTheEnd(player, done));
  EXPECT_EQ(1, player.failEvents.load());
  ASSERT_TRUE(WaitForPasses(player, 20));
  EXPECT_EQ(1, player.doneEvents.load()) << "said once; nothing more is read";
  EXPECT_EQ(0, window.sink.Count());
  EXPECT_LT(player.store.Units(), 30) << "it gives up early";
  player.Close();
  media_fixtures::RemoveTree(dir);
}

// At any speed, within a second of Play on the player's clock: the samples
// are fed at once until a picture comes out or the file is given up.
TEST(LocalFilePlayerUndecodable, SaysSoWithinASecondAtAnySpeed) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string dir = media_fixtures::MakeTempDir("undecodable-slow");
  const std::string path = dir + "/broken.mp4";
  ASSERT_TRUE(media_fixtures::MakeUndecodableMp4(path));
  for (double speed : {1.0, 0.125}) {
    SCOPED_TRACE(speed);
    Rig rig;
    auto& [window, done, player] = rig;
    ASSERT_EQ(0, player.Open(path.c_str(), 0, 0));
    ASSERT_EQ(0, player.SetSpeed(speed));
    ASSERT_TRUE(picturetest::PlayToTheEnd(player, done));
    EXPECT_EQ(1, player.failEvents.load());
    EXPECT_LE(player.doneTick - player.playTick, 1000) << "said after that many ms of play";
    player.Close();
  }
  media_fixtures::RemoveTree(dir);
}

}  // namespace
