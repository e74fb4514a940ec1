#pragma once
// Fake clocks behind platform::NowMs (and so Tick32 and every wait on the
// program's clock), installed while the object lives; one at a time.
//
// ManualClock: time moves only when the test moves it (or by a fixed step at
// each reading).
//
// StepClock: for a player under test; moves only when the test moves it, and
// (capped) never ahead of the clock beneath it (the real one unless told):
// however slowly a loaded machine decodes, no time passes on it meanwhile, so
// the pacing never finds the player late and skips pictures. Capped, going
// back to the clock beneath is never a step backwards; uncapped, it is the
// test's clock alone, to judge a pace on, and going back may step backwards
// (for a player that is done by then).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

#include "platform/clock.h"
#include "support/wait.h"

namespace steptest {

class ManualClock {
 public:
  // Starts at startMs; each reading adds stepPerReadMs after it (0: none).
  explicit ManualClock(uint64_t startMs = 1000000, uint64_t stepPerReadMs = 0) {
    now_.store(startMs);
    step_.store(stepPerReadMs);
    platform::SetNowMsSource(&Read);
  }
  ~ManualClock() {
    platform::SetNowMsSource(nullptr);
    platform::ResetTick32Offset();
  }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void Advance(uint64_t ms) { now_ += ms; }
  void Set(uint64_t ms) { now_.store(ms); }
  void SetStepPerRead(uint64_t ms) { step_.store(ms); }
  // The time without moving it.
  uint64_t Peek() const { return now_.load(); }

 private:
  static uint64_t Read() { return now_.fetch_add(step_.load()) + step_.load(); }

  static inline std::atomic<uint64_t> now_{0};
  static inline std::atomic<uint64_t> step_{0};
};

class StepClock {
 public:
  // `under` is the source installed now (nullptr: the real clock); it is
  // installed again when this clock goes.
  explicit StepClock(platform::NowMsSource under = nullptr, bool capped = true)
      : lookMs_(platform::ClockJumpLookMs()) {
    under_.store(under);
    capped_.store(capped);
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
  static uint64_t Now() { return capped_.load() ? std::min(now_.load(), Under()) : now_.load(); }

  const int lookMs_;
  static inline std::atomic<uint64_t> now_{0};
  static inline std::atomic<platform::NowMsSource> under_{nullptr};
  static inline std::atomic<bool> capped_{true};
};

// Plays an opened player to its end, the clock one timer period further each
// time the player is through with a pass of its play timer. `passes` counts
// the passes ended, `done` says the end was reported. False when the player
// would not play or the end did not come.
template <class Player, class Passes, class Done>
bool PlayToTheEnd(Player& player, const Passes& passes, const Done& done, platform::NowMsSource under = nullptr,
                  bool capped = true) {
  StepClock clock(under, capped);
  if (player.Play() != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::minutes(2));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    const int from = passes();
    clock.Advance(10);
    const auto step = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::seconds(10));
    while (passes() <= from && !done() && std::chrono::steady_clock::now() < step)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace steptest
