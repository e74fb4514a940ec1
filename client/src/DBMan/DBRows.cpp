/*
 * Converts between 64-bit times and the local calendar integers of the tables through localtime_r
 * and mktime, so the results follow the process's time zone.
 */
#include "DBRows.h"

#include <ctime>

bool ToDateTimeColumns(int64_t t, int* date, int* time) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (localtime_r(&tt, &tm) == nullptr) {
    *date = *time = 0;
    return false;
  }
  *date = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
  *time = tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec;
  return true;
}

bool FromDateTimeColumns(int date, int time, int64_t* t) {
  *t = 0;
  // Digits are split by division: 20240307 gives 2024, 3 and 7, and time 90505 gives 9, 5 and 5.
  int year = date / 10000, month = date / 100 % 100, day = date % 100;
  int hour = time / 10000, minute = time / 100 % 100, second = time % 100;
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || time < 0 || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  time_t result = mktime(&tm);
  if (result == static_cast<time_t>(-1)) return false;
  *t = result;
  return true;
}

int PreviousDateColumn(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (localtime_r(&tt, &tm) == nullptr) return 0;
  // Noon of the day before: safe from daylight-saving shifts.
  tm.tm_mday -= 1;
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  // On the 1st the day is now 0, which mktime turns into the last day of the month before: 1 March
  // 2024 gives 20240229.
  time_t prev = mktime(&tm);
  int date = 0, clock = 0;
  ToDateTimeColumns(prev, &date, &clock);
  return date;
}
