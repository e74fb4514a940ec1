#pragma once
// The runtime's clocks: a monotonic nanosecond clock over the 32-bit
// millisecond tick (platform::Tick32) with wrap tracking, the 32-bit
// millisecond time used for time-outs and delays, wrap-safe comparisons, and
// the wall-clock time of day. Every function may be called from any thread.
#include <cstdint>
#include <ctime>

#include "StrivoExport.h"

// Nanoseconds from the tracked tick counter; keeps rising across tick wraps.
STRIVO_API uint64_t TimeNowNs();
// TimeNowNs() / 1,000.
STRIVO_API uint64_t TimeNowUs();
// TimeNowNs() / 1,000,000 truncated to 32 bits: compare only with the
// wrap-safe functions below.
STRIVO_API uint32_t TimeNowMs();
// The raw 32-bit tick, without wrap tracking.
STRIVO_API uint32_t RawTickMs();
// Suspends the calling thread; returns 0.
STRIVO_API int SleepMs(int ms);

// TimeNowMs() at the first call, which the library makes while it loads.
STRIVO_API uint32_t StartTimeMs();
// TimeDiffMs(TimeNowMs(), StartTimeMs()).
STRIVO_API int ElapsedMs();

// TimeNowMs() + elapsed, wrapping in 32 bits; elapsed must be >= 0.
STRIVO_API uint32_t TimeAfterMs(int elapsed);
// TimeDiffMs(TimeNowMs(), earlier).
STRIVO_API int TimeSinceMs(uint32_t earlier);
// later - earlier as a signed value: positive when later is after earlier by
// less than half the wrap period.
STRIVO_API int TimeDiffMs(uint32_t later, uint32_t earlier);
STRIVO_API bool TimeIsLaterMs(uint32_t earlier, uint32_t later);
STRIVO_API bool TimeIsLaterOrEqualMs(uint32_t earlier, uint32_t later);
// Whether middle lies on the span from earlier forward to later (both
// included); the span may wrap through 0.
STRIVO_API bool TimeIsBetweenMs(uint32_t earlier, uint32_t middle, uint32_t later);

// Wall-clock time since 1970-01-01 UTC split into seconds and microseconds
// (0..999,999). Always returns 0.
STRIVO_API int CurrentTimeOfDay(long* seconds, long* microseconds);
// The UTC calendar time of CurrentTimeOfDay and its microseconds.
STRIVO_API void CurrentUtcTime(struct tm* out, long* microseconds);
// Seconds since 1970 to a UTC calendar time; returns out (null on failure).
STRIVO_API struct tm* UtcCalendar(int64_t seconds, struct tm* out);
