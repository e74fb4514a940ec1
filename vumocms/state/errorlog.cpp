/*
 * Writes failure lines to a dated text file through the FILE handle kept in CmsState. OpenDailyLog
 * sets the handle and the switch together and CloseDailyLog clears both; WriteErrorLog drops its
 * line unless both are set and the local time can be read. The date in the name is taken at
 * opening, so a log left on past midnight continues in the same file.
 */
#include "errorlog.h"

#include <cstdio>

#include "cmsstate.h"
#include "platform/secrets.h"

namespace vumocms {
namespace {

bool LocalNow(std::tm* out) {
  const std::time_t now = std::time(nullptr);
  return localtime_r(&now, out) != nullptr;
}

}  // namespace

std::string FormatLogFileName(const std::tm& date) {
  char name[64];
  // tm counts years from 1900 and months from 0: tm_year 119 and tm_mon 3 print as 2019-4.
  std::snprintf(name, sizeof name, "%d-%d-%d_Log.txt", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
  return name;
}

std::string FormatLogLine(const std::tm& local, const char* function, const char* text) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%d-%d-%d %d:%d:%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  // Masking comes before the cut, so MaskSecrets sees the whole text.
  std::string line = std::string(stamp) + "__" + (function ? function : "") + "__" +
                     platform::MaskSecrets(text ? text : "");
  // 254 characters are kept, so the newline brings the line to 255 at most and is never cut off.
  if (line.size() > kLogLineMax - 1) line.resize(kLogLineMax - 1);
  line += '\n';
  return line;
}

int OpenDailyLog(const char* folder, bool on) {
  CmsState& s = State();
  if (!on) {
    // Closing at once: a file left open after "off" would only leak.
    CloseDailyLog();
    return 0;
  }
  std::tm today{};
  FILE* file = nullptr;
  if (folder != nullptr && LocalNow(&today)) {
    const std::string path = std::string(folder) + "/" + FormatLogFileName(today);
    if (path.size() <= kLogPathMax) file = std::fopen(path.c_str(), "ab+");
  }
  if (file == nullptr) {
    std::printf("The file can not be opened.\n");
    std::fflush(stdout);
    return 201;
  }
  // The old file is closed only once the new one is open, so a failed call leaves running
  // collection untouched.
  if (s.logFile != nullptr) std::fclose(s.logFile);
  s.logFile = file;
  s.logCollectionOn = true;
  return 0;
}

void WriteErrorLog(const char* function, const char* text) {
  CmsState& s = State();
  std::tm local{};
  if (!s.logCollectionOn || s.logFile == nullptr || !LocalNow(&local)) return;
  const std::string line = FormatLogLine(local, function, text);
  std::fwrite(line.data(), 1, line.size(), s.logFile);
}

void CloseDailyLog() {
  CmsState& s = State();
  if (s.logFile != nullptr) std::fclose(s.logFile);
  s.logFile = nullptr;
  s.logCollectionOn = false;
}

}  // namespace vumocms
