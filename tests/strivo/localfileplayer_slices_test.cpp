// Recordings of pictures cut into slices, one sample a picture, and older
// recordings that store each unit of a picture as a sample of its own (the
// player joins them before decoding): every picture is decoded once, whole
// and equal to ffmpeg's decoding of the same stream. The player's clock moves
// only as its timer passes end, so a slow machine makes it skip nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "localfileplayerimpl_windows.h"
#include "mp4read.h"
#include "support/av_output.h"
#include "support/capturing_player.h"
#include "support/media_fixtures.h"
#include "support/mp4box_recording.h"
#include "support/picture_capture.h"
#include "support/step_clock.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

avtest::DiskAudio g_audio;

class LocalFilePlayerSlices : public ::testing::TestWithParam<bool> {};

TEST_P(LocalFilePlayerSlices, JoinsTheSlicesOfEachPicture) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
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
  ASSERT_GE(info.nalUnits, 4 * spec.frames) << "each slice written by itself";
  const std::string clip = dir + (hevc ? "/clip.hevc" : "/clip.h264");
  std::vector<media_fixtures::RawPicture> reference =
      media_fixtures::DecodeWithFfmpeg(clip, spec.width, spec.height, dir + "/ref");
  ASSERT_EQ(static_cast<size_t>(spec.frames), reference.size());

  picturetest::Played played;
  ASSERT_NO_FATAL_FAILURE(picturetest::PlayFile(path, &played));
  media_fixtures::RemoveTree(dir);

  // One decode per picture; frame threads keep the last few pictures.
  EXPECT_EQ(spec.frames, played.units);
  const std::vector<media_fixtures::RawPicture>& ours = played.pictures;
  ASSERT_GE(ours.size(), static_cast<size_t>(spec.frames - 8));
  double worst = 0;
  EXPECT_EQ(0, picturetest::FindMatchingRun(ours, reference, 45.0, &worst))
      << "first picture " << picturetest::Psnr(ours[0], reference[0]) << " dB";
}

// Made by the writer before it gathered the units of a picture: 25 pictures
// of four slices, parameter sets in band, mu-law; 107 samples.
TEST(LocalFilePlayerOldRecordings, PlaysOneUnitASampleAsWholePictures) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const char* src = std::getenv("VYR_SOURCE_DIR");
  ASSERT_NE(nullptr, src);
  const std::string path = std::string(src) + "/tests/strivo/data/mp4/oldshape_h264_4slices.mp4";
  const std::string dir = media_fixtures::MakeTempDir("oldshape");
  // The stream the samples hold, for ffmpeg.
  const std::string clip = dir + "/clip.h264";
  int samples = 0;
  {
    MP4::CMP4Read reader;
    ASSERT_EQ(0, reader.Open(path.c_str()));
    std::vector<unsigned char> buf(1 << 20);
    std::ofstream out(clip, std::ios::binary);
    int length = 0, duration = 0;
    while (reader.ReadVideoFrame(buf.data(), static_cast<int>(buf.size()), &length, &duration) == 0 && length > 0) {
      ASSERT_EQ(1, MP4::CMP4Read::LengthsToStartCodes(buf.data(), length));
      out.write(reinterpret_cast<const char*>(buf.data()), length);
      ++samples;
    }
  }
  EXPECT_EQ(107, samples);
  std::vector<media_fixtures::RawPicture> reference = media_fixtures::DecodeWithFfmpeg(clip, 160, 120, dir + "/ref");
  ASSERT_EQ(25u, reference.size());

  picturetest::Played played;
  ASSERT_NO_FATAL_FAILURE(picturetest::PlayFile(path, &played));
  media_fixtures::RemoveTree(dir);
  EXPECT_EQ(25, played.units);
  const std::vector<media_fixtures::RawPicture>& ours = played.pictures;
  ASSERT_GE(ours.size(), 25u - 8);
  double worst = 0;
  EXPECT_EQ(0, picturetest::FindMatchingRun(ours, reference, 45.0, &worst))
      << "first picture " << picturetest::Psnr(ours[0], reference[0]) << " dB";
}

INSTANTIATE_TEST_SUITE_P(Codecs, LocalFilePlayerSlices, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "h265" : "h264"); });

}  // namespace
