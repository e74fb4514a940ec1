#pragma once
// The wall clock of record names and record reports, in seconds since 1970;
// tests put it at chosen times (with TZ for the local time).
#include <ctime>

namespace vyrbase {

using NowSecondsSource = time_t (*)();

time_t NowSeconds();
// nullptr restores the real clock. Not for use while other threads read it.
void SetNowSecondsSource(NowSecondsSource source);

}  // namespace vyrbase
