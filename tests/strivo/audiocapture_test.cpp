// Capture on SDL's disk driver: blocks come from a known PCM file.
#include <gtest/gtest.h>

#include <cstring>

#include "audio_test_util.h"
#include "platform/clock.h"
#include "dxaudioinex.h"
#include "support/wait.h"

namespace {

// Feeds known bytes to the capture object and checks what a reader gets back in 640-byte blocks.
// The reader's cursor is the number of the last block it took, and GetPcmBlock moves it on with
// each block copied out. Data comes either from a file through the disk driver, or from the test
// through PutBlock and PutPcm while the driver is kept idle. Input only sets environment
// variables, so it has to run before the capture opens.
struct DiskDriver {
  std::string dir;
  DiskDriver() {
    dir = audiotest::MakeTempDir();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
  }
  ~DiskDriver() { std::filesystem::remove_all(dir); }
  // Input file for the next capture open; delay in ms per notify-size chunk.
  void Input(const std::string& name, int delayMs) {
    setenv("SDL_DISKAUDIOFILEIN", (dir + "/" + name).c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", std::to_string(delayMs).c_str(), 1);
  }
};
DiskDriver g_disk;

// Bytes count up from n * 7 + 1 and wrap at 256: Block(0) starts with 1, Block(1) with 8, so a
// swapped block fails the comparison.
std::vector<uint8_t> Block(int n) {
  std::vector<uint8_t> b(640);
  for (int i = 0; i < 640; ++i) b[i] = static_cast<uint8_t>(n * 7 + i + 1);
  return b;
}

TEST(AudioCapture, FileBlocksArriveInOrderFromOne) {
  constexpr int kBlocks = 40;
  std::vector<uint8_t> file;
  for (int n = 0; n < kBlocks; ++n) {
    auto b = Block(n);
    file.insert(file.end(), b.begin(), b.end());
  }
  audiotest::WriteAll(g_disk.dir + "/in.raw", file.data(), file.size());
  g_disk.Input("in.raw", 4);

  CDxAudioInEx in;
  in.SetBitsPerSample(16);
  in.SetChannels(1);
  in.SetSampleRate(8000);
  in.SelectDevice("");
  unsigned cursor = in.GetLastBlockSeq();
  EXPECT_EQ(cursor, 0u);
  uint8_t buf[640];
  EXPECT_FALSE(in.IsRunning());
  EXPECT_EQ(in.GetPcmBlock(buf, 640, &cursor), 0);  // starts the capture
  EXPECT_TRUE(in.IsRunning());
  EXPECT_EQ(in.GetNotifySize(), 2000u);
  EXPECT_EQ(in.GetBufferSize(), 32000u);
  std::vector<uint8_t> got;
  vyrtest::WaitUntil([&] {
    while (got.size() < file.size() && in.GetPcmBlock(buf, 640, &cursor)) {
      got.insert(got.end(), buf, buf + 640);
      EXPECT_EQ(cursor, got.size() / 640);
    }
    return got.size() >= file.size();
  });
  ASSERT_EQ(got.size(), file.size());
  EXPECT_EQ(got, file);
  in.Stop();
  EXPECT_FALSE(in.IsRunning());
  EXPECT_EQ(in.GetLastBlockSeq(), 0u);
}

// A capture whose device delivers nothing for a second: the ring is the test's.
class IdleCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file must exist even though it is empty: with a missing input the open fails and Start
    // returns 0.
    audiotest::WriteAll(g_disk.dir + "/idle.raw", "", 0);
    g_disk.Input("idle.raw", 1500);
    ASSERT_NE(in.Start(), 0);
  }
  CDxAudioInEx in;
  uint8_t buf[640];
};

TEST_F(IdleCapture, ReaderTakesEachBlockOnceThenNothing) {
  for (int n = 1; n <= 3; ++n) ASSERT_EQ(in.PutBlock(Block(n).data(), 640), 1);
  // A block of the wrong length is refused and takes no sequence number, so the cursor below ends
  // at 3.
  EXPECT_EQ(in.PutBlock(Block(9).data(), 639), 0);
  unsigned cursor = 0;
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(in.GetPcmBlock(buf, 640, &cursor), 1);
    EXPECT_EQ(cursor, static_cast<unsigned>(n));
    EXPECT_EQ(0, memcmp(buf, Block(n).data(), 640));
  }
  EXPECT_EQ(in.GetPcmBlock(buf, 640, &cursor), 0);
  EXPECT_EQ(cursor, 3u);
}

TEST_F(IdleCapture, LateReaderSkipsToOldestHeldBlock) {
  for (int n = 1; n <= 150; ++n) ASSERT_EQ(in.PutBlock(Block(n).data(), 640), 1);
  // The ring holds 100 blocks, so after 150 writes the oldest is 150 - 100 + 1 = 51. A cursor of
  // 10 asks for block 11, which is gone, and jumps to 51.
  unsigned cursor = 10;
  ASSERT_EQ(in.GetPcmBlock(buf, 640, &cursor), 1);
  EXPECT_EQ(cursor, 51u);
  EXPECT_EQ(0, memcmp(buf, Block(51).data(), 640));
  ASSERT_EQ(in.GetPcmBlock(buf, 640, &cursor), 1);
  EXPECT_EQ(cursor, 52u);
  cursor = 150;
  EXPECT_EQ(in.GetPcmBlock(buf, 640, &cursor), 0);
}

TEST_F(IdleCapture, OddChunksAreGatheredIntoWholeBlocks) {
  std::vector<uint8_t> stream;
  for (int n = 0; n < 4; ++n) {
    auto b = Block(n);
    stream.insert(stream.end(), b.begin(), b.end());
  }
  size_t off = 0;
  // The chunks add up to 2560 bytes, four blocks. The third brings the total to 1034, closing
  // block one with 394 bytes left over; the last joins 400 waiting bytes and closes two blocks at
  // once.
  for (int chunk : {1, 333, 700, 7, 639, 880}) {
    ASSERT_EQ(in.PutPcm(stream.data() + off, chunk), 1);
    off += chunk;
  }
  ASSERT_EQ(off, stream.size());
  EXPECT_EQ(in.GetLastBlockSeq(), 4u);
  unsigned cursor = 0;
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(in.GetPcmBlock(buf, 640, &cursor), 1);
    EXPECT_EQ(0, memcmp(buf, Block(n).data(), 640)) << n;
  }
}

TEST(AudioCapture, WrongLengthStillStartsAndStampsTheRead) {
  audiotest::WriteAll(g_disk.dir + "/idle.raw", "", 0);
  g_disk.Input("idle.raw", 1500);
  CDxAudioInEx in;
  platform::SetTick32Now(123456);
  unsigned cursor = 0;
  uint8_t buf[640];
  EXPECT_EQ(in.GetPcmBlock(buf, 320, &cursor), 0);
  EXPECT_TRUE(in.IsRunning());
  EXPECT_GE(in.GetLastReadTick(), 123456u);
  EXPECT_LT(in.GetLastReadTick(), 123456u + 1000);
  platform::ResetTick32Offset();
}

TEST(AudioCapture, NotifySizeFollowsTheFormat) {
  g_disk.Input("missing.raw", 4);  // no input: the open fails
  struct Case {
    int rate, channels, bits;
    // The expected size is an eighth of a second, at least 1024 bytes, cut to whole sample frames:
    // 44100 * 4 / 8 = 22050 becomes 22048, and 8000 / 8 = 1000 becomes 1024.
    unsigned notify;
  } cases[] = {{8000, 1, 16, 2000}, {44100, 2, 16, 22048}, {8000, 1, 8, 1024}, {11025, 1, 16, 2756}};
  for (auto c : cases) {
    CDxAudioInEx in;
    in.SetSampleRate(c.rate);
    in.SetChannels(c.channels);
    in.SetBitsPerSample(c.bits);
    EXPECT_EQ(in.Start(), 0);
    EXPECT_FALSE(in.IsRunning());
    EXPECT_EQ(in.GetNotifySize(), c.notify) << c.rate;
    EXPECT_EQ(in.GetBufferSize(), 16 * c.notify);
    in.Stop();  // on a stopped object: only resets
  }
}

}  // namespace
