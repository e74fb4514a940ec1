#include "autolock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "debugtrace.h"

namespace {

// Starts a thread that takes the section; tells whether it got in within a
// short wait (it keeps trying, and releases once it got in).
class Contender {
 public:
  explicit Contender(CCriticalSectionEx& cs)
      : thread_([this, &cs] {
          cs.Lock();
          entered_ = true;
          cs.UnLock();
        }) {}
  ~Contender() { thread_.join(); }
  bool EnteredWithin(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!entered_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return entered_;
  }

 private:
  std::atomic<bool> entered_{false};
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
    EXPECT_FALSE(other.EnteredWithin(50));
    cs.UnLock();
    EXPECT_TRUE(other.EnteredWithin(5000));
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
  EXPECT_TRUE(other.EnteredWithin(5000));
}

TEST(AutoLock, NestsOverAHeldSectionAndLeavesOnce) {
  CCriticalSectionEx cs;
  cs.Lock();
  {
    CAutoLock guard(&cs);
    EXPECT_TRUE(cs.CurrentThreadIsOwner());
  }
  Contender other(cs);
  EXPECT_FALSE(other.EnteredWithin(50));  // the outer Lock still holds it
  cs.UnLock();
  EXPECT_TRUE(other.EnteredWithin(5000));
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
  EXPECT_FALSE(other.EnteredWithin(50));
  outer.reset();
  EXPECT_TRUE(other.EnteredWithin(5000));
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
