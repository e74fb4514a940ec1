#include "proc_usage.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

extern char** environ;

namespace procusage {

double CpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double RssMb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n - 1;  // the listing's own descriptor
}

std::vector<pid_t> ThreadIds() {
  static const bool started = [] {
    static std::atomic<pid_t> tid{0};
    pthread_t t;
    if (pthread_create(&t, nullptr, [](void*) -> void* { tid = gettid(); return nullptr; }, nullptr) != 0) return false;
    pthread_join(t, nullptr);
    // A join returns before the kernel is done with the thread; this one is
    // not to be counted by the caller's first count.
    const std::string task = "/proc/self/task/" + std::to_string(tid.load());
    for (int i = 0; i < 10000 && access(task.c_str(), F_OK) == 0; ++i) sched_yield();
    return true;
  }();
  (void)started;
  std::vector<pid_t> ids;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return ids;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    // A thread that has ended stays listed until the kernel has finished its
    // exit, which under load can be a while: by then it has let go of the
    // address space and its statm reads all zeros, and once it is gone its
    // statm no longer opens. Neither is counted.
    std::ifstream statm(std::string("/proc/self/task/") + e->d_name + "/statm");
    long pages = 0;
    if (!(statm >> pages) || pages == 0) continue;
    ids.push_back(static_cast<pid_t>(atoi(e->d_name)));
  }
  closedir(d);
  std::sort(ids.begin(), ids.end());
  return ids;
}

int Threads() { return static_cast<int>(ThreadIds().size()); }

pid_t SpawnQuiet(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

bool Signal(pid_t pid, int sig) { return pid > 0 && kill(pid, sig) == 0; }

void KillAndReap(pid_t pid) {
  if (!Signal(pid, SIGKILL)) return;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name may hold blanks; the fields after it do not.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::string cur;
  for (char ch : text.substr(close + 2)) {
    if (ch == ' ') {
      fields.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (fields.size() <= 12) return -1;
  return (atof(fields[11].c_str()) + atof(fields[12].c_str())) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace procusage
