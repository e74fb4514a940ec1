#pragma once
// Whether a thread of this process is blocked in the kernel right now: lets a
// test wait until a worker is really inside its blocking call before it pokes
// it, instead of sleeping and hoping.
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vyrtest {

// True when the thread (a kernel id, as gettid gives) is asleep: state S in
// its /proc stat line. False for a running or unknown thread.
inline bool ThreadAsleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t name = line.rfind(')');  // the name may hold blanks and parentheses
  return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

// True once the thread has ended and left this process: whatever it would
// have done, it can do no more.
inline bool ThreadGone(pid_t tid) {
  std::error_code ec;
  return !std::filesystem::exists("/proc/self/task/" + std::to_string(tid), ec) && !ec;
}

}  // namespace vyrtest
