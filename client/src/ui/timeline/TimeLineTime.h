#pragma once
// The time line's clock: 100-nanosecond units since 1601-01-01 00:00 of local
// wall-clock time (never converted to or from UTC, so every day is 24 hours
// long). Outside the time line times are seconds since 1970 (time_t) with
// local broken-down time.
#include <cstdint>
#include <ctime>

namespace timeline {

inline constexpr uint64_t kSecond = 10'000'000ull;
inline constexpr uint64_t kDay = 86'400ull * kSecond;

struct LocalTime {
  int year = 1601, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Local broken-down time of t.
LocalTime Local(time_t t);
// Local broken-down time to time_t (mktime, daylight saving as the system says).
time_t ToTimeT(const LocalTime& lt);

uint64_t ToScale(const LocalTime& lt);
LocalTime FromScale(uint64_t v);
inline uint64_t ToScale(time_t t) { return ToScale(Local(t)); }
inline time_t ScaleToTimeT(uint64_t v) { return ToTimeT(FromScale(v)); }

}  // namespace timeline
