// The host audio wrappers on SDL's disk driver: capture from a known file,
// playback into the driver's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "alaw.h"
#include "audio_test_util.h"
#include "cameraaudiodecin.h"
#include "cameraaudiodecout.h"
#include "g711codec.h"
#include "platform/clock.h"
#include "support/wait.h"

namespace {

constexpr int kFileBlocks = 30;

struct DiskDriver {
  std::string dir, out;
  std::vector<uint8_t> input;
  DiskDriver() {
    dir = audiotest::MakeTempDir();
    out = dir + "/out.raw";
    for (int n = 0; n < kFileBlocks; ++n)
      for (int i = 0; i < 640; ++i) input.push_back(static_cast<uint8_t>(n * 3 + i + 1));
    audiotest::WriteAll(dir + "/in.raw", input.data(), input.size());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "4", 1);
  }
  ~DiskDriver() { std::filesystem::remove_all(dir); }
  const uint8_t* FileBlock(int n) const { return input.data() + 640 * n; }
};
DiskDriver g_disk;

// Polls until a block comes (len set to 640) or the time is up.
bool NextBlock(CameraAudioDecIn& in, unsigned char* buf) {
  return vyrtest::WaitUntil([&] {
    int len = 0;
    EXPECT_EQ(in.GetAudioData(buf, len), 1);
    if (len == 640) return true;
    EXPECT_EQ(len, 0);
    return false;
  });
}

// The played samples with the silent ones left out. The audio thread takes a
// half whenever 20 ms are queued and completes it with silence, so on a slow
// machine it can take one while the frames are still being written; decoded
// A-law has no silent sample, so none of the frames' is lost.
std::vector<int16_t> Sounding(const std::vector<uint8_t>& played) {
  std::vector<int16_t> samples;
  for (size_t i = 0; i + 1 < played.size(); i += 2) {
    int16_t s;
    memcpy(&s, played.data() + i, sizeof s);
    if (s != 0) samples.push_back(s);
  }
  return samples;
}

bool HasRun(const std::vector<int16_t>& samples, const std::vector<short>& run) {
  return std::search(samples.begin(), samples.end(), run.begin(), run.end()) != samples.end();
}

class CameraAudioTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResetTick32Offset(); }
  audiotest::TraceListener traces;
};

TEST_F(CameraAudioTest, CaptureHandsOutFileBlocksInOrder) {
  CameraAudioDecIn in;
  unsigned char buf[2000];
  int len = 0;
  EXPECT_EQ(in.GetAudioData(buf, len), 1);  // not initialised
  EXPECT_EQ(len, 0);
  in.InitAuido();
  in.InitAuido();  // replaces the capture object
  EXPECT_EQ(in.GetAudioData(buf, len), 1);  // starts capturing, no block yet
  EXPECT_EQ(len, 0);
  for (int n = 0; n < 10; ++n) {
    ASSERT_TRUE(NextBlock(in, buf)) << n;
    ASSERT_EQ(0, memcmp(buf, g_disk.FileBlock(n), 640)) << n;
  }
}

TEST_F(CameraAudioTest, IdleStopRestartsCaptureAndCursorFollows) {
  CameraAudioDecIn in;
  in.InitAuido();
  unsigned char buf[2000];
  platform::SetTick32Now(0xFFFFF000u);  // the idle test crosses the tick wrap
  for (int n = 0; n < 12; ++n) {
    ASSERT_TRUE(NextBlock(in, buf)) << n;
    ASSERT_EQ(0, memcmp(buf, g_disk.FileBlock(n), 640)) << n;
  }
  // 20 s pass without a read.
  platform::SetTick32Now(platform::Tick32() + CameraAudioDecIn::kIdleStopMs + 50);
  int len = 0;
  EXPECT_EQ(in.GetAudioData(buf, len), 1);
  EXPECT_EQ(len, 0);
  EXPECT_TRUE(traces.WaitFor("自动关掉mAudioSource"));
  // The restarted capture reads the file from its start and numbers from 1;
  // its first block is handed out, not skipped up to the old cursor.
  ASSERT_TRUE(NextBlock(in, buf));
  EXPECT_EQ(0, memcmp(buf, g_disk.FileBlock(0), 640));
  ASSERT_TRUE(NextBlock(in, buf));
  EXPECT_EQ(0, memcmp(buf, g_disk.FileBlock(1), 640));
  EXPECT_EQ(traces.Count("自动关掉mAudioSource"), 1);
  in.StopWork();
}

TEST_F(CameraAudioTest, ReadsWithinTwentySecondsKeepCapturing) {
  CameraAudioDecIn in;
  in.InitAuido();
  unsigned char buf[2000];
  ASSERT_TRUE(NextBlock(in, buf));
  platform::SetTick32Now(platform::Tick32() + 19000);
  ASSERT_TRUE(NextBlock(in, buf));
  EXPECT_EQ(0, memcmp(buf, g_disk.FileBlock(1), 640));
  EXPECT_EQ(traces.Count("自动关掉mAudioSource"), 0);
}

TEST_F(CameraAudioTest, DecodeOutPlaysALawAsPcm) {
  CameraAudioDecOut out;
  unsigned char frame[2049];
  for (int i = 0; i < 2049; ++i) frame[i] = static_cast<unsigned char>(0x80 | (i % 64));
  EXPECT_EQ(out.AudioDecodeOut(frame, 160), 0);  // not initialised
  EXPECT_EQ(out.AudioPlayPcm(frame, 160, 0, 0), 0);
  int outLen = 5;
  EXPECT_EQ(out.EncodeAudio(frame, 640, frame, outLen), 0);
  ASSERT_EQ(out.InitAudioDec(1, 1, 16, 8000), 1);
  ASSERT_EQ(out.InitAudioDec(1, 1, 16, 8000), 1);  // reopen
  // 9 frames of 160 bytes (2880 PCM bytes): played whole. The output holds
  // back less than 20 ms (640 bytes) until more comes, and when its thread
  // takes a half between the frames the nine end in such a tail: two frames
  // of another sound follow them.
  for (int f = 0; f < 9; ++f) ASSERT_EQ(out.AudioDecodeOut(frame + 160 * f, 160), 1);
  unsigned char other[160];
  memset(other, 0xD5, sizeof other);
  for (int f = 0; f < 2; ++f) ASSERT_EQ(out.AudioDecodeOut(other, 160), 1);
  EXPECT_EQ(out.AudioDecodeOut(frame, 2049), 0);
  EXPECT_TRUE(traces.WaitFor("DecodeAudioSample erro"));
  std::vector<short> expect(1440);
  ASSERT_EQ(alaw_Decode(frame, 1440, expect.data(), 2880), 2880);
  ASSERT_EQ(std::count(expect.begin(), expect.end(), 0), 0);
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return HasRun(Sounding(audiotest::ReadAll(g_disk.out)), expect); }));
  out.UnInitAudioDec();
  EXPECT_EQ(out.AudioDecodeOut(frame, 160), 0);
  EXPECT_TRUE(HasRun(Sounding(audiotest::ReadAll(g_disk.out)), expect));
}

TEST_F(CameraAudioTest, PcmPassThroughAndEncoder) {
  CameraAudioDecOut out;
  ASSERT_EQ(out.InitAudioDec(0, 1, 16, 8000), 1);
  std::vector<uint8_t> tone = audiotest::Tone(320, 16);
  EXPECT_EQ(out.AudioPlayPcm(tone.data(), 640, 7, 9), 1);
  unsigned char enc[2048];
  int outLen = -1;
  EXPECT_EQ(out.EncodeAudio(tone.data(), 1, enc, outLen), 0);
  EXPECT_EQ(outLen, 0);
  EXPECT_TRUE(traces.WaitFor("OutLen erro"));
  ASSERT_EQ(out.EncodeAudio(tone.data(), 640, enc, outLen), 1);
  ASSERT_EQ(outLen, 320);
  for (int i = 0; i < 320; ++i) {
    short s;
    memcpy(&s, tone.data() + 2 * i, 2);
    ASSERT_EQ(enc[i], G711Codec::ALawCompress(s)) << i;  // A-law although opened mu-law
  }
  std::vector<uint8_t> big(2050, 1);
  EXPECT_EQ(out.EncodeAudio(big.data(), 2050, enc, outLen), 0);
  EXPECT_TRUE(traces.WaitFor("EncodeAudioSample erro"));
}

}  // namespace
