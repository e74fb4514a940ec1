// The live stream's sound without a camera device: A-law frames decoded and
// played through SDL's disk driver, and the host's renderer opened only while
// sound is wanted, a failed open not tried again on every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "alaw.h"
#include "audio_test_util.h"
#include "cameraliveaudio.h"
#include "support/wait.h"

namespace {

// Points SDL at its disk driver, so playback lands in out.raw, where a test can read it back. The
// variables must be set before SDL opens its audio. out is built from dir, so dir has to stay
// declared first.
struct DiskDriver {
  std::string dir = audiotest::MakeTempDir();
  std::string out = dir + "/out.raw";
  DiskDriver() {
    std::vector<uint8_t> silence(6400, 0);
    audiotest::WriteAll(dir + "/in.raw", silence.data(), silence.size());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "4", 1);
  }
  ~DiskDriver() { std::filesystem::remove_all(dir); }
};
// Built during static initialization, so the environment is ready before any test body runs.
DiskDriver g_disk;

class CountingRender : public CAudioRender {
 public:
  explicit CountingRender(bool succeed) : succeed_(succeed) {}
  int Open() override {
    ++opens;
    // Set on success alone; a failed open leaves the flag as it was.
    if (succeed_) m_bOpen = 1;
    return succeed_ ? 0 : -1;
  }
  int Close() override {
    m_bOpen = 0;
    return 0;
  }
  int SetMute(int mute) override {
    mutes.push_back(mute);
    return CAudioRender::SetMute(mute);
  }
  int opens = 0;
  std::vector<int> mutes;

 private:
  bool succeed_;
};

TEST(CameraLiveAudio, ALawFramesArePlayedAsPcm) {
  CameraLiveAudio audio;
  EXPECT_TRUE(audio.NeedsLaw());
  std::vector<unsigned char> frames(9 * 160);
  // Codes run from 0x80 to 0xBF and repeat every 64 bytes. As 160 is no multiple of 64, frame 1
  // starts at 0xA0 where frame 0 starts at 0x80, so neighbouring frames differ.
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<unsigned char>(0x80 | (i % 64));
  // Muted: the decoder is made (the law is read once) but nothing plays.
  audio.OnFrame(frames.data(), 160, 1, true);
  EXPECT_FALSE(audio.NeedsLaw());
  for (int f = 0; f < 9; ++f) audio.OnFrame(frames.data() + 160 * f, 160, 0 /* ignored now */, false);
  std::vector<short> expect(frames.size());
  // One A-law byte becomes one 16-bit sample: 1440 bytes in, 2880 out.
  ASSERT_EQ(alaw_Decode(frames.data(), static_cast<int>(frames.size()), expect.data(), 2 * 1440), 2 * 1440);
  const auto* want = reinterpret_cast<const uint8_t*>(expect.data());
  // Other output may surround the sound, so the file is searched, not compared whole. The match
  // must be contiguous: a gap or a lost frame fails it.
  EXPECT_TRUE(vyrtest::WaitUntil([&] {
    const std::vector<uint8_t> now = audiotest::ReadAll(g_disk.out);
    return std::search(now.begin(), now.end(), want, want + 2 * 1440) != now.end();
  }));
  audio.Release();
  EXPECT_TRUE(audio.NeedsLaw());
}

TEST(CameraLiveAudio, RendererOpensOnlyWhenSoundIsWantedAndAFailedOpenWaits) {
  unsigned char frame[160] = {};
  {
    CameraLiveAudio audio;
    auto* failing = new CountingRender(false);
    audio.SetRender(failing);
    audio.OnFrame(frame, sizeof frame, 1, true);  // muted: not opened
    EXPECT_EQ(failing->opens, 0);
    // Ten unmuted frames in a row cost a single attempt.
    for (int i = 0; i < 10; ++i) audio.OnFrame(frame, sizeof frame, 1, false);
    EXPECT_EQ(failing->opens, 1);
    audio.DropRender();
    EXPECT_FALSE(audio.HasRender());
  }
  CameraLiveAudio audio;
  auto* render = new CountingRender(true);
  audio.SetRender(render);
  ASSERT_TRUE(audio.HasRender());
  audio.OnFrame(frame, sizeof frame, 1, false);
  audio.OnFrame(frame, sizeof frame, 1, false);
  EXPECT_EQ(render->opens, 1);
  EXPECT_TRUE(render->IsOpen());
  audio.SetMute(true);
  // Two unmuted frames leave a single 0, so the mute state is not passed on again with each frame;
  // SetMute adds the 1.
  EXPECT_EQ(render->mutes, (std::vector<int>{0, 1}));
}

}  // namespace
