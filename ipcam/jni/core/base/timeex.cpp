/*
 * Converts between seconds since 1970 and local calendar digits packed into two integers, and
 * turns build stamps into seconds. SetTime packs and GetTime unpacks; the span operators go
 * through both, so they shift elapsed seconds rather than calendar fields. ParseBuildTime stands
 * apart and touches no object.
 */
#include "timeex.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "debugtrace.h"
#include "platform/clock.h"

void CTimeEx::SetTime(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  tm local{};
  // The decimal date must fit its 32-bit field.
  if (localtime_r(&tt, &local) == nullptr || local.tm_year < 0 || local.tm_year + 1900 > 214748) {
    m_nDate = kInvalidDate;
    m_nTime = 0;
    return;
  }
  // 15 March 2016, 09:30:05 becomes 20160315 and 93005; the lost leading zero is harmless because
  // the getters divide.
  m_nDate = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  m_nTime = local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
}

int64_t CTimeEx::GetTime() const {
  CDT_ASSERT(GetYear() >= 1900);
  CDT_ASSERT(GetMonth() >= 1);
  tm local{};
  local.tm_year = GetYear() - 1900;
  local.tm_mon = GetMonth() - 1;
  local.tm_mday = GetDay();
  local.tm_hour = GetHour();
  local.tm_min = GetMinute();
  local.tm_sec = GetSecond();
  // Left to the C library: forcing standard time would put every summer value
  // an hour off and break the SetTime/GetTime round trip.
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  if (t == static_cast<time_t>(-1)) {
    CDT_TRACE(3)("mktime catch");
    return 0;
  }
  return static_cast<int64_t>(t);
}

void CTimeEx::Dump(const char* desc) const {
  CDT_TRACE(5)("desc[%s],date=%d,time=%d", desc ? desc : "", m_nDate, m_nTime);
}

int64_t CTimeEx::ParseBuildTime(const char* date, const char* time) {
  CDT_ASSERT(date && time);
  if (!date || !time) return 0;
  char month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The width keeps the month word inside its four bytes whatever the text.
  if (std::sscanf(date, "%3s %d %d", month, &day, &year) != 3 ||
      std::sscanf(time, "%2d:%2d:%2d", &hour, &minute, &second) != 3) {
    CDT_ASSERT(!"malformed build time");
    return 0;
  }
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* at = std::strlen(month) == 3 ? std::strstr(kMonths, month) : nullptr;
  // "Mar" is found at offset 6, giving month 6 / 3 = 2, counted from zero. The remainder test
  // rejects matches across two names, such as "anF" at offset 1, and the length test rejects
  // fragments such as "J".
  if (!at || (at - kMonths) % 3 != 0) {
    CDT_ASSERT(!"unknown month in build date");
    return 0;
  }
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = static_cast<int>((at - kMonths) / 3);
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  return t == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

int CTimeEx::Test() {
  CTimeEx ti(platform::WallClockMs() / 1000);
  ti += CTimeSpanEx(5, 0, 0, 0);
  ti.Dump("ti");
  return -1;
}
