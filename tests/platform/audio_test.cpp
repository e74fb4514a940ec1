// The playback stream's unit pulling, frequency and volume, driven directly
// (no device), and the process-wide start-up on the dummy driver.
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>
#include <vector>

#include "support/wait.h"

namespace {

// Units carry a running sample counter: unit k holds k*frames .. k*frames+frames-1.
struct Counter {
  int units = 0;
  // Starts at 1, so input sample i has the value i + 1 and can't be mistaken for silence.
  int16_t next = 1;
  static void Fill(void* user, uint8_t* unit, int len) {
    auto* c = static_cast<Counter*>(user);
    ++c->units;
    for (int i = 0; i < len / 2; ++i) {
      int16_t v = c->next++;
      memcpy(unit + 2 * i, &v, 2);
    }
  }
};

std::vector<int16_t> Render(platform::PlaybackStream& s, int frames) {
  std::vector<int16_t> out(frames);
  s.Render(reinterpret_cast<uint8_t*>(out.data()), frames * 2);
  return out;
}

platform::AudioFormat Mono8k() { return platform::AudioFormat{8000, 1, 16}; }

TEST(PlaybackStream, OwnRateCopiesUnitsUnchanged) {
  platform::PlaybackStream s;
  Counter c;
  // A unit of 1000 bytes holds 500 frames of 16-bit mono, so the first render uses up exactly one
  // unit.
  s.Prepare(Mono8k(), 1000, &Counter::Fill, &c);
  EXPECT_EQ(s.GetFrequency(), 8000);
  std::vector<int16_t> out = Render(s, 500);
  EXPECT_EQ(c.units, 1);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(out[i], i + 1);
  // 500 + 700 = 1200 frames: the second unit ends at 1000, and the last 200 come from the third.
  out = Render(s, 700);  // crosses into a third unit
  EXPECT_EQ(c.units, 3);
  for (int i = 0; i < 700; ++i) ASSERT_EQ(out[i], 501 + i);
}

TEST(PlaybackStream, RaisedFrequencyConsumesFasterAndInterpolates) {
  platform::PlaybackStream s;
  Counter c;
  s.Prepare(Mono8k(), 1000, &Counter::Fill, &c);
  // 8500 / 8000 is 17/16, so 16000 output frames use about 17000 input samples, which still fits
  // the 16-bit counter.
  ASSERT_TRUE(s.SetFrequency(8500));
  EXPECT_EQ(s.GetFrequency(), 8500);
  std::vector<int16_t> out = Render(s, 16000);  // 2 s of output
  // 17/16 of the input is consumed (counter ramp: output = input position + 1).
  EXPECT_NEAR(out.back(), 16000 * 17 / 16, 2);
  for (int i = 1; i < 16000; ++i) ASSERT_GE(out[i], out[i - 1]);
  // 0 means the format's own rate again. The steps of exactly 1 checked below show that no
  // fractional position is left over.
  ASSERT_TRUE(s.SetFrequency(0));
  EXPECT_EQ(s.GetFrequency(), 8000);
  out = Render(s, 100);
  for (int i = 1; i < 100; ++i) ASSERT_EQ(out[i], out[i - 1] + 1);  // whole frames again
  EXPECT_FALSE(s.SetFrequency(50));
}

TEST(PlaybackStream, VolumeIsAGainInHundredthsOfADecibel) {
  struct Loud {
    static void Fill(void*, uint8_t* unit, int len) {
      for (int i = 0; i < len / 2; ++i) {
        int16_t v = 20000;
        memcpy(unit + 2 * i, &v, 2);
      }
    }
  };
  platform::PlaybackStream s;
  s.Prepare(Mono8k(), 1000, &Loud::Fill, nullptr);
  struct Case {
    int mB;
    // The gain is 10^(mB / 2000). For -600 that is 0.501, and 20000 becomes 10024; -2000 gives a
    // tenth; -10000 leaves 0.2, which ends as 0.
    int expect;
  } cases[] = {{0, 20000}, {-600, 10024}, {-2000, 2000}, {-10000, 0}};
  for (auto k : cases) {
    ASSERT_TRUE(s.SetVolume(k.mB));
    int back = 1;
    ASSERT_TRUE(s.GetVolume(&back));
    EXPECT_EQ(back, k.mB);
    EXPECT_NEAR(Render(s, 10)[5], k.expect, 2) << k.mB;
  }
  // The accepted range is -10000 to 0; these two values lie just outside its ends.
  EXPECT_FALSE(s.SetVolume(1));
  EXPECT_FALSE(s.SetVolume(-10001));
}

TEST(AudioInit, DummyDriverOpensDevicesWithExactUnits) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(platform::AudioInit()) << platform::AudioInitError();
  // A repeated call succeeds as well, so callers need not track whether audio was already started.
  EXPECT_TRUE(platform::AudioInit());
  EXPECT_EQ(platform::AudioInitError(), "");
  struct Seen {
    // Atomic because the device calls Cb on a thread of its own while the test polls the count.
    std::atomic<int> calls{0};
    std::atomic<int> badLen{0};
    static void Cb(void* u, uint8_t*, int len) {
      auto* s = static_cast<Seen*>(u);
      if (len != 640) ++s->badLen;
      ++s->calls;
    }
  } seen;
  platform::AudioDevice dev;
  ASSERT_TRUE(dev.Open(false, "", Mono8k(), 640, &Seen::Cb, &seen)) << dev.LastError();
  EXPECT_EQ(dev.UnitBytes(), 640);
  dev.Start();
  vyrtest::WaitUntil([&] { return seen.calls >= 2; });
  // Closed before the counts are checked, and before `seen`, which the callback writes to, goes
  // out of scope.
  dev.Close();
  EXPECT_GE(seen.calls.load(), 2);
  EXPECT_EQ(seen.badLen.load(), 0);
  EXPECT_FALSE(dev.IsOpen());
  // 12 bits a sample is refused, and the failed Open must leave an error text.
  platform::AudioFormat bad{8000, 1, 12};
  EXPECT_FALSE(dev.Open(false, "", bad, 640, &Seen::Cb, &seen));
  EXPECT_FALSE(dev.LastError().empty());
}

TEST(PlaybackStream, SecondFormatJoinsTheOnlyDeviceThroughAConverter) {
  // The dummy driver opens one device only.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(platform::AudioInit());
  struct Count {
    std::atomic<int> units{0};
    static void Fill(void* u, uint8_t* unit, int len) {
      memset(unit, 1, len);
      ++static_cast<Count*>(u)->units;
    }
  } a, b;
  platform::PlaybackStream narrow, wide;
  ASSERT_TRUE(narrow.Open("", Mono8k(), 640, &Count::Fill, &a)) << narrow.LastError();
  // Differs from the first stream in rate and unit size, yet must share its device: one device,
  // two voices.
  ASSERT_TRUE(wide.Open("", platform::AudioFormat{16000, 1, 16}, 1000, &Count::Fill, &b)) << wide.LastError();
  EXPECT_EQ(platform::PlaybackStream::DevicesOn(""), 1);
  EXPECT_EQ(platform::PlaybackStream::VoicesOn(""), 2);
  narrow.Play();
  wide.Play();
  vyrtest::WaitUntil([&] { return a.units >= 3 && b.units >= 3; });
  EXPECT_GE(a.units.load(), 3);
  EXPECT_GE(b.units.load(), 3);
  wide.Close();
  EXPECT_EQ(platform::PlaybackStream::VoicesOn(""), 1);
  // The device lasts as long as its voices: closing `wide` left one voice, and closing the last
  // one releases the device.
  narrow.Close();
  EXPECT_EQ(platform::PlaybackStream::DevicesOn(""), 0);
}

}  // namespace
