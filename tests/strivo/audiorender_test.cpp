// The renderer on SDL's disk driver: 640-byte units from the queue, silence
// otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "adpcm.h"
#include "audio_test_util.h"
#include "audiorender_windows.h"
#include "support/wait.h"

namespace {

struct DiskDriver {
  std::string dir, out;
  DiskDriver() {
    dir = audiotest::MakeTempDir();
    out = dir + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "3", 1);
  }
  ~DiskDriver() { std::filesystem::remove_all(dir); }
};
DiskDriver g_disk;

size_t PlayedBytes() {
  std::error_code ec;
  const auto n = std::filesystem::file_size(g_disk.out, ec);
  return ec ? 0 : static_cast<size_t>(n);
}

// The driver writes its file on the thread that fills the units, each time
// after a fill: once the file has grown twice after this call, units were
// filled after it (whatever the file's write buffering).
bool WaitUnitsFilledFromNow() {
  for (int growth = 0; growth < 2; ++growth) {
    const size_t before = PlayedBytes();
    if (!vyrtest::WaitUntil([&] { return PlayedBytes() > before; })) return false;
  }
  return true;
}

std::vector<unsigned char> MuFrame(int len, int seed) {
  std::vector<unsigned char> f(len);
  for (int i = 0; i < len; ++i) f[i] = static_cast<unsigned char>(0x80 + ((i + seed) % 100));  // never silence
  return f;
}

class AudioRenderTest : public ::testing::Test {
 protected:
  audiotest::TraceListener traces;
  unsigned char buf[8192];
};

TEST_F(AudioRenderTest, StartsMutedAndClosed) {
  CAudioRender_Windows r;
  auto f = MuFrame(320, 0);
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.Write(f.data(), 320), -1);  // muted
  EXPECT_EQ(r.SetMute(0), 0);
  EXPECT_EQ(r.Write(f.data(), 320), -1);  // not open
  ASSERT_EQ(r.Open(), 0);
  EXPECT_TRUE(r.IsOpen());
  EXPECT_EQ(r.Write(f.data(), 0), -1);
  EXPECT_EQ(r.Write(f.data(), 320), 0);
  EXPECT_EQ(r.Close(), 0);
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.Open(), 0);  // anew after Close
}

TEST_F(AudioRenderTest, FramePlaysAsOneUnitBetweenSilence) {
  CAudioRender_Windows r;
  r.SetMute(0);
  ASSERT_EQ(r.Open(), 0);
  // Silence while nothing is queued.
  ASSERT_TRUE(vyrtest::WaitUntil([] { return PlayedBytes() > 0; }));
  auto f = MuFrame(320, 5);
  ASSERT_EQ(r.Write(f.data(), 320), 0);
  std::vector<short> pcm(320);
  ASSERT_EQ(CAdpcm::Decode(f.data(), 320, pcm.data(), 640), 640);
  const uint8_t* want = reinterpret_cast<const uint8_t*>(pcm.data());
  EXPECT_TRUE(vyrtest::WaitUntil([&] {
    const std::vector<uint8_t> now = audiotest::ReadAll(g_disk.out);
    return std::search(now.begin(), now.end(), want, want + 640) != now.end();
  }));
  r.Close();
  const std::vector<uint8_t> played = audiotest::ReadAll(g_disk.out);
  auto at = std::search(played.begin(), played.end(), want, want + 640);
  ASSERT_NE(at, played.end());
  const size_t pos = at - played.begin();
  EXPECT_GT(pos, 0u);
  EXPECT_EQ(pos % 640, 0u);
  size_t nonzero = 0;
  for (uint8_t b : played) nonzero += b != 0;
  EXPECT_LE(nonzero, 640u);  // everything else is silence
}

TEST_F(AudioRenderTest, BacklogAboveLimitIsDroppedBeforeTheNextFrame) {
  CAudioRender_Windows r;
  r.SetMute(0);
  ASSERT_EQ(r.Open(), 0);
  r.Pause();  // the device plays silence and leaves the queue alone
  ASSERT_TRUE(WaitUnitsFilledFromNow());  // no fill begun before the pause is left
  auto f = MuFrame(320, 1);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(r.Write(f.data(), 320), 0);  // 4480 bytes
  ASSERT_EQ(r.Write(f.data(), 320), 0);  // drops the backlog first
  EXPECT_EQ(r.Read(buf, 640), 0);
  EXPECT_EQ(r.Read(buf, 1), -1);
  // Muting an open renderer empties the queue at once.
  ASSERT_EQ(r.Write(f.data(), 320), 0);
  EXPECT_EQ(r.SetMute(1), 0);
  EXPECT_EQ(r.Read(buf, 1), -1);
}

TEST_F(AudioRenderTest, SilentModeLeavesTheQueueAlone) {
  CAudioRender_Windows r;
  r.SetMute(0);
  EXPECT_EQ(r.EnableSilentMode(true), 0);
  EXPECT_TRUE(r.IsSilentMode());
  EXPECT_TRUE(traces.WaitFor("CAudioRender_Windows::EnableSilentMode(silent=1)"));
  ASSERT_EQ(r.Open(), 0);
  auto f = MuFrame(320, 2);
  ASSERT_EQ(r.Write(f.data(), 320), 0);
  ASSERT_TRUE(WaitUnitsFilledFromNow());
  EXPECT_EQ(r.Read(buf, 640), 0);
}

TEST_F(AudioRenderTest, VolumeMapsToHundredthsOfADecibel) {
  CAudioRender_Windows r;
  int v = -1;
  EXPECT_EQ(r.SetVolume(40), 0);  // kept for Open
  EXPECT_EQ(r.GetVolume(&v), 0);
  r.SetMute(0);
  ASSERT_EQ(r.Open(), 0);
  EXPECT_EQ(r.GetVolume(&v), 1);
  EXPECT_EQ(v, 40);
  EXPECT_EQ(r.SetVolume(101), 0);
  EXPECT_EQ(r.GetVolume(&v), 1);
  EXPECT_EQ(v, 40);
  EXPECT_EQ(r.SetVolume(0), 1);
  EXPECT_EQ(r.GetVolume(&v), 1);
  EXPECT_EQ(v, 0);
  // At volume 0 a frame is inaudible.
  auto f = MuFrame(320, 3);
  ASSERT_EQ(r.Write(f.data(), 320), 0);
  ASSERT_TRUE(WaitUnitsFilledFromNow());  // the frame was played
  EXPECT_EQ(r.Read(buf, 1), -1);
  r.Close();
  const std::vector<uint8_t> played = audiotest::ReadAll(g_disk.out);
  EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](uint8_t b) { return b == 0; }));
}

// The base renderer's own queue rules, with the open flag set by a subclass.
struct OpenBase : CAudioRender {
  OpenBase() { m_bOpen = 1; }
};

TEST_F(AudioRenderTest, BaseRendererDropsAbove8000AndHonoursSilence) {
  OpenBase r;
  auto f = MuFrame(2000, 4);
  EXPECT_EQ(r.Open(), -1);
  EXPECT_EQ(r.Write(f.data(), 2000), -1);  // muted
  r.SetMute(0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(r.Write(f.data(), 2000), 0);  // 12000 bytes
  ASSERT_EQ(r.Write(f.data(), 100), 0);  // 12000 > 8000: emptied first
  EXPECT_TRUE(traces.WaitFor("render audio overflow,discard it["));
  EXPECT_EQ(r.Read(buf, 200), 0);
  EXPECT_EQ(r.Read(buf, 1), -1);
  r.EnableSilentMode(true);
  ASSERT_EQ(r.Write(f.data(), 100), 0);
  ASSERT_EQ(r.Read(buf, 200), 0);
  EXPECT_TRUE(std::all_of(buf, buf + 200, [](unsigned char b) { return b == 0; }));
  short pcm[3] = {20000, -20000, 3};
  CAudioRender::ApplyGain(pcm, 6, 2);
  EXPECT_EQ(pcm[0], 32767);
  EXPECT_EQ(pcm[1], -32767);
  EXPECT_EQ(pcm[2], 6);
}

}  // namespace
