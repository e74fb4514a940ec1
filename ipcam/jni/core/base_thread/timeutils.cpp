/*
 * Reads of the wrapping 32-bit tick are turned into a 64-bit nanosecond clock, from which the
 * microsecond and 32-bit millisecond times are derived by division. The shared state is one atomic
 * word that each TimeNowNs call updates, so a wrap is noticed only if the clock is read near both
 * sides of it. Time-outs use the 32-bit value with signed differences. The calendar functions go
 * by the wall clock instead and share nothing with the tick.
 */
#include "timeutils.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "linuxsignal.h"
#include "platform/clock.h"

namespace {

// Wrap count in the high 32 bits, last tick read in the low 32 bits: one
// atomic word, so a reader never pairs a new tick with a stale wrap count.
std::atomic<uint64_t> g_tickState{0};

constexpr uint32_t kWrapHighMark = 0xF0000000u;
constexpr uint32_t kWrapLowMark = 0x0FFFFFFFu;

// Both bands must match, so a tick slightly behind the stored one, read by a slower thread, is no
// wrap: 0xFFFFFFF0 then 5 counts, 1000 then 999 does not.
bool IsTickWrap(uint32_t previous, uint32_t tick) {
  return tick < previous && previous > kWrapHighMark && tick < kWrapLowMark;
}

// Fixed while the library loads.
const uint32_t g_startAtLoad = StartTimeMs();

}  // namespace

uint64_t TimeNowNs() {
  const uint32_t tick = platform::Tick32();
  uint64_t state = g_tickState.load(std::memory_order_acquire);
  uint64_t wraps;
  for (;;) {
    wraps = state >> 32;
    if (IsTickWrap(static_cast<uint32_t>(state), tick)) ++wraps;
    const uint64_t next = (wraps << 32) | tick;
    // A failed exchange reloads state, so the wrap test runs again on what the other thread
    // stored; two threads crossing the same wrap thus add it once.
    if (g_tickState.compare_exchange_weak(state, next, std::memory_order_acq_rel)) break;
  }
  return ((wraps << 32) + tick) * 1000000ull;
}

uint64_t TimeNowUs() { return TimeNowNs() / 1000u; }

uint32_t TimeNowMs() { return static_cast<uint32_t>(TimeNowNs() / 1000000u); }

uint32_t RawTickMs() { return platform::Tick32(); }

int SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}

uint32_t StartTimeMs() {
  static const uint32_t start = TimeNowMs();
  return start;
}

int ElapsedMs() { return TimeDiffMs(TimeNowMs(), StartTimeMs()); }

uint32_t TimeAfterMs(int elapsed) {
  RT_DCHECK(elapsed >= 0);
  return TimeNowMs() + static_cast<uint32_t>(elapsed);
}

int TimeSinceMs(uint32_t earlier) { return TimeDiffMs(TimeNowMs(), earlier); }

// Unsigned subtraction wraps first, so later 5 and earlier 0xFFFFFFFB give 10.
int TimeDiffMs(uint32_t later, uint32_t earlier) { return static_cast<int32_t>(later - earlier); }

bool TimeIsLaterMs(uint32_t earlier, uint32_t later) { return TimeDiffMs(later, earlier) > 0; }

bool TimeIsLaterOrEqualMs(uint32_t earlier, uint32_t later) { return TimeDiffMs(later, earlier) >= 0; }

bool TimeIsBetweenMs(uint32_t earlier, uint32_t middle, uint32_t later) {
  if (earlier <= later) return earlier <= middle && middle <= later;
  // The span runs through 0 here, so only the gap between later and earlier is outside: from
  // 0xFFFFFFF0 to 0x10, 5 is inside and 0x80 is not.
  return !(later < middle && middle < earlier);
}

int CurrentTimeOfDay(long* seconds, long* microseconds) {
  const int64_t us = platform::WallClockMs() * 1000;
  if (seconds) *seconds = static_cast<long>(us / 1000000);
  if (microseconds) *microseconds = static_cast<long>(us % 1000000);
  return 0;
}

void CurrentUtcTime(struct tm* out, long* microseconds) {
  long seconds = 0;
  long us = 0;
  if (CurrentTimeOfDay(&seconds, &us) != 0) seconds = us = 0;
  UtcCalendar(static_cast<int64_t>(seconds), out);
  if (microseconds) *microseconds = us;
}

struct tm* UtcCalendar(int64_t seconds, struct tm* out) {
  if (!out) return nullptr;
  const time_t t = static_cast<time_t>(seconds);
  return gmtime_r(&t, out);
}
