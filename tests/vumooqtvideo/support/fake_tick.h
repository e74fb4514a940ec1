#pragma once
// A fake millisecond clock behind platform::Tick32 for the tests of the ARQ
// core and the session: time moves only when the test says so.
#include <atomic>
#include <cstdint>

#include "platform/clock.h"

class FakeTick {
 public:
  // Tick32() starts at `start` (wrap cases begin just before 0xFFFFFFFF).
  explicit FakeTick(uint32_t start = 1000) {
    now_.store(1'000'000);
    platform::SetNowMsSource(&FakeTick::Now);
    platform::SetTick32Now(start);
  }
  ~FakeTick() {
    platform::SetNowMsSource(nullptr);
    platform::ResetTick32Offset();
  }
  FakeTick(const FakeTick&) = delete;
  FakeTick& operator=(const FakeTick&) = delete;

  void Advance(uint32_t ms) { now_.fetch_add(ms); }
  uint32_t Tick() const { return platform::Tick32(); }

 private:
  static uint64_t Now() { return now_.load(); }
  static inline std::atomic<uint64_t> now_{0};
};
