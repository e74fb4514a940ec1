/*
 * Converts between broken-down local time and the time line's 100-nanosecond count with integer
 * calendar arithmetic. ToScale and FromScale are inverses down to whole seconds and keep no state,
 * while Local and ToTimeT are the only places that consult the system's time zone.
 */
#include "TimeLineTime.h"

namespace timeline {
namespace {

// Days from 1601-01-01 to y-m-d of the proleptic Gregorian calendar.
int64_t DaysFrom1601(int y, int m, int d) {
  // Years start in March here, so the leap day falls last: 1601-01-01 becomes year 1600, day 306,
  // and 4 * 146097 + 306 - 584694 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 584694;  // 584694: 1601-01-01 counted from 0000-03-01
}

}  // namespace

LocalTime Local(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

time_t ToTimeT(const LocalTime& lt) {
  struct tm tm {};
  tm.tm_year = lt.year - 1900;
  tm.tm_mon = lt.month - 1;
  tm.tm_mday = lt.day;
  tm.tm_hour = lt.hour;
  tm.tm_min = lt.minute;
  tm.tm_sec = lt.second;
  // Negative lets mktime decide whether daylight saving applies, since LocalTime carries no such
  // flag.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

uint64_t ToScale(const LocalTime& lt) {
  const int64_t days = DaysFrom1601(lt.year, lt.month, lt.day);
  const int64_t seconds = days * 86400 + lt.hour * 3600 + lt.minute * 60 + lt.second;
  // Times before 1601 clamp to 0, as the unsigned scale cannot hold them.
  return seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * kSecond;
}

LocalTime FromScale(uint64_t v) {
  const int64_t seconds = static_cast<int64_t>(v / kSecond);
  int64_t z = seconds / 86400 + 584694;  // days since 0000-03-01
  const int64_t rest = seconds % 86400;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  LocalTime lt;
  lt.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  lt.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the previous March-based year, so the month must be set first.
  lt.year = static_cast<int>(yoe + era * 400 + (lt.month <= 2));
  lt.hour = static_cast<int>(rest / 3600);
  lt.minute = static_cast<int>(rest / 60 % 60);
  lt.second = static_cast<int>(rest % 60);
  return lt;
}

}  // namespace timeline
