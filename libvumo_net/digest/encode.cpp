// Base64 (RFC 4648, no line breaks) and the HTTP date.
#include <string.h>
#include <time.h>
#include <stdio.h>

#include "platform/base64.h"
#include "platform/clock.h"
#include "vumo_digest.h"

namespace {

// English names whatever the process locale says.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr size_t kDateSize = 64;

}  // namespace

extern "C" {

// The library's exported name (vumooqtvideo.h); the encoder is platform's.
VUMO_EXPORT int base64Encode(const unsigned char* in, int len, char* out) {
  if (in == nullptr || out == nullptr || len <= 0) return 0;
  return static_cast<int>(platform::Base64EncodeTo(in, static_cast<size_t>(len), out));
}

void vumo_http_date(int64_t when, char* buf, size_t size) {
  if (buf == nullptr || size == 0) return;
  memset(buf, 0, size);
  time_t t = static_cast<time_t>(when);
  tm utc{};
  if (gmtime_r(&t, &utc) == nullptr) return;
  snprintf(buf, size, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7], utc.tm_mday,
           kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

VUMO_EXPORT void getDateYYMMDD(char* buf) {
  vumo_http_date(platform::WallClockMs() / 1000, buf, kDateSize);
}

}  // extern "C"
