/*
 * Checks the periodic timer calls: timeSetEvent starts a timer that calls back on a thread of its
 * own, and timeKillEvent ends it. The callbacks receive a pointer to an object on the test's stack
 * through the user argument, or use globals, and record what they saw there. The tests rest on one
 * rule: after a kill from another thread returns, no callback runs any more, so the object may go
 * away. A callback that kills its own timer is the special case, and there the test waits for the
 * thread to end.
 */
#include "platform/mmtimer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "support/thread_state.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

// Counts calls and remembers what the callback was given; wakes waiters.
struct Probe {
  // Guards all the fields below, which the timer's thread writes and the test reads.
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  uint32_t lastId = 0;
  uintptr_t lastUser = 0;
  // Starts at a value other than the expected 0, so the check shows that the callback really
  // stored it.
  uint32_t lastMsg = 99;
  std::thread::id thread;
  pid_t tid = 0;  // the timer's thread, as the kernel knows it
  int inside = 0;      // callbacks running at once
  int maxInside = 0;

  bool WaitCalls(int n) {
    std::unique_lock<std::mutex> lock(mu);
    // Returns false if n calls have not come within five seconds, so a dead timer fails the test
    // instead of hanging it.
    return cv.wait_for(lock, 5s, [&] { return calls >= n; });
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mu);
    return calls;
  }
};

void Count(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t, uintptr_t) {
  Probe* p = reinterpret_cast<Probe*>(user);
  {
    // The lock is let go before the sleep. Held through it, it would keep an overlapping callback
    // out of the count and maxInside could not pass 1.
    std::lock_guard<std::mutex> lock(p->mu);
    p->maxInside = std::max(p->maxInside, ++p->inside);
  }
  // A callback that takes a while: a second one started meanwhile would show.
  std::this_thread::sleep_for(1ms);
  std::lock_guard<std::mutex> lock(p->mu);
  --p->inside;
  ++p->calls;
  p->lastId = id;
  p->lastMsg = msg;
  p->lastUser = user;
  p->thread = std::this_thread::get_id();
  p->tid = gettid();
  p->cv.notify_all();
}

TEST(MmTimer, PeriodicCallsCarryIdAndUserOnTheirOwnThread) {
  Probe probe;
  uint32_t id = platform::timeSetEvent(2, 1, Count, reinterpret_cast<uintptr_t>(&probe), platform::TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(platform::ActiveMmTimerCount(), 1);
  ASSERT_TRUE(probe.WaitCalls(5));
  EXPECT_EQ(platform::timeKillEvent(id), platform::TIMERR_NOERROR);
  EXPECT_EQ(platform::ActiveMmTimerCount(), 0);

  std::lock_guard<std::mutex> lock(probe.mu);
  EXPECT_EQ(probe.lastId, id);
  EXPECT_EQ(probe.lastMsg, 0u);
  EXPECT_EQ(probe.lastUser, reinterpret_cast<uintptr_t>(&probe));
  EXPECT_NE(probe.thread, std::this_thread::get_id());
  EXPECT_EQ(probe.maxInside, 1);
}

TEST(MmTimer, NoCallAfterKillReturnsAndUnknownIdsAreRefused) {
  Probe probe;
  uint32_t id = platform::timeSetEvent(1, 1, Count, reinterpret_cast<uintptr_t>(&probe), platform::TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(probe.WaitCalls(3));
  ASSERT_EQ(platform::timeKillEvent(id), platform::TIMERR_NOERROR);
  // Read only after the kill has returned, since calls up to that moment are allowed.
  int after = probe.Calls();
  // Only the timer's thread calls: once it is gone, no call can come.
  pid_t tid;
  {
    std::lock_guard<std::mutex> lock(probe.mu);
    // The id is copied out so that the lock is not held while waiting for the thread to end.
    tid = probe.tid;
  }
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return vyrtest::ThreadGone(tid); }));
  EXPECT_EQ(probe.Calls(), after);
  EXPECT_EQ(platform::timeKillEvent(id), platform::MMSYSERR_INVALPARAM);
  EXPECT_EQ(platform::timeKillEvent(0), platform::MMSYSERR_INVALPARAM);
}

TEST(MmTimer, RefusedArguments) {
  Probe probe;
  uintptr_t user = reinterpret_cast<uintptr_t>(&probe);
  // Refused are a delay of zero, a missing callback and a one-shot timer. Each gives id 0, which
  // is never a running timer's id here.
  EXPECT_EQ(platform::timeSetEvent(0, 1, Count, user, platform::TIME_PERIODIC), 0u);
  EXPECT_EQ(platform::timeSetEvent(10, 1, nullptr, user, platform::TIME_PERIODIC), 0u);
  EXPECT_EQ(platform::timeSetEvent(10, 1, Count, user, platform::TIME_ONESHOT), 0u);
  platform::SetMmTimerFailForTest(true);
  EXPECT_EQ(platform::timeSetEvent(10, 1, Count, user, platform::TIME_PERIODIC), 0u);
  // The switch holds for the whole process and would make the timers of later tests fail too.
  platform::SetMmTimerFailForTest(false);
  EXPECT_EQ(platform::ActiveMmTimerCount(), 0);
  EXPECT_EQ(platform::timeBeginPeriod(1), platform::TIMERR_NOERROR);
  EXPECT_EQ(platform::timeEndPeriod(1), platform::TIMERR_NOERROR);
  EXPECT_EQ(platform::timeBeginPeriod(0), platform::TIMERR_NOCANDO);
}

// The kill waits for a callback in progress on another thread.
std::promise<void>* g_entered = nullptr;
// Both pointers refer to locals of the test below and must be set before the timer starts, as
// Blocking uses them without a check.
std::shared_future<void>* g_release = nullptr;
std::atomic<int> g_finished{0};

void Blocking(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
  static std::atomic<bool> once{false};
  // A promise can be set only once and throws on a second try, so just the first call sets it.
  if (!once.exchange(true)) g_entered->set_value();
  g_release->wait();
  g_finished.fetch_add(1);
}

TEST(MmTimer, KillWaitsForTheRunningCallback) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  g_entered = &entered;
  g_release = &released;
  uint32_t id = platform::timeSetEvent(1, 1, Blocking, 0, platform::TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // Makes sure the callback is inside before the kill starts; otherwise the kill could win and
  // have nothing to wait for.
  entered.get_future().wait();
  // The kill runs on another thread because it blocks until the release, which this thread has to
  // give.
  auto killed = std::async(std::launch::async, [id] { return platform::timeKillEvent(id); });
  EXPECT_EQ(killed.wait_for(30ms), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(killed.get(), platform::TIMERR_NOERROR);
  // One callback finished and no second one started, though the 1 ms period passed many times
  // meanwhile.
  EXPECT_EQ(g_finished.load(), 1);
}

// A callback may kill its own timer; it is not called again.
struct SelfKill {
  std::atomic<uint32_t> id{0};
  std::atomic<int> calls{0};
  // A start value that differs from the result the test expects.
  std::atomic<uint32_t> result{12345};
  std::atomic<pid_t> tid{0};
  std::promise<void> done;
};

void KillSelf(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  SelfKill* s = reinterpret_cast<SelfKill*>(user);
  if (s->calls.fetch_add(1) == 0) {
    // A kill from inside the callback cannot wait for that callback to end. The result and the
    // thread id are stored before the promise is set, because the test reads them once it wakes.
    s->result = platform::timeKillEvent(id);
    s->tid = gettid();
    s->done.set_value();
  }
}

TEST(MmTimer, CallbackKillsItsOwnTimer) {
  SelfKill s;
  uint32_t id = platform::timeSetEvent(1, 1, KillSelf, reinterpret_cast<uintptr_t>(&s), platform::TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  s.done.get_future().wait();
  // The timer's thread ends after this call; once it is gone, no call can come.
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return vyrtest::ThreadGone(s.tid.load()); }));
  EXPECT_EQ(s.result.load(), platform::TIMERR_NOERROR);
  EXPECT_EQ(s.calls.load(), 1);
  EXPECT_EQ(platform::timeKillEvent(id), platform::MMSYSERR_INVALPARAM);
}

TEST(MmTimer, ManyTimersHaveDistinctIds) {
  Probe probes[8];
  uint32_t ids[8];
  for (int i = 0; i < 8; ++i) {
    ids[i] = platform::timeSetEvent(3, 1, Count, reinterpret_cast<uintptr_t>(&probes[i]), platform::TIME_PERIODIC);
    ASSERT_NE(ids[i], 0u);
    // Earlier timers are still running here, so the ids must differ among timers alive at the same
    // time.
    for (int j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]);
  }
  for (Probe& p : probes) EXPECT_TRUE(p.WaitCalls(2));
  for (uint32_t id : ids) EXPECT_EQ(platform::timeKillEvent(id), platform::TIMERR_NOERROR);
  EXPECT_EQ(platform::ActiveMmTimerCount(), 0);
}

}  // namespace
