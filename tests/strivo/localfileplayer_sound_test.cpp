// The local file player on the sound of other recorders' files, with SDL's
// disk audio driver standing in for the sound card: AAC (phones' and most
// recorders' sound) is decoded and heard as the tone it holds; a sound it
// has no decoder for stays silent, never played as G.711 noise; a copy of a
// file whose media lie past 4 GB (64-bit chunk offsets) plays as its
// original. Every file is 8 kHz mono, as the device of the other tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "iaudiodecoder.h"
#include "mp4read.h"
#include "support/av_output.h"
#include "support/capturing_player.h"
#include "support/co64_copy.h"
#include "support/media_fixtures.h"
#include "support/wait.h"

namespace {

avtest::DiskAudio g_audio;

// The 16-bit samples the output wrote.
std::vector<int16_t> Samples() {
  std::ifstream f(g_audio.out, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<int16_t> left;
  for (size_t i = 0; i + 1 < b.size(); i += 2) left.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
  return left;
}

struct Heard {
  long loud = 0;         // samples louder than 8000 either way
  double crossings = 0;  // sign changes a sample, where sound is (the output pads with zeros)
};

Heard Listen() {
  const std::vector<int16_t> s = Samples();
  Heard h;
  long changes = 0, pairs = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] > 8000 || s[i] < -8000) ++h.loud;
    if (i == 0 || s[i] == 0 || s[i - 1] == 0) continue;
    ++pairs;
    changes += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
  }
  if (pairs > 0) h.crossings = static_cast<double>(changes) / static_cast<double>(pairs);
  return h;
}

struct SoundCase {
  const char* name;
  const char* codec;  // ffmpeg's encoder
  uint64_t hole;      // > 0: played from a copy whose media lie this far on
  bool heard;
};

class LocalFilePlayerSound : public ::testing::TestWithParam<SoundCase> {};

TEST_P(LocalFilePlayerSound, DecodesWhatItCanAndSilencesTheRest) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const SoundCase& c = GetParam();
  const std::string dir = media_fixtures::MakeTempDir("player-sound");
  std::string path = dir + "/" + c.name + ".mp4";
  // 2 s of a 440 Hz tone at 0.8 of full scale.
  ASSERT_EQ(0, media_fixtures::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                    "aevalsrc=exprs=0.8*sin(2*PI*440*t):s=8000", "-t", "2",
                                    "-c:v", "libx264", "-g", "25", "-c:a", c.codec, "-b:a", "128k", "-movflags",
                                    "+faststart", path}));
  if (c.hole > 0) {
    const std::string copy = dir + "/" + c.name + "-co64.mp4";
    ASSERT_TRUE(co64copy::Make(path, copy, c.hole));
    path = copy;
  }
  // Earlier sound out of the way: what is loud afterwards is this file's.
  ASSERT_TRUE(truncate(g_audio.out.c_str(), 0) == 0 || errno == ENOENT);
  avtest::SinkWindow window;
  picturetest::PlayDone done;
  picturetest::CapturingPlayer player;
  player.SetLocalFilePlayerCB(&done);
  player.SetVideoWindow(window.hwnd);
  ASSERT_EQ(0, player.Open(path.c_str(), 0, 0));
  ASSERT_TRUE(picturetest::PlayToTheEnd(player, done));
  EXPECT_GE(window.sink.Count(), 40);
  if (c.heard) {
    // About 80 % of 16,000 samples are louder than the mark.
    ASSERT_TRUE(vyrtest::WaitUntil([] { return Listen().loud > 10000; }, 60000)) << Listen().loud;
    // A tone of 440 Hz changes sign 880 times a second: 0.11 a sample;
    // noise about every other sample.
    const Heard h = Listen();
    EXPECT_NEAR(h.crossings, 880.0 / 8000, 0.02);
  } else {
    player.Close();
    EXPECT_EQ(0, Listen().loud) << "silent, not noise";
  }
  player.Close();
  media_fixtures::RemoveTree(dir);
}

// The decoder the player takes for AAC, on a phone's usual 48 kHz stereo:
// every packet the reader gives decodes, at the file's rate and channels,
// to the tone it holds.
TEST(SoundDecoder, AacAtItsOwnRateAndChannels) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string dir = media_fixtures::MakeTempDir("sound-decoder");
  const std::string path = dir + "/stereo.mp4";
  ASSERT_EQ(0, media_fixtures::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                    "aevalsrc=exprs=0.8*sin(2*PI*440*t)|0.8*sin(2*PI*440*t):s=48000", "-t", "2",
                                    "-c:v", "libx264", "-c:a", "aac", "-b:a", "128k", path}));
  MP4::CMP4Read reader;
  ASSERT_EQ(0, reader.Open(path.c_str()));
  ASSERT_EQ(MP4::CMP4Read::kAudioAac, reader.GetAudioCodec());
  EXPECT_EQ(2, reader.GetAudioChannels());
  EXPECT_EQ(48000, reader.GetAudioSampleRate());
  const std::vector<unsigned char>& config = reader.GetAudioConfig();
  std::unique_ptr<ISoundDecoder> decoder = AudioDecoderFactory::CreateSoundDecoder(
      ISoundDecoder::kAac, config.data(), static_cast<int>(config.size()), 2, 48000);
  ASSERT_NE(nullptr, decoder);
  std::vector<unsigned char> packet(1 << 16), pcm;
  int length = 0, duration = 0, packets = 0, failed = 0;
  while (reader.ReadAudioFrame(packet.data(), static_cast<int>(packet.size()), &length, &duration) == 0 && length > 0) {
    ++packets;
    failed += decoder->Decode(packet.data(), length, &pcm) != 0 ? 1 : 0;
  }
  ASSERT_GT(packets, 90);
  EXPECT_LE(failed, 1) << "the first packet may only prime the decoder";
  EXPECT_EQ(2, decoder->Channels());
  EXPECT_EQ(48000, decoder->SampleRate());
  // Two seconds of stereo frames, a packet's 1024 either way.
  const long frames = static_cast<long>(pcm.size() / 4);
  EXPECT_NEAR(96000, frames, 2048);
  long changes = 0, loud = 0;
  for (long i = 1; i < frames; ++i) {
    const auto left = [&](long k) { return static_cast<int16_t>(pcm[4 * k] | pcm[4 * k + 1] << 8); };
    changes += (left(i - 1) < 0) != (left(i) < 0) ? 1 : 0;
    loud += left(i) > 8000 || left(i) < -8000 ? 1 : 0;
  }
  EXPECT_GT(loud, frames / 2);
  EXPECT_NEAR(880.0 / 48000, static_cast<double>(changes) / static_cast<double>(frames), 0.002);
  media_fixtures::RemoveTree(dir);
}

INSTANTIATE_TEST_SUITE_P(Codecs, LocalFilePlayerSound,
                         ::testing::Values(SoundCase{"aac", "aac", 0, true},
                                           SoundCase{"aac_past_4_gb", "aac", uint64_t{5} << 30, true},
                                           SoundCase{"ac3", "ac3", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
