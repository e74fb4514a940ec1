// The process-wide playback rate statistics on an injected clock.
#include <gtest/gtest.h>

#include <atomic>

#include "audio_test_util.h"
#include "platform/clock.h"
#include "dxaudioout.h"
#include "support/wait.h"

namespace {

// Checks the playback rate trace against a clock that moves only when the test adds to g_now.
// Playback itself runs in real time on the disk driver, so each step waits for the queue to empty
// before the clock moves on; otherwise bytes could be counted at the wrong time.
std::atomic<uint64_t> g_now{5000000};
uint64_t FakeNow() { return g_now.load(); }

struct Env {
  std::string dir;
  Env() {
    dir = audiotest::MakeTempDir();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "3", 1);
  }
  ~Env() { std::filesystem::remove_all(dir); }
} g_env;

bool Drain(CDxAudioOut& out) {
  return vyrtest::WaitUntil([&] { return out.GetPendingBytes() == 0; });
}

TEST(AudioRate, TracedEveryTenSecondsOfPlaying) {
  audiotest::TraceListener traces;
  platform::SetNowMsSource(&FakeNow);
  CDxAudioOut out;
  ASSERT_NE(out.Start(), 0);
  std::vector<uint8_t> pcm(1000, 3);
  ASSERT_EQ(out.Write(pcm.data(), 1000), 1);  // first read of the process
  ASSERT_TRUE(Drain(out));
  g_now += 10000;
  ASSERT_EQ(out.Write(pcm.data(), 1000), 1);
  ASSERT_TRUE(Drain(out));
  // 2000 bytes over the 10 seconds since the first read give 200.0.
  EXPECT_TRUE(traces.WaitFor("audio rate = 200.0"));
  g_now += 500;  // still second 10: not again
  ASSERT_EQ(out.Write(pcm.data(), 1000), 1);
  ASSERT_TRUE(Drain(out));
  // Together with the 500 ms above this reaches second 20, when the next trace is due.
  g_now += 9500;
  ASSERT_EQ(out.Write(pcm.data(), 1000), 1);
  ASSERT_TRUE(Drain(out));
  out.Stop();
  platform::SetNowMsSource(nullptr);
  // 4000 bytes / 20 s gives the same figure a second time.
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return traces.Count("audio rate = ") >= 2; }));
  EXPECT_EQ(traces.Count("audio rate = 200.0"), 2);
}

}  // namespace
