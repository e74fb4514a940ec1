#pragma once
// The daily error log: "<folder>/<y>-<m>-<d>_Log.txt", one line per failure,
// "<y>-<m>-<d> <h>:<m>:<s>__<function>__<text>\n" in local time. Texts pass
// through platform::MaskSecrets before they are written. Callers hold
// ApiMutex().
#include <cstddef>
#include <ctime>
#include <string>

namespace vumocms {

inline constexpr size_t kLogPathMax = 127;
inline constexpr size_t kLogLineMax = 255;

// "2019-4-3_Log.txt" for 3 April 2019.
std::string FormatLogFileName(const std::tm& date);
// The line for a local time, at most kLogLineMax characters with its "\n".
std::string FormatLogLine(const std::tm& local, const char* function, const char* text);

// on: opens today's file in folder ("ab+") and turns collection on; 0, or 201
// (collection left as it was) when the path is longer than kLogPathMax or the
// file cannot be opened. off: turns collection off and closes the file.
int OpenDailyLog(const char* folder, bool on);
// Appends a line when collection is on; otherwise nothing.
void WriteErrorLog(const char* function, const char* text);
// Closes the file and turns collection off.
void CloseDailyLog();

}  // namespace vumocms
