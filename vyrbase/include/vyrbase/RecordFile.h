#pragma once
// Record types to texts, and the dated folders and file names of records and
// snapshots under a root folder chosen by the host.
#include <string>

#include "vyrbase/VyrBaseTypes.h"

#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
extern "C" {
// "Manual", "Sched", "Alarm", "Snap" or "Alarm" for types 0 to 4; "Sched" for
// any other value.
VYRBASE_API std::string FormatRecType(int type);
// Makes the folder root/<type folder>/<date>/<name>/<channel> (a "/" of the
// channel becomes "-"; the name and channel are made safe as one folder name
// each) and returns the path of a new file in it: "<time>-<type text>.mp4",
// for snapshots "<month day-hour'min'sec>-Snap.jpg", date and time from one
// reading of the clock in local time. The file is not created; folder
// failures are not reported (the record start then fails).
VYRBASE_API std::string FormatNewFile(std::string root, std::string name, std::string channel, int type);
}
#ifdef __clang__
#pragma clang diagnostic pop
#endif
