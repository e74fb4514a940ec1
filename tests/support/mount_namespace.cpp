#include "support/mount_namespace.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/workitem.h"
#include "support/thread_state.h"
#include "support/wait.h"

namespace vyrtest {
namespace {

// A child forked beside other threads has none of them but their memory as
// it was: a lock one held stays held, and the work pool counts idle threads
// it does not have, so an item queued there never runs (the thread tool
// refuses to start any thread in such a child). The pool's idle threads are
// let go first and the fork waits until they have ended; long items keep
// their own threads.
void LetIdlePoolThreadsGo() {
  const int idleMs = platform::GetWorkPoolIdleTimeoutMs();
  platform::SetWorkPoolIdleTimeoutMs(1);
  const bool gone = WaitUntil([] {
    const platform::WorkPoolStats stats = platform::GetWorkPoolStats();
    return stats.threads == 0 && stats.queued == 0;
  }, 30000);
  // A thread that has left the pool may still be on its way out, running.
  WaitUntil([] { return OtherThreadsAsleep(); }, 2000);
  platform::SetWorkPoolIdleTimeoutMs(idleMs);
  if (!gone) std::fprintf(stderr, "RunInMountNamespace: the work pool still has threads at the fork\n");
}

}  // namespace

int RunInMountNamespace(const std::function<void()>& body) {
  LetIdlePoolThreadsGo();
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(kNoMountNamespace);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool MountTmpfs(const std::string& dir, int sizeKiB) {
  ::mkdir(dir.c_str(), 0777);
  const std::string options = "size=" + std::to_string(sizeKiB) + "k,mode=0777";
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool Unmount(const std::string& dir) { return umount2(dir.c_str(), MNT_DETACH) == 0; }

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vyrtest
