#pragma once
// A fake millisecond clock behind platform::Tick32 for the tests of the ARQ
// core and the session: time moves only when the test says so.
#include <cstdint>

#include "platform/clock.h"
#include "support/step_clock.h"

class FakeTick {
 public:
  // Tick32() starts at `start` (wrap cases begin just before 0xFFFFFFFF).
  explicit FakeTick(uint32_t start = 1000) { platform::SetTick32Now(start); }
  FakeTick(const FakeTick&) = delete;
  FakeTick& operator=(const FakeTick&) = delete;

  void Advance(uint32_t ms) { clock_.Advance(ms); }
  uint32_t Tick() const { return platform::Tick32(); }

 private:
  steptest::ManualClock clock_;
};
