#pragma once
// Local date-and-time values held as decimal-coded integers, a seconds span,
// and a parser for the compiler's build date and time texts. Conversions use
// the C library in local time (localtime_r / mktime, daylight saving left to
// the C library). No shared state: any thread.
#include <cstdint>

#include "StrivoExport.h"

class STRIVO_API CTimeSpanEx {
 public:
  CTimeSpanEx(int days, int hours, int minutes, int seconds)
      : m_nSeconds(days * 86400 + hours * 3600 + minutes * 60 + seconds) {}
  int GetTotalSeconds() const { return m_nSeconds; }

  int m_nSeconds;
};

class STRIVO_API CTimeEx {
 public:
  static constexpr int kInvalidDate = 19000100;  // what a failed conversion leaves

  explicit CTimeEx(int64_t t = 0) { SetTime(t); }

  // Local time of t (seconds since 1970); a value the C library cannot convert
  // leaves date 19000100 and time 0.
  void SetTime(int64_t t);
  // Seconds since 1970 of the held local date and time; 0 when it has none.
  int64_t GetTime() const;

  int GetYear() const { return m_nDate / 10000; }
  int GetMonth() const { return m_nDate % 10000 / 100; }
  int GetDay() const { return m_nDate % 100; }
  int GetHour() const { return m_nTime / 10000; }
  int GetMinute() const { return m_nTime % 10000 / 100; }
  int GetSecond() const { return m_nTime % 100; }

  CTimeEx operator+(const CTimeSpanEx& span) const { return CTimeEx(GetTime() + span.m_nSeconds); }
  CTimeEx operator-(const CTimeSpanEx& span) const { return CTimeEx(GetTime() - span.m_nSeconds); }
  CTimeEx& operator+=(const CTimeSpanEx& span) {
    SetTime(GetTime() + span.m_nSeconds);
    return *this;
  }

  // Traces "desc[%s],date=%d,time=%d" at level 5.
  void Dump(const char* desc) const;

  // Seconds since 1970 of a build date ("Mar 15 2016") and time ("09:30:05")
  // in local time; 0 for a null or malformed text or an unknown month.
  static int64_t ParseBuildTime(const char* date, const char* time);

  // Self-check: traces now plus five days; returns -1.
  static int Test();

  int m_nDate;  // year * 10000 + month * 100 + day
  int m_nTime;  // hour * 10000 + minute * 100 + second
};
