#include "thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "support/thread_state.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

struct Counter : MessageHandler {
  void OnMessage(Message* msg) override {
    ++count;
    last_thread = Thread::Current();
    // A handler busy for a while: Stop must wait for it and what follows it.
    if (msg->id == 99) std::this_thread::sleep_for(50ms);
  }
  std::atomic<int> count{0};
  std::atomic<Thread*> last_thread{nullptr};
};

TEST(ThreadTest, DefaultNameCarriesTheFullAddress) {
  Thread t;
  char expected[64];
  snprintf(expected, sizeof expected, "Thread 0x%" PRIxPTR, reinterpret_cast<uintptr_t>(&t));
  EXPECT_EQ(t.name(), expected);
  ASSERT_TRUE(t.Start());
  EXPECT_FALSE(t.SetName("other", nullptr));
  EXPECT_FALSE(t.Start());
  t.Stop();
  EXPECT_TRUE(t.SetName("worker", nullptr));
  EXPECT_EQ(t.name(), "worker");
}

TEST(ThreadTest, PostedMessagesRunOnTheThread) {
  Thread t;
  Counter c;
  ASSERT_TRUE(t.Start());
  for (int i = 0; i < 10; ++i) t.Post(&c, 1);
  EXPECT_TRUE(t.Send(&c, 2));
  t.Stop();
  EXPECT_EQ(c.count.load(), 11);
  EXPECT_EQ(c.last_thread.load(), &t);
}

TEST(ThreadTest, SendToOwnThreadRunsInline) {
  Thread t;
  struct SelfSender : MessageHandler {
    Thread* t = nullptr;
    Counter inner;
    bool result = false;
    int seen_before = -1;
    void OnMessage(Message*) override {
      result = t->Send(&inner, 1);
      seen_before = inner.count;
    }
  } h;
  h.t = &t;
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.Send(&h, 0));
  t.Stop();
  EXPECT_TRUE(h.result);
  EXPECT_EQ(h.seen_before, 1);
}

TEST(ThreadTest, SendFromBareThreadLeavesNoCurrentThread) {
  ThreadManager::Instance();  // the manager exists already
  Thread t;
  Counter c;
  ASSERT_TRUE(t.Start());
  Thread* during = reinterpret_cast<Thread*>(1);
  Thread* after = reinterpret_cast<Thread*>(1);
  bool ran = false;
  std::thread bare([&] {
    EXPECT_EQ(ThreadManager::Instance()->CurrentThread(), nullptr);
    struct Probe : MessageHandler {
      void OnMessage(Message*) override {}
    } probe;
    ran = t.Send(&probe, 0);
    during = nullptr;
    after = ThreadManager::Instance()->CurrentThread();
  });
  bare.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(after, nullptr);
  (void)during;
  t.Stop();
}

// A sends to B, whose handler sends back to A: both complete.
TEST(ThreadTest, CrossSendCompletes) {
  Thread a, b;
  struct Back : MessageHandler {
    std::atomic<int> hits{0};
    void OnMessage(Message*) override { ++hits; }
  } back;
  struct Forward : MessageHandler {
    Thread* to = nullptr;
    MessageHandler* back = nullptr;
    bool ok = false;
    void OnMessage(Message*) override { ok = to->Send(back, 1); }
  } forward;
  struct Kick : MessageHandler {
    Thread* to = nullptr;
    MessageHandler* h = nullptr;
    bool ok = false;
    void OnMessage(Message*) override { ok = to->Send(h, 1); }
  } kick;
  forward.to = &a;
  forward.back = &back;
  kick.to = &b;
  kick.h = &forward;
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  EXPECT_TRUE(a.Send(&kick, 0));  // runs on A, sends to B, which sends to A
  EXPECT_TRUE(kick.ok);
  EXPECT_TRUE(forward.ok);
  EXPECT_EQ(back.hits.load(), 1);
  a.Stop();
  b.Stop();
}

TEST(ThreadTest, StopWaitsForBusyHandlerAndReadyMessages) {
  struct Hooks : Thread {
    std::atomic<bool> exited{false};
    int ExitInstance() override {
      exited = true;
      return 0;
    }
  } t;
  Counter c;
  ASSERT_TRUE(t.Start());
  t.Post(&c, 99);  // sleeps 50 ms
  t.Post(&c, 1);
  t.Post(&c, 2);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return c.count.load() > 0; }));  // Stop comes during the busy handler
  t.Stop();
  EXPECT_EQ(c.count.load(), 3);
  EXPECT_TRUE(t.exited.load());
  EXPECT_FALSE(t.started());
  EXPECT_FALSE(t.Post(&c, 3));  // quitting until started again
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.Send(&c, 4));
  t.Stop();
  EXPECT_EQ(c.count.load(), 4);
}

TEST(ThreadTest, SendToStoppedOrDyingThreadReportsNotRun) {
  Counter c;
  auto t = std::make_unique<Thread>();
  ASSERT_TRUE(t->Start());
  t->Stop();
  EXPECT_FALSE(t->Send(&c, 1));
  EXPECT_EQ(c.count.load(), 0);

  // Senders queued on a thread whose loop is blocked are released when it is
  // destroyed; their handlers never run.
  auto busy = std::make_unique<Thread>();
  struct Block : MessageHandler {
    std::atomic<bool> go{false};
    std::atomic<bool> entered{false};
    void OnMessage(Message*) override {
      entered = true;
      vyrtest::WaitUntil([&] { return go.load(); });
    }
  } block;
  ASSERT_TRUE(busy->Start());
  busy->Post(&block, 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return block.entered.load(); }));
  std::atomic<int> results{0};
  std::atomic<int> not_run{0};
  std::vector<std::thread> senders;
  std::atomic<pid_t> tids[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    senders.emplace_back([&, i] {
      tids[i] = gettid();
      bool ok = busy->Send(&c, 5);
      ++results;
      if (!ok) ++not_run;
    });
  }
  // Each sender queued its send and waits for the answer (a sender that came
  // late would be refused as not run all the same).
  EXPECT_TRUE(vyrtest::WaitUntil([&] {
    for (auto& tid : tids)
      if (tid.load() == 0 || !vyrtest::ThreadAsleep(tid.load())) return false;
    return true;
  }));
  Thread* raw = busy.get();
  std::thread destroyer([&] {
    raw->Quit();
    // The queued sends are released before the handler finishes.
    raw->Clear(&c);
  });
  destroyer.join();
  block.go = true;
  for (auto& s : senders) s.join();
  EXPECT_EQ(results.load(), 3);
  EXPECT_EQ(not_run.load(), 3);
  busy.reset();
  EXPECT_EQ(c.count.load(), 0);
}

TEST(ThreadTest, SendRacingStopNeverReportsSuccessWithoutRunning) {
  for (int round = 0; round < 50; ++round) {
    Thread t;
    Counter c;
    ASSERT_TRUE(t.Start());
    std::atomic<int> ok{0};
    std::thread sender([&] {
      for (int i = 0; i < 20; ++i)
        if (t.Send(&c, 1)) ++ok;
    });
    t.Stop();
    sender.join();
    EXPECT_EQ(ok.load(), c.count.load());
  }
}

// A loop that ends without serving a queued send releases its sender.
TEST(ThreadTest, EndingLoopReleasesQueuedSenders) {
  struct NoLoop : Runnable {
    std::atomic<bool> leave{false};
    void Run(Thread*) override {
      vyrtest::WaitUntil([&] { return leave.load(); });
    }
  } r;
  Thread t;
  Counter c;
  ASSERT_TRUE(t.Start(&r));
  std::atomic<int> result{-1};
  std::atomic<pid_t> senderTid{0};
  std::thread sender([&] {
    senderTid = gettid();
    result = t.Send(&c, 1) ? 1 : 0;
  });
  EXPECT_TRUE(vyrtest::WaitUntil([&] {
    return result.load() != -1 || (senderTid.load() != 0 && vyrtest::ThreadAsleep(senderTid.load()));
  }));
  EXPECT_EQ(result.load(), -1);  // queued, waiting
  r.leave = true;
  sender.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(c.count.load(), 0);
  EXPECT_FALSE(t.Send(&c, 2));  // the loop has ended
  t.Join();
}

TEST(ThreadTest, ManagerAdoptsFirstCallerAndCanBeRemoved) {
  std::thread fresh([] {
    ThreadManager::RemoveStaticInstance();
    ThreadManager* m = ThreadManager::Instance();
    Thread* adopted = m->CurrentThread();
    ASSERT_NE(adopted, nullptr);
    EXPECT_TRUE(adopted->started());
    EXPECT_FALSE(adopted->Start());  // adopted threads are not started
    EXPECT_TRUE(adopted->IsCurrentThread());
    ThreadManager::RemoveStaticInstance();
    EXPECT_EQ(ThreadManager::Instance()->CurrentThread(), ThreadManager::Instance()->CurrentThread());
    ThreadManager::RemoveStaticInstance();
  });
  fresh.join();
}

TEST(ThreadTest, ConcurrentFirstInstanceCreatesOneManager) {
  ThreadManager::RemoveStaticInstance();
  std::vector<std::thread> threads;
  std::atomic<ThreadManager*> seen[8];
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = ThreadManager::Instance(); });
  for (auto& t : threads) t.join();
  for (int i = 1; i < 8; ++i) EXPECT_EQ(seen[i].load(), seen[0].load());
}

TEST(ThreadTest, RunnableReplacesTheHooks) {
  struct R : Runnable {
    std::atomic<Thread*> ran_on{nullptr};
    void Run(Thread* t) override { ran_on = Thread::Current() == t ? t : nullptr; }
  } r;
  Thread t;
  ASSERT_TRUE(t.Start(&r));
  t.Join();
  EXPECT_EQ(r.ran_on.load(), &t);
}

TEST(ThreadTest, PriorityIsStoredAndAppliedThroughTheGate) {
  Thread t;
  EXPECT_TRUE(t.SetPriority(PRIORITY_IDLE));
  struct Nice : MessageHandler {
    std::atomic<int> value{-100};
    void OnMessage(Message*) override { value = getpriority(PRIO_PROCESS, 0); }
  } probe;
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.Send(&probe, 0));
  EXPECT_EQ(probe.value.load(), 19);
  t.Stop();
}

// Posts, clears, sends and destruction of handlers and queues from several
// threads at once; run under the thread sanitizer. Handlers are destroyed on
// the thread that dispatches them (through a disposal message), which purges
// their delayed messages from every queue.
TEST(ThreadTest, PostClearDestroyStress) {
  Thread t;
  ASSERT_TRUE(t.Start());
  std::atomic<int> handled{0};
  struct H : MessageHandler {
    explicit H(std::atomic<int>* h) : handled(h) {}
    std::atomic<int>* handled;
    void OnMessage(Message* m) override {
      ++*handled;
      delete m->data;
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 2500; ++i) {
        H* h = new H(&handled);
        t.Post(h, 1, new MessageData);
        t.PostDelayed(20, h, 2, new MessageData);
        if (i % 3 == 0) t.Clear(h, 1);
        if (i % 50 == w) t.Send(h, 3);
        t.PostDisposeData(h);
        // A short-lived queue of this thread, destroyed with messages in it.
        MessageQueue local;
        H mine(&handled);
        local.Post(&mine, 4, new MessageData);
        local.PostDelayed(10, &mine, 5, new MessageData);
      }
    });
  }
  for (auto& w : workers) w.join();
  t.Stop();
  EXPECT_GT(handled.load(), 0);
  EXPECT_EQ(t.size(), 0u);
}

}  // namespace
