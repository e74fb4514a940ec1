#pragma once
// Sets TZ for one test and puts the old zone back.
#include <cstdlib>
#include <ctime>
#include <string>

class ScopedTz {
 public:
  explicit ScopedTz(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

  // The instant of a local date and time (daylight saving decided by the zone).
  static time_t Local(int y, int mo, int d, int h, int mi, int s) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return mktime(&tm);
  }

 private:
  bool had_ = false;
  std::string old_;
};

inline constexpr const char* kTestZones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"};
