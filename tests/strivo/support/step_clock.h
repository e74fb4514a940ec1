#pragma once
// A clock for a player under test that moves only when the test moves it, and
// never ahead of the clock beneath it (the real one unless told): however
// slowly a loaded machine decodes, no time passes on it meanwhile, so the
// pacing never finds the player late and skips pictures. Going back to the
// clock beneath is never a step backwards.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

#include "platform/clock.h"

namespace steptest {

class StepClock {
 public:
  // `under` is the source installed now (nullptr: the real clock); it is
  // installed again when this clock goes.
  explicit StepClock(platform::NowMsSource under = nullptr) : lookMs_(platform::ClockJumpLookMs()) {
    under_.store(under);
    now_.store(Under());
    // Waits for a time on this clock sleep on the real one: let them look often.
    platform::SetClockJumpLookMs(1);
    platform::SetNowMsSource(&Now);
  }
  ~StepClock() {
    platform::SetNowMsSource(under_.load());
    platform::SetClockJumpLookMs(lookMs_);
  }
  StepClock(const StepClock&) = delete;
  StepClock& operator=(const StepClock&) = delete;

  void Advance(uint64_t ms) { now_ += ms; }

 private:
  static uint64_t Under() {
    if (platform::NowMsSource under = under_.load()) return under();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000ull + static_cast<uint64_t>(ts.tv_nsec) / 1000000ull;
  }
  static uint64_t Now() { return std::min(now_.load(), Under()); }

  const int lookMs_;
  static inline std::atomic<uint64_t> now_{0};
  static inline std::atomic<platform::NowMsSource> under_{nullptr};
};

// Plays an opened player to its end, the clock one timer period further each
// time the player is through with a pass of its play timer. `passes` counts
// the passes ended, `done` says the end was reported. False when the player
// would not play or the end did not come.
template <class Player, class Passes, class Done>
bool PlayToTheEnd(Player& player, const Passes& passes, const Done& done,
                  platform::NowMsSource under = nullptr) {
  StepClock clock(under);
  if (player.Play() != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    const int from = passes();
    clock.Advance(10);
    const auto step = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (passes() <= from && !done() && std::chrono::steady_clock::now() < step)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace steptest
