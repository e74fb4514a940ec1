/*
 * Converts between seconds and local calendar fields. The conversions go through LocalFields one
 * way and LocalSeconds the other, so failures and daylight saving are handled in one place each;
 * results depend on the time zone of the process.
 */
#include "playbacktime.h"

#include <cstdio>

namespace playback {

bool LocalFields(int64_t t, struct tm* out) {
  const time_t value = static_cast<time_t>(t);
  return localtime_r(&value, out) != nullptr;
}

bool LocalSeconds(struct tm fields, int64_t* out) {
  // The copy passed by value is changed here and by mktime, which also carries fields out of
  // range; the caller's stays as it was.
  fields.tm_isdst = -1;
  const time_t t = mktime(&fields);
  // -1 is also 23:59:59 UTC of 1969-12-31; no recording carries that time.
  if (t == static_cast<time_t>(-1)) return false;
  *out = static_cast<int64_t>(t);
  return true;
}

bool LocalRecordTime(int64_t t, RecordTime* out) {
  struct tm f;
  if (!LocalFields(t, &f)) return false;
  // struct tm counts years from 1900, months and weekdays from 0; a record time holds the full
  // year and counts both from 1, so Sunday is 1.
  out->year = f.tm_year + 1900;
  out->month = f.tm_mon + 1;
  out->day = f.tm_mday;
  out->dayOfWeek = f.tm_wday + 1;
  out->hour = f.tm_hour;
  out->minute = f.tm_min;
  out->second = f.tm_sec;
  return true;
}

bool RecordTimeSeconds(const RecordTime& r, int64_t* out) {
  struct tm f {};
  f.tm_year = r.year - 1900;
  f.tm_mon = r.month - 1;
  f.tm_mday = r.day;
  f.tm_hour = r.hour;
  f.tm_min = r.minute;
  f.tm_sec = r.second;
  return LocalSeconds(f, out);
}

int32_t EndOfDay(int64_t t) {
  struct tm day;
  // Keeps the low 32 bits and reads them as signed: 4294967301 is taken as 5.
  if (!LocalFields(static_cast<int32_t>(static_cast<uint32_t>(t)), &day)) return 0;
  day.tm_hour = 23;
  day.tm_min = 59;
  day.tm_sec = 59;
  int64_t end = 0;
  // The library decides daylight saving: a fixed "no DST" would move the
  // result an hour into the next day under summer time.
  if (!LocalSeconds(day, &end)) return 0;
  return static_cast<int32_t>(end);
}

void FormatSearchTime(int32_t t, bool full, char* out, size_t size) {
  struct tm f;
  // Without room for even the terminator nothing may be written.
  if (size == 0) return;
  out[0] = '\0';
  if (!LocalFields(t, &f)) return;
  if (full) {
    snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
             f.tm_min, f.tm_sec);
  } else {
    snprintf(out, size, "%04d-%02d-%02d 23:59:59", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday);
  }
}

}  // namespace playback
