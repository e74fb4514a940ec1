// Sound of a player: G.711 and AMR-NB decoded, played on the sound device
// (SDL's disk driver here) and collected into WAV files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "kx_player_control.h"
#include "support/av_output.h"
#include "support/kx_fixture.h"
#include "support/media_probe.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

// Before SDL starts: playback goes to a file.
avtest::DiskAudio g_disk;

using vyrtest::WaitUntil;

// Opens a player without a window, so only its sound matters. An audio codec of 0 gives a stream
// without sound.
unsigned OpenWithSound(int audioCodec) {
  KX_STREAM_INFO info = kxtest::StreamInfo(4, 320, 240, audioCodec);
  unsigned p = 0;
  EXPECT_EQ(KX_PLAYER_OpenStream(&p, 0, &info), 0);
  return p;
}

// Sends each packet as input kind 2, which is sound, and returns how many were refused, so 0 means
// that all were taken.
int Feed(unsigned p, const std::vector<kxtest::Bytes>& packets) {
  int refused = 0;
  for (const kxtest::Bytes& b : packets) refused += KX_PLAYER_InputData(p, 2, b.data(), static_cast<int>(b.size()), 0) != 0;
  return refused;
}

TEST(KxPlayerAudio, G711PlaysAndIsCollectedAsWav) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  vyrtest::TempDir dir("kxaudio");
  struct Case {
    int codec;
    const char* format;
  };
  // Each codec number is paired with the ffmpeg format of the same coding, which names the source
  // tone and later decodes it for comparison.
  for (const Case& c : {Case{1, "alaw"}, Case{2, "mulaw"}}) {
    SCOPED_TRACE(c.format);
    const std::vector<kxtest::Bytes> packets = kxtest::MakeG711(dir.path(), c.format, 1.0);
    // One second at 8000 samples a second, in packets of 160 one-byte samples, gives 8000 / 160 =
    // 50 packets.
    ASSERT_EQ(packets.size(), 50u);
    unsigned p = OpenWithSound(c.codec);
    const std::string wav = dir.Path(std::string(c.format) + ".wav");
    // This call returns 1 for success and 0 for failure, unlike the other player calls, where 0 is
    // success. It comes before the first packet so that the file holds the whole tone.
    ASSERT_EQ(KX_PLAYER_StartCollectAudio(p, 1, wav.c_str()), 1);
    ASSERT_EQ(KX_PLAYER_PlaySound(p), 0);
    ASSERT_EQ(Feed(p, packets), 0);
    // Input only hands the packets over. The wait is needed before stopping, or packets still on
    // their way could be missing from the file.
    ASSERT_TRUE(WaitUntil([&] { return KX_PLAYER_Test_AudioPackets(p) == 50; }));
    // The tone reaches the sound device loud.
    EXPECT_TRUE(WaitUntil([&] { return avtest::LoudSamples(g_disk.out) > 1000; }, 10000));
    EXPECT_EQ(KX_PLAYER_StopSound(p), 0);
    EXPECT_EQ(KX_PLAYER_StartCollectAudio(p, 0, nullptr), 1);
    EXPECT_EQ(KX_PLAYER_CloseStream(p), 0);

    std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(wav);
    // The file is read only after collection has stopped and the player is closed, when nothing
    // writes to it any more.
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, "pcm_s16le");
    std::string log;
    EXPECT_EQ(media_probe::DecodeAll(wav, &log), 0) << log;
    // Behind its 44-byte header, the file holds what ffmpeg decodes from the
    // same G.711 bytes.
    const std::string ref = dir.Path(std::string(c.format) + ".ref");
    ASSERT_EQ(media_fixtures::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", c.format, "-ar", "8000", "-ac",
                                   "1", "-i", dir.Path(std::string("tone.") + c.format), "-f", "s16le", ref}),
              0);
    const kxtest::Bytes data = media_fixtures::ReadFile(wav), expected = media_fixtures::ReadFile(ref);
    // Each of the 50 packets decodes to 160 samples of two bytes, so 16000 bytes follow the header
    // and the file has 16044.
    ASSERT_EQ(data.size(), 44u + 50 * 160 * 2);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin() + 44));
  }
}

TEST(KxPlayerAudio, AmrFramesDecode) {
  unsigned p = OpenWithSound(5);
  // AMR-NB 4.75 kbit/s storage frames: a header byte and 12 bytes of bits.
  std::vector<kxtest::Bytes> frames;
  for (int i = 0; i < 10; ++i) {
    kxtest::Bytes f = {0x04};
    // The bits are an arbitrary but repeatable pattern, cut to one byte: i = 9 and k = 11 give 279
    // + 77 = 356, stored as 100. The test counts decoded packets and does not judge the sound.
    for (int k = 0; k < 12; ++k) f.push_back(static_cast<uint8_t>(i * 31 + k * 7));
    frames.push_back(f);
  }
  ASSERT_EQ(Feed(p, frames), 0);
  EXPECT_TRUE(WaitUntil([&] { return KX_PLAYER_Test_AudioPackets(p) == 10; }));
  EXPECT_EQ(KX_PLAYER_CloseStream(p), 0);
}

TEST(KxPlayerAudio, RefusedWithoutSoundOrPath) {
  vyrtest::TempDir dir("kxaudio");
  unsigned silent = OpenWithSound(0);
  const unsigned char b[4] = {1, 2, 3, 4};
  // The arguments are good, so the error is about the state: this stream was opened without sound.
  EXPECT_EQ(KX_PLAYER_InputData(silent, 2, b, 4, 0), KX_PLAYER_ERR_STATE);
  EXPECT_EQ(KX_PLAYER_PlaySound(silent), KX_PLAYER_ERR_STATE);
  // Refusal is 0 here, and it must come before the file is created, as the check after closing
  // shows.
  EXPECT_EQ(KX_PLAYER_StartCollectAudio(silent, 1, dir.Path("never.wav").c_str()), 0);
  EXPECT_EQ(KX_PLAYER_CloseStream(silent), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("never.wav")));

  unsigned p = OpenWithSound(1);
  EXPECT_EQ(KX_PLAYER_InputData(p, 2, nullptr, 4, 0), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_InputData(p, 2, b, 0, 0), KX_PLAYER_ERR_ARG);
  // A single byte is enough for sound, while a video packet of that length is refused.
  EXPECT_EQ(KX_PLAYER_InputData(p, 2, b, 1, 0), 0);
  EXPECT_EQ(KX_PLAYER_StartCollectAudio(p, 1, nullptr), 0);
  EXPECT_EQ(KX_PLAYER_StartCollectAudio(p, 1, ""), 0);
  // The path is well formed but its directory does not exist, so this covers a failure to create
  // the file. The player must still close normally afterwards.
  EXPECT_EQ(KX_PLAYER_StartCollectAudio(p, 1, "/nonexistent-dir/x.wav"), 0);
  EXPECT_EQ(KX_PLAYER_CloseStream(p), 0);
}

}  // namespace
