/*
 * Appends one timestamped line per abnormal disconnection to a process-wide log file. Write
 * formats the time, then takes the lock under which OpenLocked returns the shared handle, opening
 * it if needed.
 */
#include "abnormallog.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "fileex.h"
#include "platform/appdir.h"
#include "platform/path.h"

namespace {

std::mutex g_lock;          // serialises the opening and each line
FILE* g_file = nullptr;     // guarded by g_lock; never closed outside tests

// Call with g_lock held. A failed fopen leaves g_file null, which is what makes the next call try
// again.
FILE* OpenLocked() {
  if (g_file != nullptr) return g_file;
  std::string path = platform::JoinPath(platform::ProgramFolder(), CAbnormalLog::kFileName);
  CFileEx::CreateFolderForFile(path.c_str());
  g_file = std::fopen(path.c_str(), "a");
  return g_file;
}

}  // namespace

int CAbnormalLog::Write(const char* address, uint32_t tickNow, uint32_t tickLast) {
  // Taken before the lock, so lines of competing threads may stand slightly out of time order.
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

  std::lock_guard<std::mutex> guard(g_lock);
  FILE* file = OpenLocked();
  if (file == nullptr) return -1;
  std::fprintf(file, "[%s] %s abnormal disconncetion, tickNow = %u, tickLast = %u\n", stamp,
               address != nullptr ? address : "", tickNow, tickLast);
  std::fflush(file);
  return 0;
}

void CAbnormalLog::CloseForTest() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_file != nullptr) std::fclose(g_file);
  g_file = nullptr;
}
