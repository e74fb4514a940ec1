#pragma once
// Whether a thread of this process is blocked in the kernel right now: lets a
// test wait until a worker is really inside its blocking call before it pokes
// it, instead of sleeping and hoping.
#include <sys/types.h>
#include <unistd.h>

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

// True when every other thread of this process is asleep: whatever they were
// about to do has been done or is blocked. Lets a test check that something
// did not happen once the process has come to rest, instead of after a pause.
inline bool OtherThreadsAsleep() {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    if (tid != gettid() && !ThreadAsleep(tid) && !ThreadGone(tid)) return false;
  }
  return !ec;
}

}  // namespace vyrtest
