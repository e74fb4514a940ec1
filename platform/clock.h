#pragma once
#include <cstdint>

// The only time source of the project: a 64-bit monotonic millisecond clock.
// The 32-bit tick that the Windows-shaped code compares is the low 32 bits of
// that clock plus an offset that tests set, so wrap cases run in seconds.
namespace platform {

// Milliseconds since an arbitrary origin; never goes backwards. Any thread.
uint64_t NowMs();

// Monotonic microseconds; for latency figures and fine pacing.
uint64_t NowUs();

// Low 32 bits of NowMs() plus the test offset (wraps every ~49.7 days).
uint32_t Tick32();

// Tests: make Tick32() return `value` now (the offset is kept until reset).
void SetTick32Now(uint32_t value);
void ResetTick32Offset();

// Tests: replace the millisecond source (a fake clock); nullptr restores the
// real one. The function must be callable from any thread.
using NowMsSource = uint64_t (*)();
void SetNowMsSource(NowMsSource source);
// Tests whose fake clock jumps: a wait for a time on this clock sleeps on the
// real one and would miss a jump, so such waits then wake at least every `ms`
// to look (0, the default: they sleep until their time). Any thread.
void SetClockJumpLookMs(int ms);
int ClockJumpLookMs();

// Wall clock, for dates: milliseconds since 1970-01-01 UTC.
int64_t WallClockMs();
// Tests: replace the wall clock (one that steps, or one that moves with a
// fake NowMs); nullptr restores the real one. Callable from any thread.
using WallClockMsSource = int64_t (*)();
void SetWallClockMsSource(WallClockMsSource source);

}  // namespace platform
