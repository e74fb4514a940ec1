/*
 * Checks which slots a sigslot signal calls, in what order, and that both ends forget each other
 * when one of them goes away, even in the middle of an emission. A signal keeps a list of
 * connections and a slot object keeps the set of signals that know it; connection_count and
 * sender_count show the two sides, which must stay in step. Logging slots append to one shared
 * list that the fixture clears before each test. Two tests use the multi_threaded_local policy to
 * check re-entry on one thread and blocking between two.
 */
#include "sigslot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/thread_state.h"
#include "support/wait.h"

namespace {

using sigslot::has_slots;
using sigslot::multi_threaded_local;
using sigslot::single_threaded;

// Has no lock, so slots that write to it must run on the test's thread. The Slow slot, which runs
// on another one, keeps out of it.
std::vector<std::string> g_log;

// Logs its name and the value, so a:1 means that a received 1.
struct Listener : has_slots<single_threaded> {
  explicit Listener(std::string n) : name(std::move(n)) {}
  void OnEvent(int v) { g_log.push_back(name + ":" + std::to_string(v)); }
  std::string name;
};

class SigslotTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
};

// Two connections of one object give two calls, each in its own place in the order. sender_count
// counts signals, not connections, hence 1.
TEST_F(SigslotTest, EmitsInConnectionOrderAndTwiceForDoubleConnection) {
  sigslot::signal1<int, single_threaded> sig;
  Listener a("a"), b("b");
  sig.connect(&a, &Listener::OnEvent);
  sig.connect(&b, &Listener::OnEvent);
  sig.connect(&a, &Listener::OnEvent);
  sig.emit(1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:1", "b:1", "a:1"}));
  EXPECT_EQ(a.sender_count(), 1u);
}

TEST_F(SigslotTest, DestroyingEitherSideUnlinksBoth) {
  auto sig = std::make_unique<sigslot::signal1<int, single_threaded>>();
  auto other = std::make_unique<sigslot::signal1<int, single_threaded>>();
  {
    // a dies at the end of this block with two connections to one signal and one to the other, and
    // its destructor must remove all three.
    Listener a("a");
    sig->connect(&a, &Listener::OnEvent);
    sig->connect(&a, &Listener::OnEvent);
    other->connect(&a, &Listener::OnEvent);
  }
  EXPECT_EQ(sig->connection_count(), 0u);
  EXPECT_EQ(other->connection_count(), 0u);
  sig->emit(2);
  EXPECT_TRUE(g_log.empty());

  Listener b("b");
  sig->connect(&b, &Listener::OnEvent);
  sig.reset();  // b forgets the signal; its own destruction touches nothing freed
  EXPECT_EQ(b.sender_count(), 0u);
}

TEST_F(SigslotTest, DisconnectForgetsSignalOnlyWithLastConnection) {
  sigslot::signal1<int, single_threaded> sig;
  Listener a("a");
  sig.disconnect(&a);  // not connected: nothing
  sig.connect(&a, &Listener::OnEvent);
  sig.connect(&a, &Listener::OnEvent);
  // One call removes one connection, not every connection of the object.
  sig.disconnect(&a);
  EXPECT_EQ(sig.connection_count(), 1u);
  EXPECT_EQ(a.sender_count(), 1u);  // still connected once, still known
  sig.disconnect(&a);
  EXPECT_EQ(a.sender_count(), 0u);
  sig.emit(3);
  EXPECT_TRUE(g_log.empty());
}

// A slot that destroys its own object or other connected objects, including
// the one that follows it, during the emission.
struct Killer : has_slots<single_threaded> {
  // Points to the test's own list, whose objects are connected right after the killer. Left null,
  // the slot destroys nothing there.
  std::vector<std::unique_ptr<Listener>>* victims = nullptr;
  std::unique_ptr<Killer>* self = nullptr;
  void OnEvent(int v) {
    g_log.push_back("killer:" + std::to_string(v));
    if (victims) victims->clear();
    // Must stay the last statement: it destroys the object whose member function is running.
    if (self) self->reset();
  }
};

TEST_F(SigslotTest, SlotDestroyingOtherObjectsDuringEmissionIsSafe) {
  sigslot::signal1<int, single_threaded> sig;
  Listener first("first");
  auto killer = std::make_unique<Killer>();
  std::vector<std::unique_ptr<Listener>> victims;
  victims.push_back(std::make_unique<Listener>("v1"));
  victims.push_back(std::make_unique<Listener>("v2"));
  Listener last("last");
  sig.connect(&first, &Listener::OnEvent);
  sig.connect(killer.get(), &Killer::OnEvent);
  sig.connect(victims[0].get(), &Listener::OnEvent);
  sig.connect(victims[1].get(), &Listener::OnEvent);
  sig.connect(&last, &Listener::OnEvent);
  killer->victims = &victims;
  killer->self = &killer;
  // The killer removes its own connection and the two after it while the emission stands on it.
  // The emission must step over all three and still reach last, which leaves first and last
  // connected.
  sig.emit(4);
  EXPECT_EQ(g_log, (std::vector<std::string>{"first:4", "killer:4", "last:4"}));
  EXPECT_EQ(sig.connection_count(), 2u);
  g_log.clear();
  sig.emit(5);
  EXPECT_EQ(g_log, (std::vector<std::string>{"first:5", "last:5"}));
}

struct DisconnectAll : has_slots<single_threaded> {
  sigslot::signal1<int, single_threaded>* sig = nullptr;
  void OnEvent(int) {
    g_log.push_back("all");
    sig->disconnect_all();
  }
};

TEST_F(SigslotTest, DisconnectAllDuringEmissionStopsTheRest) {
  sigslot::signal1<int, single_threaded> sig;
  DisconnectAll d;
  d.sig = &sig;
  Listener after("after");
  sig.connect(&d, &DisconnectAll::OnEvent);
  sig.connect(&after, &Listener::OnEvent);
  sig.emit(1);
  // The slot that clears the list is the last one called, and the signal is forgotten by after as
  // well, although after never ran.
  EXPECT_EQ(g_log, (std::vector<std::string>{"all"}));
  EXPECT_EQ(after.sender_count(), 0u);
  EXPECT_EQ(sig.connection_count(), 0u);
}

struct Connector : has_slots<single_threaded> {
  sigslot::signal1<int, single_threaded>* sig = nullptr;
  Listener* newcomer = nullptr;
  void OnEvent(int) {
    g_log.push_back("connector");
    if (newcomer) sig->connect(newcomer, &Listener::OnEvent);
    // Cleared so that the newcomer is connected once, however often the slot runs.
    newcomer = nullptr;
  }
};

TEST_F(SigslotTest, ConnectionAddedDuringEmissionReachedUnlessCurrentWasLast) {
  // With the connector first, mid still follows it and added, put at the end, is reached in the
  // same emission. With the connector last, the end was already settled when its slot ran, so
  // added gets nothing this time.
  for (bool connector_last : {false, true}) {
    g_log.clear();
    sigslot::signal1<int, single_threaded> sig;
    Connector c;
    Listener mid("mid"), added("added");
    c.sig = &sig;
    c.newcomer = &added;
    if (!connector_last) {
      sig.connect(&c, &Connector::OnEvent);
      sig.connect(&mid, &Listener::OnEvent);
    } else {
      sig.connect(&mid, &Listener::OnEvent);
      sig.connect(&c, &Connector::OnEvent);
    }
    sig.emit(7);
    if (!connector_last)
      EXPECT_EQ(g_log, (std::vector<std::string>{"connector", "mid:7", "added:7"}));
    else
      EXPECT_EQ(g_log, (std::vector<std::string>{"mid:7", "connector"}));
  }
}

struct Reemitter : has_slots<single_threaded> {
  sigslot::signal1<int, multi_threaded_local>* sig = nullptr;
  void OnEvent(int v) {
    g_log.push_back("re:" + std::to_string(v));
    // Counts down, so the nesting ends at 0.
    if (v > 0) sig->emit(v - 1);
  }
};

TEST_F(SigslotTest, MultiThreadedSignalReentersOnSameThread) {
  sigslot::signal1<int, multi_threaded_local> sig;
  Reemitter r;
  r.sig = &sig;
  Listener l("l");
  sig.connect(&r, &Reemitter::OnEvent);
  sig.connect(&l, &Listener::OnEvent);
  sig.emit(1);
  // The inner emission runs to its end inside the first slot: re:1 starts emit(0), which logs re:0
  // and l:0, and only then does the outer one reach l with 1. A lock that the same thread could
  // not take twice would hang here.
  EXPECT_EQ(g_log, (std::vector<std::string>{"re:1", "re:0", "l:0", "l:1"}));
}

TEST_F(SigslotTest, MultiThreadedConnectWaitsForEmission) {
  sigslot::signal1<int, multi_threaded_local> sig;
  // Holds an emission open until told to let go, so the test has time to try a connect from
  // another thread.
  struct Slow : has_slots<single_threaded> {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    void OnEvent(int) {
      entered = true;
      while (!release) std::this_thread::yield();
    }
  } slow;
  sig.connect(&slow, &Slow::OnEvent);
  std::thread emitter([&] { sig.emit(0); });
  while (!slow.entered) std::this_thread::yield();
  std::atomic<bool> connected{false};
  Listener l("l");
  // 0 until the connector thread runs, so that its sleep is not looked up before there is a thread
  // to ask about.
  std::atomic<pid_t> connectorTid{0};
  std::thread connector([&] {
    connectorTid = gettid();
    sig.connect(&l, &Listener::OnEvent);
    connected = true;
  });
  // The connector blocks on the signal's lock, or (wrongly) gets through.
  EXPECT_TRUE(vyrtest::WaitUntil([&] {
    // Ends on either outcome, through or asleep, so a wrong result fails quickly; the check after
    // it tells the two apart.
    return connected.load() || (connectorTid.load() != 0 && vyrtest::ThreadAsleep(connectorTid.load()));
  }));
  // Uses EXPECT, as the wait above does: leaving the test early would destroy two joinable
  // threads, which terminates the program.
  EXPECT_FALSE(connected.load());
  // Must come before the joins. The emitter spins until this is set, and the connector waits for
  // the emitter.
  slow.release = true;
  emitter.join();
  connector.join();
  EXPECT_TRUE(connected.load());
  EXPECT_EQ(sig.connection_count(), 2u);
}

TEST_F(SigslotTest, CopiedSlotObjectGetsDuplicateConnections) {
  sigslot::signal1<int, single_threaded> sig;
  Listener a("a");
  sig.connect(&a, &Listener::OnEvent);
  {
    // Copying a slot object connects the copy to the same signals, with calls going to the copy
    // itself. The new name is given afterwards, so b:1 proves that the call reached b and not a.
    Listener b(a);
    b.name = "b";
    sig.emit(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:1", "b:1"}));
  }
  g_log.clear();
  sig.emit(2);
  // The copy took only its own connection with it.
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:2"}));
}

TEST_F(SigslotTest, ZeroToThreeArguments) {
  struct All : has_slots<single_threaded> {
    int sum = 0;
    void S0() { sum += 1; }
    void S2(int a, int b) { sum += a + b; }
    void S3(int a, int b, int c) { sum += a + b + c; }
  } all;
  sigslot::signal0<single_threaded> s0;
  sigslot::signal2<int, int> s2;
  sigslot::signal3<int, int, int, single_threaded> s3;
  s0.connect(&all, &All::S0);
  s2.connect(&all, &All::S2);
  s3.connect(&all, &All::S3);
  s0.emit();
  s2.emit(10, 20);
  s3(100, 200, 300);
  // S0 adds 1, S2 adds 30 and S3 adds 600. The third signal is fired by its call operator, which
  // does the same as emit.
  EXPECT_EQ(all.sum, 631);
  EXPECT_EQ(all.sender_count(), 3u);
}

}  // namespace
