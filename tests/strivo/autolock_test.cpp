#include "autolock.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debugtrace.h"
#include "support/wait.h"

namespace {

// The system call a thread of this process is blocked in, -1 while it runs.
long BlockedInSyscall(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  if (!(in >> nr)) return -1;  // "running", or the thread is gone
  return nr;
}

// Starts a thread that takes the section (and releases once it got in).
class Contender {
 public:
  explicit Contender(CCriticalSectionEx& cs)
      : thread_([this, &cs] {
          tid_ = static_cast<pid_t>(syscall(SYS_gettid));
          cs.Lock();
          entered_ = true;
          cs.UnLock();
        }) {}
  ~Contender() { thread_.join(); }
  bool Entered() {
    return vyrtest::WaitUntil([&] { return entered_.load(); });
  }
  // True when the thread went to sleep on the held section without getting
  // in; false when it got in. Its only blocking call before getting in is
  // the lock's futex wait, so the answer does not hang on a guessed time.
  bool BlocksOnTheSection() {
    vyrtest::WaitUntil([&] {
      return entered_.load() || (tid_.load() != 0 && BlockedInSyscall(tid_.load()) == SYS_futex);
    });
    return !entered_.load() && BlockedInSyscall(tid_.load()) == SYS_futex;
  }

 private:
  std::atomic<bool> entered_{false};
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

bool OwnerOnOtherThread(const CCriticalSectionEx& cs) {
  bool owner = true;
  std::thread([&] { owner = cs.CurrentThreadIsOwner(); }).join();
  return owner;
}

TEST(CriticalSection, FreshSectionHasNoOwner) {
  CCriticalSectionEx cs;
  EXPECT_FALSE(cs.CurrentThreadIsOwner());
  EXPECT_FALSE(OwnerOnOtherThread(cs));
}

TEST(CriticalSection, InnerUnlockClearsOwnerButKeepsTheSection) {
  CCriticalSectionEx cs;
  cs.Lock();
  EXPECT_TRUE(cs.CurrentThreadIsOwner());
  EXPECT_FALSE(OwnerOnOtherThread(cs));
  cs.Lock();
  cs.UnLock();
  EXPECT_FALSE(cs.CurrentThreadIsOwner());
  {
    Contender other(cs);
    EXPECT_TRUE(other.BlocksOnTheSection());
    cs.UnLock();
    EXPECT_TRUE(other.Entered());
  }
  EXPECT_FALSE(cs.CurrentThreadIsOwner());
}

TEST(CriticalSection, EnterLeaveAreLockUnlock) {
  CCriticalSectionEx cs;
  cs.Enter();
  EXPECT_TRUE(cs.CurrentThreadIsOwner());
  cs.Leave();
  EXPECT_FALSE(cs.CurrentThreadIsOwner());
  Contender other(cs);
  EXPECT_TRUE(other.Entered());
}

TEST(AutoLock, NestsOverAHeldSectionAndLeavesOnce) {
  CCriticalSectionEx cs;
  cs.Lock();
  {
    CAutoLock guard(&cs);
    EXPECT_TRUE(cs.CurrentThreadIsOwner());
  }
  Contender other(cs);
  EXPECT_TRUE(other.BlocksOnTheSection());  // the outer Lock still holds it
  cs.UnLock();
  EXPECT_TRUE(other.Entered());
}

TEST(AutoLock, NullSectionIsReportedAndDoesNothing) {
  long before = CdtAssertCount();
  { CAutoLock guard(nullptr); }
  EXPECT_EQ(CdtAssertCount(), before + 1);
}

TEST(CritSectionScopeGuard, InnerScopeLeavesTheOuterHolding) {
  CCriticalSectionEx cs;
  auto outer = std::make_unique<CritSectionScope>(&cs);
  { CritSectionScope inner(&cs); }
  Contender other(cs);
  EXPECT_TRUE(other.BlocksOnTheSection());
  outer.reset();
  EXPECT_TRUE(other.Entered());
}

TEST(CriticalSection, ExcludesOtherThreads) {
  CCriticalSectionEx cs;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        CAutoLock guard(&cs);
        CritSectionScope again(&cs);  // recursion under contention
        ++counter;
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(counter, 80000);
}

}  // namespace
