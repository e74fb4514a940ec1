// PCM output on SDL's disk driver: what is queued comes out of the driver's
// file. The driver runs faster than real time (short I/O delay).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "audio_test_util.h"
#include "platform/audio.h"
#include "audiorender_windows.h"
#include "dxaudioout.h"
#include "support/wait.h"

namespace {

struct DiskDriver {
  std::string dir;
  std::string out;
  DiskDriver() {
    dir = audiotest::MakeTempDir();
    out = dir + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "4", 1);  // ms per 1000-byte half
  }
  ~DiskDriver() { std::filesystem::remove_all(dir); }
};
DiskDriver g_disk;

// First and one-past-last non-zero byte of the played file.
std::pair<size_t, size_t> SoundSpan(const std::vector<uint8_t>& played) {
  size_t first = 0;
  while (first < played.size() && played[first] == 0) ++first;
  size_t last = played.size();
  while (last > first && played[last - 1] == 0) --last;
  first &= ~size_t(1);
  last = (last + 1) & ~size_t(1);
  return {first, last};
}

bool WaitDrained(CDxAudioOut* out, int below = 1, int ms = 5000) {
  return vyrtest::WaitUntil([&] { return out->GetPendingBytes() < below; }, ms);
}

class AudioOutTest : public ::testing::Test {
 protected:
  audiotest::TraceListener traces;
};

TEST_F(AudioOutTest, ToneComesOutUnchangedAfterLeadingSilence) {
  ASSERT_TRUE(platform::AudioInit()) << platform::AudioInitError();
  ASSERT_EQ(platform::AudioDriverName(), "disk");
  CAudioOut out;
  ASSERT_EQ(out.Open(1, 16, 8000), 0);
  ASSERT_EQ(out.Start(""), 0);
  // 8 full halves, then 800 bytes completed with 200 bytes of silence.
  const std::vector<uint8_t> tone = audiotest::Tone(4400, 40);
  ASSERT_EQ(out.Write(tone.data(), static_cast<int>(tone.size())), 0);
  ASSERT_TRUE(WaitDrained(out.GetOutput()));
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    auto [first, last] = SoundSpan(audiotest::ReadAll(g_disk.out));
    return last - first >= tone.size();
  }));
  out.Stop();
  const std::vector<uint8_t> played = audiotest::ReadAll(g_disk.out);
  auto [first, last] = SoundSpan(played);
  ASSERT_EQ(last - first, tone.size());
  EXPECT_EQ(0, memcmp(played.data() + first, tone.data(), tone.size()));
  EXPECT_EQ(first % 1000, 0u);  // the tone starts at a half
  // Everything after the tone is silence: no stale audio of an earlier half.
  for (size_t i = last; i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
  EXPECT_GT(traces.Count("mute pcm block cbAudioPending=0"), 0);
}

TEST_F(AudioOutTest, LongQueuePlaysFasterUntilDrained) {
  CAudioOut out;
  ASSERT_EQ(out.Open(1, 16, 8000), 0);
  ASSERT_EQ(out.Start(""), 0);
  CDxAudioOut* dx = out.GetOutput();
  EXPECT_EQ(dx->GetFrequency(), 8000);
  const std::vector<uint8_t> tone = audiotest::Tone(10000, 40);  // 20000 bytes
  ASSERT_EQ(out.Write(tone.data(), static_cast<int>(tone.size())), 0);
  ASSERT_TRUE(traces.WaitFor("SetFrequency(8500),hr=0"));
  ASSERT_TRUE(WaitDrained(dx));
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return dx->GetFrequency() == 8000; }));
  EXPECT_TRUE(traces.WaitFor("SetFrequency(8000),hr=0"));
  out.Stop();
  const std::vector<uint8_t> played = audiotest::ReadAll(g_disk.out);
  auto [first, last] = SoundSpan(played);
  // About 16000 bytes at 17/16 speed plus the rest at the own rate.
  const size_t span = last - first;
  EXPECT_LT(span, 19300u);
  EXPECT_GT(span, 18700u);
}

TEST_F(AudioOutTest, SixteenKiloHertzSpeedsUpByItsOwnScale) {
  CAudioOut out;
  ASSERT_EQ(out.Open(1, 16, 16000), 0);
  CDxAudioOut* dx = out.GetOutput();
  EXPECT_EQ(dx->RaisedRate(), 17000);
  EXPECT_EQ(dx->FastThreshold(), 34000);
  EXPECT_EQ(dx->NormalThreshold(), 8000);
  EXPECT_EQ(dx->MinimumPending(), 1280);
  ASSERT_EQ(out.Start(""), 0);
  EXPECT_EQ(dx->GetFrequency(), 16000);
  // Below the scaled threshold nothing changes (the fixed 17000 would slow
  // this stream to 8500 Hz).
  // The last 1000 bytes stay queued: below a 25th of a second (1280 bytes)
  // the output waits for more.
  const std::vector<uint8_t> tone = audiotest::Tone(12000, 40);  // 24000 bytes
  ASSERT_EQ(out.Write(tone.data(), static_cast<int>(tone.size())), 0);
  ASSERT_TRUE(WaitDrained(dx, 1280));
  // The device has since asked for a half and got silence: the rest stays.
  ASSERT_TRUE(traces.WaitFor("mute pcm block cbAudioPending=1000", 10000));
  EXPECT_EQ(dx->GetPendingBytes(), 1000);
  EXPECT_EQ(traces.Count("SetFrequency("), 0);
  out.Stop();
  const std::vector<uint8_t> played = audiotest::ReadAll(g_disk.out);
  auto [first, last] = SoundSpan(played);
  ASSERT_EQ(last - first, tone.size() - 1000);
  EXPECT_EQ(0, memcmp(played.data() + first, tone.data(), last - first));
}

TEST_F(AudioOutTest, SixteenKiloHertzLongQueueRaisesTo17000) {
  CAudioOut out;
  ASSERT_EQ(out.Open(1, 16, 16000), 0);
  ASSERT_EQ(out.Start(""), 0);
  const std::vector<uint8_t> tone = audiotest::Tone(20000, 40);  // 40000 bytes
  ASSERT_EQ(out.Write(tone.data(), static_cast<int>(tone.size())), 0);
  EXPECT_TRUE(traces.WaitFor("SetFrequency(17000),hr=0"));
  EXPECT_TRUE(traces.WaitFor("SetFrequency(16000),hr=0"));
  EXPECT_EQ(out.GetOutput()->GetFrequency(), 16000);
}

TEST_F(AudioOutTest, ShortQueuePlaysSilenceAndKeepsTheBytes) {
  CDxAudioOut dx;
  ASSERT_NE(dx.Start(), 0);
  std::vector<uint8_t> pcm(639, 0x11);
  ASSERT_EQ(dx.Write(pcm.data(), 639), 1);
  ASSERT_TRUE(traces.WaitFor("mute pcm block cbAudioPending=639"));
  EXPECT_EQ(dx.GetPendingBytes(), 639);
  ASSERT_EQ(dx.Write(pcm.data(), 161), 1);  // 800 now: played, queue empty
  ASSERT_TRUE(WaitDrained(&dx));
  dx.Stop();
}

TEST_F(AudioOutTest, ManyOutputsShareOneDevice) {
  // Every camera's renderer and output on the default device: more than the
  // driver's limit of open devices, all on one mixed device.
  CAudioRender_Windows render;
  render.SetMute(0);
  ASSERT_EQ(render.Open(), 0);
  std::vector<std::unique_ptr<CAudioOut>> outs;
  for (int i = 0; i < 20; ++i) {
    outs.emplace_back(new CAudioOut);
    ASSERT_EQ(outs.back()->Open(1, 16, 8000), 0);
    ASSERT_EQ(outs.back()->Start(""), 0) << i;
  }
  EXPECT_EQ(platform::PlaybackStream::VoicesOn(""), 21);
  EXPECT_EQ(platform::PlaybackStream::DevicesOn(""), 1);
  const std::vector<uint8_t> loud = audiotest::Tone(3000, 40);
  const std::vector<uint8_t> quiet = audiotest::Tone(3000, 40, 100);
  ASSERT_EQ(outs[0]->Write(loud.data(), static_cast<int>(loud.size())), 0);
  ASSERT_EQ(outs[7]->Write(quiet.data(), static_cast<int>(quiet.size())), 0);
  ASSERT_TRUE(WaitDrained(outs[0]->GetOutput()));
  ASSERT_TRUE(WaitDrained(outs[7]->GetOutput()));
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    auto [first, last] = SoundSpan(audiotest::ReadAll(g_disk.out));
    return last - first >= loud.size();
  }));
  outs.clear();
  render.Close();
  EXPECT_EQ(platform::PlaybackStream::VoicesOn(""), 0);
  EXPECT_EQ(platform::PlaybackStream::DevicesOn(""), 0);
  // Both tones are in the mix: the loud one with the quiet one added.
  const std::vector<uint8_t> played = audiotest::ReadAll(g_disk.out);
  auto [first, last] = SoundSpan(played);
  ASSERT_GE(last - first, loud.size());
  int differ = 0, loudSamples = 0;
  for (size_t i = first; i + 1 < last; i += 2) {
    const int16_t s = static_cast<int16_t>(played[i] | (played[i + 1] << 8));
    loudSamples += (s > 7000 || s < -7000);
  }
  // Each output feeds the mixer from its own queue, so on a loaded machine the
  // quiet tone may start a period before the loud one: find where the loud one
  // starts in the mix, then it must match it sample for sample within the
  // quiet tone's amplitude.
  auto sample = [](const std::vector<uint8_t>& pcm, size_t at) {
    return static_cast<int16_t>(pcm[at] | (pcm[at + 1] << 8));
  };
  auto matchesAt = [&](size_t at) {
    if (at + loud.size() > played.size()) return false;
    for (size_t i = 0; i + 1 < loud.size(); i += 2)
      if (std::abs(sample(played, at + i) - sample(loud, i)) > 107) return false;
    return true;
  };
  size_t start = first;
  while (start < first + quiet.size() && !matchesAt(start)) start += 2;
  ASSERT_TRUE(matchesAt(start)) << "the loud tone is not in the mix";
  for (size_t i = 0; i + 1 < loud.size(); i += 2) differ += (sample(played, start + i) != sample(loud, i));
  EXPECT_EQ(loudSamples, 3000);
  EXPECT_GT(differ, 0);  // the quiet tone is mixed in
}

TEST_F(AudioOutTest, AnotherRateGetsADeviceOfItsOwn) {
  CAudioOut narrow, wide;
  ASSERT_EQ(narrow.Open(1, 16, 8000), 0);
  ASSERT_EQ(wide.Open(1, 16, 16000), 0);
  ASSERT_EQ(narrow.Start(""), 0);
  ASSERT_EQ(wide.Start(""), 0);
  EXPECT_EQ(platform::PlaybackStream::DevicesOn(""), 2);
  std::vector<uint8_t> pcm(3200, 1);
  ASSERT_EQ(wide.Write(pcm.data(), 3200), 0);
  EXPECT_TRUE(WaitDrained(wide.GetOutput(), 1280));
}

TEST(AudioOut, FullQueueDropsBacklogAndStartsAfresh) {
  CDxAudioOut dx;  // not started: writes only queue
  std::vector<uint8_t> pcm(48000, 1);
  EXPECT_EQ(dx.Write(pcm.data(), 48000), 0);  // must be smaller than the free space
  EXPECT_EQ(dx.GetPendingBytes(), 0);
  EXPECT_EQ(dx.Write(pcm.data(), 640), 1);
  EXPECT_EQ(dx.GetPendingBytes(), 640);
  EXPECT_EQ(dx.Write(pcm.data(), 47000), 1);
  EXPECT_EQ(dx.Write(pcm.data(), 400), 0);  // backlog and new data dropped
  EXPECT_EQ(dx.GetPendingBytes(), 0);
  EXPECT_EQ(dx.Write(nullptr, 10), 0);
  EXPECT_EQ(dx.Write(pcm.data(), 0), 0);
}

TEST(AudioOut, OwnerResults) {
  CAudioOut out;
  EXPECT_EQ(out.Start(""), -1);  // before Open
  EXPECT_EQ(out.Write(reinterpret_cast<const unsigned char*>("ab"), 2), -1);
  EXPECT_EQ(out.Stop(), -1);
  ASSERT_EQ(out.Open(1, 16, 8000), 0);
  CDxAudioOut* first = out.GetOutput();
  ASSERT_EQ(out.Open(1, 16, 8000), 0);
  EXPECT_EQ(out.GetOutput(), first);
  ASSERT_EQ(out.Start(""), 0);
  EXPECT_TRUE(first->IsRunning());
  EXPECT_EQ(out.Stop(), -1);  // even when it stopped the output
  EXPECT_FALSE(first->IsRunning());
}

TEST(AudioOut, VolumeInHundredthsOfADecibel) {
  CDxAudioOut dx;
  int v = -1;
  EXPECT_EQ(dx.SetVolume(50), 0);  // no device yet
  EXPECT_EQ(dx.GetVolume(&v), 0);
  ASSERT_NE(dx.Start(), 0);
  EXPECT_EQ(dx.GetVolume(&v), 1);
  EXPECT_EQ(v, 100);  // full volume when playing starts
  EXPECT_EQ(dx.SetVolume(0), 1);
  EXPECT_EQ(dx.GetVolume(&v), 1);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(dx.SetVolume(50), 1);
  EXPECT_EQ(dx.GetVolume(&v), 1);
  EXPECT_EQ(v, 50);
  EXPECT_EQ(dx.Start(), 1);  // already running
  dx.Stop();
}

}  // namespace
