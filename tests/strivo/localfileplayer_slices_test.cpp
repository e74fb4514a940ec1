// Recordings that store each slice of a picture as a sample of its own (as
// the camera recorder writes multi-slice streams): the player joins the
// slices of a picture before decoding, so every picture is whole and equal
// to ffmpeg's decoding of the same stream.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "localfileplayerimpl_windows.h"
#include "support/av_output.h"
#include "support/media_fixtures.h"
#include "support/mp4box_recording.h"
#include "support/picture_capture.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

avtest::DiskAudio g_audio;

class Done : public LocalFilePlayerCB {
 public:
  void OnLocalFilePlayerEvent(LocalFilePlayer*, CStringEx text) override {
    if (std::string(text.c_str()).rfind("event=EVT_PlayDone", 0) == 0) done = true;
  }
  std::atomic<bool> done{false};
};

class SlicePlayer : public LocalFilePlayerImpl_Windows {
 public:
  ~SlicePlayer() override { Close(); }
  picturetest::PictureStore store;

 protected:
  VideoDecoder* CreateVideoDecoder(unsigned long codec, CSize size) override {
    VideoDecoder* real = LocalFilePlayerImpl_Windows::CreateVideoDecoder(codec, size);
    return real != nullptr ? new picturetest::RecordingDecoder(real, &store) : nullptr;
  }
};

class LocalFilePlayerSlices : public ::testing::TestWithParam<bool> {};

TEST_P(LocalFilePlayerSlices, JoinsTheSlicesOfEachPicture) {
  if (!media_fixtures::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const bool hevc = GetParam();
  const std::string dir = media_fixtures::MakeTempDir("slices");
  mp4box::RecordingSpec spec;
  spec.hevc = hevc;
  spec.frames = 30;
  spec.gop = 15;
  spec.slices = 4;
  spec.ulaw = false;
  mp4box::RecordingInfo info;
  const std::string path = dir + "/slices.mp4";
  ASSERT_TRUE(mp4box::MakeRecording(dir, path, spec, &info));
  ASSERT_GE(info.nalUnits, 4 * spec.frames) << "each slice a sample";
  const std::string clip = dir + (hevc ? "/clip.hevc" : "/clip.h264");
  std::vector<media_fixtures::RawPicture> reference =
      media_fixtures::DecodeWithFfmpeg(clip, spec.width, spec.height, dir + "/ref");
  ASSERT_EQ(static_cast<size_t>(spec.frames), reference.size());

  avtest::SinkWindow window;
  Done done;
  SlicePlayer player;
  player.SetLocalFilePlayerCB(&done);
  player.SetVideoWindow(window.hwnd);
  ASSERT_EQ(0, player.Open(path.c_str(), 0, 0));
  ASSERT_EQ(0, player.Play());
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return done.done.load(); }, 10s));
  player.Close();
  media_fixtures::RemoveTree(dir);

  // One decode per picture; frame threads keep the last few pictures.
  EXPECT_EQ(spec.frames, player.store.Units());
  std::vector<media_fixtures::RawPicture> ours = player.store.Take();
  ASSERT_GE(ours.size(), static_cast<size_t>(spec.frames - 8));
  double worst = 0;
  EXPECT_EQ(0, picturetest::FindMatchingRun(ours, reference, 45.0, &worst))
      << "first picture " << picturetest::Psnr(ours[0], reference[0]) << " dB";
}

INSTANTIATE_TEST_SUITE_P(Codecs, LocalFilePlayerSlices, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "h265" : "h264"); });

}  // namespace
