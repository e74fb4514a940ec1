/*
 * Converts between a camera's date and time fields and time_t, and works out the PC's zone as a
 * POSIX text. CameraClockOffset builds on CameraUtc to compare the clocks; SystemDateAndTimeBag
 * goes the other way and adds the zone from PcPosixTimeZone. The zone comes from TZ itself or from
 * the last line of a zone file.
 */
#include "OnvifClock.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "KeyValueEx.h"
#include "soapStub.h"

namespace {

// Bounds the read to 1 MiB, whatever file TZ names.
constexpr size_t kMaxZoneFile = 1 << 20;

// A POSIX zone text: a name of letters (or <...>) right followed by its
// offset; a zone file's name ("Europe/Berlin", "UTC") is none.
bool LooksPosix(const std::string& tz) {
  size_t at = 0;
  if (!tz.empty() && tz[0] == '<') {
    at = tz.find('>');
    if (at == std::string::npos) return false;
    ++at;
  } else {
    while (at < tz.size() && std::isalpha(static_cast<unsigned char>(tz[at]))) ++at;
    if (at < 3) return false;
  }
  // "CET-1CEST" stops at '-' and passes; "Europe/Berlin" stops at '/' and "UTC" at its end, so
  // both fail.
  return at < tz.size() && (std::isdigit(static_cast<unsigned char>(tz[at])) || tz[at] == '+' || tz[at] == '-');
}

// The POSIX text at the end of a version 2 or later TZif file.
std::string ZoneFileFooter(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::string data;
  data.reserve(4096);
  std::istreambuf_iterator<char> it(in), end;
  for (; it != end && data.size() < kMaxZoneFile; ++it) data.push_back(*it);
  // Six bytes are the least that hold the magic, the version at index 4 and a final newline.
  // Version 1 files have no footer.
  if (data.size() < 6 || data.compare(0, 4, "TZif") != 0 || data[4] < '2' || data.back() != '\n') return "";
  // The search starts before the final newline to find the one that opens the footer. With 50
  // bytes and start 40, the footer is the 8 bytes from 41 to 48.
  const size_t start = data.rfind('\n', data.size() - 2);
  if (start == std::string::npos) return "";
  const std::string footer = data.substr(start + 1, data.size() - start - 2);
  return LooksPosix(footer) ? footer : "";
}

}  // namespace

std::string PcPosixTimeZone() {
  const char* env = std::getenv("TZ");
  if (!env) return ZoneFileFooter("/etc/localtime");
  std::string tz = env;
  if (tz.empty()) return "UTC0";
  if (LooksPosix(tz)) return tz;
  // A leading colon marks a file name: ":Europe/Berlin" reads /usr/share/zoneinfo/Europe/Berlin.
  if (tz[0] == ':') tz.erase(0, 1);
  if (tz.empty()) return ZoneFileFooter("/etc/localtime");
  return ZoneFileFooter(tz[0] == '/' ? tz : "/usr/share/zoneinfo/" + tz);
}

bool CameraUtc(const tt__SystemDateTime* reply, time_t* utc) {
  if (!reply || !reply->UTCDateTime || !reply->UTCDateTime->Date || !reply->UTCDateTime->Time) return false;
  const tt__Date* d = reply->UTCDateTime->Date;
  const tt__Time* t = reply->UTCDateTime->Time;
  // Second 60 allows for a leap second; timegm carries it into the next minute.
  if (d->Year < 1970 || d->Month < 1 || d->Month > 12 || d->Day < 1 || d->Day > 31 || t->Hour < 0 || t->Hour > 23 ||
      t->Minute < 0 || t->Minute > 59 || t->Second < 0 || t->Second > 60)
    return false;
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  tm.tm_year = d->Year - 1900;
  tm.tm_mon = d->Month - 1;
  tm.tm_mday = d->Day;
  tm.tm_hour = t->Hour;
  tm.tm_min = t->Minute;
  tm.tm_sec = t->Second;
  const time_t v = timegm(&tm);
  // Years before 1970 were refused above, so -1 can only mean failure here, not the second before
  // the epoch.
  if (v == static_cast<time_t>(-1)) return false;
  *utc = v;
  return true;
}

// Positive when the camera is ahead: 12:00:30 there against 12:00:00 here gives 30.
bool CameraClockOffset(const tt__SystemDateTime* reply, time_t now, int64_t* offsetSec) {
  time_t utc = 0;
  if (!CameraUtc(reply, &utc)) return false;
  *offsetSec = static_cast<int64_t>(utc) - static_cast<int64_t>(now);
  return true;
}

bool SystemDateAndTimeBag(time_t utc, KeyValueEx* bag) {
  struct tm tm {};
  // Checked before the first SetInt, so a failure leaves the bag untouched.
  if (!gmtime_r(&utc, &tm)) return false;
  bag->SetInt("Year", tm.tm_year + 1900);
  bag->SetInt("Month", tm.tm_mon + 1);
  bag->SetInt("Day", tm.tm_mday);
  bag->SetInt("Hour", tm.tm_hour);
  bag->SetInt("Minute", tm.tm_min);
  bag->SetInt("Second", tm.tm_sec);
  const std::string zone = PcPosixTimeZone();
  if (!zone.empty()) bag->SetString("TimeZone", zone);
  return true;
}
