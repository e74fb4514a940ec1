#pragma once
// Calendar helpers of the record searches: local time of the computer,
// converted back with the library deciding daylight saving itself.
#include <cstdint>
#include <ctime>

#include "cardrecords.h"

namespace playback {

// Local calendar fields of t; false when t cannot be converted.
bool LocalFields(int64_t t, struct tm* out);
// Seconds of local calendar fields (tm_isdst is set to -1 first); false when
// mktime refuses them.
bool LocalSeconds(struct tm fields, int64_t* out);
// Local calendar fields of t as a record time; false (out untouched) when t
// cannot be converted.
bool LocalRecordTime(int64_t t, RecordTime* out);
// Seconds of a record time's local date and time (its weekday is not read);
// false when mktime refuses them.
bool RecordTimeSeconds(const RecordTime& r, int64_t* out);
// 23:59:59 local time of the date of the low 32 bits of t (signed), as 32 bits;
// 0 when the date cannot be converted.
int32_t EndOfDay(int64_t t);
// "%04d-%02d-%02d %02d:%02d:%02d" of t when full, else its date and 23:59:59;
// empty when t cannot be converted.
void FormatSearchTime(int32_t t, bool full, char* out, size_t size);

}  // namespace playback
