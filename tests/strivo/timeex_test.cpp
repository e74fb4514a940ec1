/*
 * Checks the conversion between Unix seconds and the decimal date and time fields of CTimeEx,
 * arithmetic with time spans, and the parsing of compiler-style build stamps. The results depend
 * on the process time zone, so each test first creates a TimeZone object, which must outlive the
 * conversions it governs. The expected numbers hold just for the zone named in the test.
 */
#include "timeex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "debugtrace.h"

namespace {

// Sets the process time zone for one scope and puts the former one back, or removes the variable
// if there was none. It changes the environment of the whole process, so no other thread may
// convert local times meanwhile.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // The text is copied because the pointer from getenv may go stale once setenv replaces the
    // variable.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    // The C library keeps its own parsed copy of the zone, so the restored variable needs another
    // tzset.
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// 2016-03-15 09:30:05 in UTC+8 (a zone without daylight saving).
constexpr int64_t kMarch15 = 1458005405;

TEST(CTimeEx, DecimalCodingRoundTrip) {
  TimeZone tz("CST-8");
  CTimeEx t(kMarch15);
  // The date is coded as year * 10000 + month * 100 + day.
  EXPECT_EQ(t.m_nDate, 20160315);
  // The time is hour * 10000 + minute * 100 + second, so 09:30:05 becomes 93005 without a leading
  // zero.
  EXPECT_EQ(t.m_nTime, 93005);
  EXPECT_EQ(t.GetYear(), 2016);
  EXPECT_EQ(t.GetMonth(), 3);
  EXPECT_EQ(t.GetDay(), 15);
  EXPECT_EQ(t.GetHour(), 9);
  EXPECT_EQ(t.GetMinute(), 30);
  EXPECT_EQ(t.GetSecond(), 5);
  EXPECT_EQ(t.GetTime(), kMarch15);
}

TEST(CTimeEx, SummerTimeRoundTrips) {
  // Standard time forced into mktime would come back an hour off in summer.
  TimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  const int64_t july = 1468575005;  // 2016-07-15 11:30:05 CEST
  CTimeEx t(july);
  EXPECT_EQ(t.m_nDate, 20160715);
  EXPECT_EQ(t.m_nTime, 113005);
  EXPECT_EQ(t.GetTime(), july);
}

TEST(CTimeEx, FailedConversionGivesTheInvalidDate) {
  TimeZone tz("UTC0");
  // The year of this time does not fit the int in struct tm, so the calendar conversion fails.
  CTimeEx t(INT64_MAX);
  EXPECT_EQ(t.m_nDate, 19000100);
  EXPECT_EQ(t.m_nTime, 0);
}

TEST(CTimeEx, SpansAndArithmetic) {
  TimeZone tz("CST-8");
  CTimeSpanEx span(1, 2, 3, 4);
  // 86400 + 7200 + 180 + 4 = 93784.
  EXPECT_EQ(span.GetTotalSeconds(), 93784);
  CTimeEx t(kMarch15);
  CTimeEx later = t + span;
  EXPECT_EQ(later.m_nDate, 20160316);
  EXPECT_EQ(later.m_nTime, 113309);
  EXPECT_EQ((later - span).GetTime(), kMarch15);
  t += CTimeSpanEx(17, 0, 0, 0);  // across the month end
  EXPECT_EQ(t.m_nDate, 20160401);
}

TEST(CTimeEx, ParseBuildTime) {
  TimeZone tz("CST-8");
  EXPECT_EQ(CTimeEx::ParseBuildTime("Mar 15 2016", "09:30:05"), kMarch15);
  // The compiler pads a one-digit day with a blank, so two blanks must be accepted. Local midnight
  // in UTC+8 is 16:00 UTC on the day before.
  EXPECT_EQ(CTimeEx::ParseBuildTime("Jan  1 2016", "00:00:00"), 1451577600);
  EXPECT_GT(CTimeEx::ParseBuildTime(__DATE__, __TIME__), kMarch15);

  long asserts = CdtAssertCount();
  struct {
    const char* date;
    const char* time;
  } bad[] = {
      {"Foo 15 2016", "09:30:05"},
      {"anF 15 2016", "09:30:05"},  // inside the month table, not a month
      {"Ma 15 2016", "09:30:05"},
      {"March 15 2016", "09:30:05"},
      // A long word must stay inside the month field.
      {"Maaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 15 2016", "09:30:05"},
      {"Mar 15", "09:30:05"},
      {"Mar 15 2016", "09:30"},
      {nullptr, "09:30:05"},
      {"Mar 15 2016", nullptr},
  };
  for (const auto& b : bad)
    EXPECT_EQ(CTimeEx::ParseBuildTime(b.date, b.time), 0) << (b.date ? b.date : "null");
  // Each bad row must raise at least one assertion besides returning 0.
  EXPECT_GE(CdtAssertCount() - asserts, static_cast<long>(std::size(bad)));
}

}  // namespace
