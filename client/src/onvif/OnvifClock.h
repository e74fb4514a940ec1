#pragma once
// The camera's clock as the program sees it: how far it is from the PC's, and
// the PC's own zone in the POSIX form cameras take.
#include <cstdint>
#include <ctime>
#include <string>

class KeyValueEx;
class tt__SystemDateTime;

// The PC's zone as a POSIX TZ text with its daylight-saving rule (for example
// "CET-1CEST,M3.5.0,M10.5.0/3"): TZ when it is one, else the footer of the
// zone file TZ names (or /etc/localtime). Empty when it cannot be told: the
// camera's zone is then left as it is.
std::string PcPosixTimeZone();

// The camera's UTC time minus the PC's at now, in seconds; false when the
// reply carries no usable UTC date and time.
bool CameraClockOffset(const tt__SystemDateTime* reply, time_t now, int64_t* offsetSec);

// The UTC fields of a reply's date and time as a time_t; false when absent or
// out of range.
bool CameraUtc(const tt__SystemDateTime* reply, time_t* utc);

// The SetSystemDateAndTime parameters for a UTC time: its fields and the PC's
// zone (left out when it cannot be told, so the camera keeps its own); false
// when the time cannot be broken down.
bool SystemDateAndTimeBag(time_t utc, KeyValueEx* bag);
