#include "platform/workitem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/mount_namespace.h"
#include "support/proc_usage.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

// A latch the test opens to let blocked work items finish.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void Wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return open; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
};

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  return vyrtest::WaitUntil(pred, limit);
}

std::atomic<int> g_ran{0};
unsigned long Count(void* context) {
  g_ran.fetch_add(*static_cast<int*>(context));
  return 0;
}

TEST(WorkItem, RunsRoutineWithContextOnce) {
  int add = 3;
  g_ran = 0;
  ASSERT_TRUE(platform::QueueUserWorkItem(&Count, &add, 0));
  ASSERT_TRUE(platform::QueueUserWorkItem(&Count, &add, platform::kWorkItemLongFunction));
  EXPECT_TRUE(WaitFor([] { return g_ran.load() == 6; }));
  EXPECT_FALSE(platform::QueueUserWorkItem(nullptr, nullptr, 0));
  EXPECT_FALSE(platform::QueueWorkItem(nullptr, false));
}

TEST(WorkItem, HungShortItemsDoNotStarveOthers) {
  Gate gate;
  std::atomic<int> started{0}, finished{0};
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(platform::QueueWorkItem([&] { ++started; gate.Wait(); ++finished; }, false));
  EXPECT_TRUE(WaitFor([&] { return started.load() == 4; }));
  std::atomic<bool> ran{false};
  ASSERT_TRUE(platform::QueueWorkItem([&] { ran = true; }, false));
  EXPECT_TRUE(WaitFor([&] { return ran.load(); }));
  EXPECT_GE(platform::GetWorkPoolStats().threads, 5);
  gate.Open();
  EXPECT_TRUE(WaitFor([&] { return finished.load() == 4; }));
}

TEST(WorkItem, LongItemGetsOwnThreadAndIdlePoolThreadsExit) {
  int before = platform::GetWorkPoolIdleTimeoutMs();
  platform::SetWorkPoolIdleTimeoutMs(50);
  Gate gate;
  std::atomic<bool> running{false}, finished{false};
  ASSERT_TRUE(platform::QueueWorkItem([&] { running = true; gate.Wait(); finished = true; }, true));
  EXPECT_TRUE(WaitFor([&] { return running.load(); }));
  EXPECT_EQ(platform::GetWorkPoolStats().longRunning, 1);
  // A burst of short items; afterwards the pool shrinks back to nothing.
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) platform::QueueWorkItem([&] { ++done; }, false);
  EXPECT_TRUE(WaitFor([&] { return done.load() == 20; }));
  EXPECT_TRUE(WaitFor([] { return platform::GetWorkPoolStats().threads == 0; }));
  gate.Open();
  EXPECT_TRUE(WaitFor([&] { return finished.load(); }));
  EXPECT_TRUE(WaitFor([] { return platform::GetWorkPoolStats().longRunning == 0; }));
  platform::SetWorkPoolIdleTimeoutMs(before);
}

TEST(WorkItem, IdleThreadIsReused) {
  platform::SetWorkPoolIdleTimeoutMs(10000);
  std::atomic<int> done{0};
  platform::QueueWorkItem([&] { ++done; }, false);
  ASSERT_TRUE(WaitFor([&] { return done.load() == 1 && platform::GetWorkPoolStats().idle >= 1; }));
  int threads = platform::GetWorkPoolStats().threads;
  platform::QueueWorkItem([&] { ++done; }, false);
  ASSERT_TRUE(WaitFor([&] { return done.load() == 2; }));
  EXPECT_EQ(platform::GetWorkPoolStats().threads, threads);
}

// A child forked while pool threads wait for work (as a test that enters a
// mount namespace of its own does) has a pool of its own: its items run,
// rather than hang on the waits it copied.
TEST(WorkItem, AForkedChildRunsItsItems) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer starts no thread in a child forked beside others";
#endif
  platform::SetWorkPoolIdleTimeoutMs(10000);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) platform::QueueWorkItem([&] { ++done; }, false);
  ASSERT_TRUE(WaitFor([&] { return done.load() == 3 && platform::GetWorkPoolStats().idle >= 1; }));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // One item: the idle threads the child copied would take it, if any
    // were there.
    std::atomic<int> ran{0};
    platform::QueueWorkItem([&] { ++ran; }, false);
    _exit(WaitFor([&] { return ran.load() == 1; }, 30000ms) ? 0 : 1);
  }
  int status = -1;
  const bool ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 60000ms);
  if (!ended) procusage::KillAndReap(child);
  EXPECT_TRUE(ended) << "the child's items never ran";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent's pool is as it was.
  platform::QueueWorkItem([&] { ++done; }, false);
  EXPECT_TRUE(WaitFor([&] { return done.load() == 4; }));
}

// A child forked for a mount namespace has none of the parent's pool
// threads: a short item queued there still runs, although the pool had an
// idle thread when the test forked.
TEST(WorkItem, ShortItemRunsInAMountNamespaceChildForkedBesideAnIdleThread) {
  std::atomic<bool> ran{false};
  ASSERT_TRUE(platform::QueueWorkItem([&] { ran = true; }, false));
  ASSERT_TRUE(WaitFor([&] { return ran.load() && platform::GetWorkPoolStats().idle >= 1; }));
  const int rc = vyrtest::RunInMountNamespace([] {
    std::atomic<bool> childRan{false};
    ASSERT_TRUE(platform::QueueWorkItem([&] { childRan = true; }, false));
    EXPECT_TRUE(WaitFor([&] { return childRan.load(); }, 10000ms));
  });
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
  EXPECT_EQ(rc, 0);
}

}  // namespace
