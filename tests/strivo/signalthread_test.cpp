/*
 * Follows a SignalThread from start to deletion and checks how AsyncResolver reports success and
 * failure. The work runs on its own thread but its completion arrives through the message queue of
 * the thread that owns it, so a test waiting for one has to pump that queue with PumpUntil. The
 * hooks of Work and the listener write words into a Log owned by the test, and the tests compare
 * their order. The Log must outlive the Work, whose destructor still writes to it.
 */
#include "signalthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "asyncresolver.h"
#include "platform/resolve.h"

namespace {

struct Log {
  std::vector<std::string> events;
  bool deleted = false;
};

// Its destructor is protected, so a Work must be made with new and ended through Release or
// Destroy.
class Work : public SignalThread {
 public:
  explicit Work(Log* log) : log_(log) {}
  // Atomic because the test's thread sets it while the worker polls it.
  std::atomic<bool> go{false};
  std::atomic<bool> saw_quit{false};

 protected:
  ~Work() override { log_->deleted = true; }
  void OnWorkStart() override { log_->events.push_back("start"); }
  // Ends in one of two ways: go is set, which is a normal finish, or ContinueWork turns false
  // after a Destroy. Without the second check a Destroy with go unset would leave the worker
  // running for good.
  void DoWork() override {
    while (!go) {
      if (!ContinueWork()) {
        saw_quit = true;
        return;
      }
      // Busy until told to finish or to quit, looking now and then as real work does.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void OnWorkStop() override { log_->events.push_back("stop"); }
  void OnWorkDone() override { log_->events.push_back("done"); }

 private:
  Log* log_;
};

struct Listener : sigslot::has_slots<sigslot::single_threaded> {
  // Set by StartWatched. The resolver tests leave it unset, which holds because OnResolved does
  // not touch it.
  Log* log;
  void OnWorkDone(SignalThread*) { log->events.push_back("signal"); }
  void OnResolved(AsyncResolverInterface* r) {
    resolved = r;
    ++count;
  }
  AsyncResolverInterface* resolved = nullptr;
  int count = 0;
};

// A work started on the calling thread, its done signal heard by `l`.
Work* StartWatched(Log* log, Listener* l) {
  l->log = log;
  auto* w = new Work(log);
  // Connected before Start, so that a quick worker cannot finish unheard.
  w->SignalWorkDone.connect(l, &Listener::OnWorkDone);
  w->Start();
  return w;
}

// Pumps the calling thread's queue until pred holds (at most ~5 s).
template <class Pred>
bool PumpUntil(Pred pred) {
  Thread* self = ThreadManager::Instance()->CurrentThread();
  // The condition is tested before each round, so one that already holds costs no wait, and once
  // more after the loop so that the last round counts.
  for (int i = 0; i < 500 && !pred(); ++i) self->ProcessMessages(10);
  return pred();
}

TEST(SignalThread, CompletesOnTheOwnerThenReleaseDeletes) {
  Log log;
  Listener l;
  Work* w = StartWatched(&log, &l);
  w->go = true;
  ASSERT_TRUE(PumpUntil([&] { return log.events.size() >= 3; }));
  // A normal finish has no stop in it; that hook shows up in the Destroy tests.
  EXPECT_EQ(log.events, (std::vector<std::string>{"start", "done", "signal"}));
  EXPECT_EQ(w->state_for_test(), SignalThread::WORK_COMPLETE);

  // A completed object can run again.
  w->Start();
  // The second run adds another three entries to the first three.
  ASSERT_TRUE(PumpUntil([&] { return log.events.size() >= 6; }));
  EXPECT_EQ(log.events.back(), "signal");
  // Nothing is running any more, so the object is deleted inside the call, without pumping.
  w->Release();
  EXPECT_TRUE(log.deleted);
}

TEST(SignalThread, ReleaseWhileRunningDeletesAfterTheSignal) {
  Log log;
  Listener l;
  Work* w = StartWatched(&log, &l);
  // Release during a run only marks the object: the run completes, the signal goes out, and the
  // deletion follows while the queue is pumped.
  w->Release();
  EXPECT_FALSE(log.deleted);
  w->go = true;
  ASSERT_TRUE(PumpUntil([&] { return log.deleted; }));
  EXPECT_EQ(log.events, (std::vector<std::string>{"start", "done", "signal"}));
}

TEST(SignalThread, DestroyWithoutWaitingStillCallsOnWorkDoneButNotTheSignal) {
  Log log;
  Listener l;
  Work* w = StartWatched(&log, &l);
  // go is never set here, so the worker can end only by seeing the quit. The listener stays
  // connected, yet no signal entry appears.
  w->Destroy(false);  // the worker is told to quit: ContinueWork turns false
  ASSERT_TRUE(PumpUntil([&] { return log.deleted; }));
  EXPECT_EQ(log.events, (std::vector<std::string>{"start", "stop", "done"}));
}

TEST(SignalThread, DestroyAndWaitReturnsWithTheWorkerEndedAndTheObjectGone) {
  Log log;
  auto* w = new Work(&log);
  w->Start();
  // Returns when the worker has ended, so the log can be checked at once. The done hook is not
  // called on this path.
  w->Destroy(true);
  EXPECT_TRUE(log.deleted);
  EXPECT_EQ(log.events, (std::vector<std::string>{"start", "stop"}));
  // Its work-done message, if it was posted, went with it.
  Thread* self = ThreadManager::Instance()->CurrentThread();
  // A message still queued for the deleted object would be delivered here.
  self->ProcessMessages(20);
}

TEST(SignalThread, DestroyBeforeStartDeletesAtOnce) {
  Log log;
  auto* w = new Work(&log);
  // With no worker there is nothing to wait for, and the object is gone before the call returns.
  w->Destroy(false);
  EXPECT_TRUE(log.deleted);
}

TEST(SignalThread, CreatedOnAThreadWithoutAThreadObjectAdoptsIt) {
  Log log;
  std::thread t([&] {
    auto* w = new Work(&log);  // must not dereference a missing owner
    w->go = true;
    w->Start();
    ASSERT_TRUE(PumpUntil([&] { return log.events.size() >= 2; }));
    w->Release();
  });
  // The log is filled on t, so it may be read only after the join.
  t.join();
  EXPECT_TRUE(log.deleted);
  EXPECT_EQ(log.events, (std::vector<std::string>{"start", "done"}));
}

TEST(AsyncResolver, LocalhostGivesItsFirstIPv4AddressWithThePort) {
  Listener l;
  auto* r = new AsyncResolver;
  // -1 means no result yet; 0 is success.
  EXPECT_EQ(r->GetError(), -1);
  r->SignalDone.connect(&l, &Listener::OnResolved);
  r->Start(SocketAddress("localhost", 554));
  ASSERT_TRUE(PumpUntil([&] { return l.count == 1; }));
  EXPECT_EQ(l.resolved, static_cast<AsyncResolverInterface*>(r));
  EXPECT_EQ(r->GetError(), 0);
  SocketAddress got = r->ResolvedAddress();
  EXPECT_EQ(got.ipaddr().ToText(), "127.0.0.1");
  EXPECT_EQ(got.port(), 554);
  EXPECT_EQ(got.hostname(), "localhost");
  SocketAddress v6;
  EXPECT_FALSE(r->GetResolvedAddress(AF_INET6, &v6));  // IPv4 only
  r->Destroy(false);
}

TEST(AsyncResolver, AFailedLookUpStillSignalsWithItsError) {
  // Makes the look-up fail on the spot, whatever the machine's name service would say. EAI_NONAME
  // then comes out of GetError as 11001.
  platform::ScopedResolver fail(platform::FailingResolver(EAI_NONAME));
  Listener l;
  auto* r = new AsyncResolver;
  r->SignalDone.connect(&l, &Listener::OnResolved);
  r->Start(SocketAddress("camera.invalid", 80));
  ASSERT_TRUE(PumpUntil([&] { return l.count == 1; }));
  EXPECT_EQ(r->GetError(), 11001);
  SocketAddress out;
  EXPECT_FALSE(r->GetResolvedAddress(AF_INET, &out));
  EXPECT_TRUE(r->ResolvedAddress().IsNil());
  r->Destroy(false);
}

}  // namespace
