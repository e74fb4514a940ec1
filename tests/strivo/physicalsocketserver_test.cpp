/*
 * Runs PhysicalSocketServer on real descriptors and checks when Wait returns and which handlers it
 * calls. An FdDispatcher registers itself with the server; Wait reads its wanted events and, if
 * asked to process I/O, passes readiness to HandleEvent, which records it and drops the served
 * bits until the test arms them again. Log lines and the order of calls go to globals that the
 * fixture clears before each test. A server must be declared before its dispatchers, because their
 * destructors call back into it.
 */
#include "physicalsocketserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "debugtrace.h"
#include "logging.h"
#include "support/fake_trace_viewer.h"
#include "support/held_port.h"
#include "support/thread_state.h"
#include "support/wait.h"

namespace {

std::vector<std::string> g_lines;
void Capture(const std::string& text, int) { g_lines.push_back(text); }

// Shared by all dispatchers, since their own event lists cannot show who was called first.
std::vector<std::string> g_order;

// A socket dispatcher over one descriptor, recording what it is given.
class FdDispatcher : public Dispatcher {
 public:
  // Takes over the descriptor and closes it in the destructor; the test closes only the other end.
  FdDispatcher(PhysicalSocketServer* ss, int fd, uint32_t wanted, std::string name)
      : ss_(ss), fd_(fd), wanted_(wanted), name_(std::move(name)) {
    ss_->AddDispatcher(this);
  }
  ~FdDispatcher() override {
    // Leaves the server before the descriptor is closed, so the server does not go on watching a
    // closed number.
    if (registered_) ss_->RemoveDispatcher(this);
    close(fd_);
  }
  // Asks again for events that HandleEvent has cleared.
  void Arm(uint32_t wanted) { wanted_ = wanted; }
  void Unregister() {
    if (!registered_) return;
    // The flag keeps the destructor from removing the dispatcher a second time, which the server
    // would log as a warning.
    registered_ = false;
    ss_->RemoveDispatcher(this);
  }
  uint32_t WantedEvents() override { return wanted_; }
  void PrepareEvent(uint32_t) override {}
  void HandleEvent(uint32_t ff, int err) override {
    events.push_back({ff, err});
    g_order.push_back(name_);
    if (ff & DE_READ) {
      char buf[64];
      // MSG_DONTWAIT is needed because the socket pairs are blocking; a read without data would
      // otherwise hang the pass.
      ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      (void)n;
    }
    wanted_ &= ~ff;  // each readiness announced once per attempt
    if (ff & DE_CLOSE) {
      wanted_ = 0;
      Unregister();  // a closed socket leaves the server
    }
    // Runs last, when the event is recorded and its bit cleared, so a nested wait in the callback
    // does not deliver the same readiness again.
    if (on_event) on_event();
  }
  platform::WakeupEvent* EventHandle() override { return nullptr; }
  SOCKET SocketHandle() override { return static_cast<SOCKET>(fd_); }
  bool DeliverPendingClose() override { return false; }

  std::vector<std::pair<uint32_t, int>> events;
  std::function<void()> on_event;

 private:
  PhysicalSocketServer* ss_;
  int fd_;
  uint32_t wanted_;
  std::string name_;
  bool registered_ = true;
};

class RecordingEvent : public EventDispatcher {
 public:
  explicit RecordingEvent(PhysicalSocketServer* ss) : EventDispatcher(ss) {}
  // Writes to the same list as the sockets, so that the turns of both kinds can be compared.
  void HandleEvent(uint32_t, int) override { g_order.push_back("event"); }
};

class PhysicalSocketServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    g_order.clear();
    LogLine::SetDebugWriterForTesting(&Capture);
  }
  void TearDown() override { LogLine::SetDebugWriterForTesting(nullptr); }
  // A connected pair; the first end gets the readiness.
  static std::pair<int, int> Pair() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    return {sv[0], sv[1]};
  }
};

int64_t MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(PhysicalSocketServerTest, WakeUpBeforeWaitReturnsAtOnceAndIsConsumed) {
  PhysicalSocketServer ss;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(ss.Wait(0, true));
  ss.WakeUp();
  // Waits without limit, so a lost wake-up would hang here instead of passing unnoticed.
  EXPECT_TRUE(ss.Wait(-1, true));
  EXPECT_LT(MsSince(t0), 1000);
  t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(ss.Wait(40, true));  // the wake-up was reset: this one times out
  // Slightly less than the 40 ms asked for, to allow for timer rounding.
  EXPECT_GE(MsSince(t0), 35);
}

TEST_F(PhysicalSocketServerTest, WakeUpFromAnotherThreadEndsInfiniteWait) {
  PhysicalSocketServer ss;
  // Taken on this thread, the one that will call Wait; inside the lambda it would name the waker
  // instead.
  const pid_t waiter = gettid();
  // Wakes the wait once it is under way (a wake-up before it would be kept
  // and end it at once, which another test covers).
  std::thread waker([&] {
    EXPECT_TRUE(vyrtest::WaitUntil([&] { return vyrtest::ThreadAsleep(waiter); }));
    ss.WakeUp();
  });
  EXPECT_TRUE(ss.Wait(-1, false));
  waker.join();
}

// A handler that posts to its own thread ends the wait once the handlers are
// done, and leaves no wake-up behind; so does one that first runs a wait of
// its own.
TEST_F(PhysicalSocketServerTest, AWakeUpFromAHandlerEndsTheWaitAndLeavesNoneBehind) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "a nested wait in the handler" : "a plain handler");
    PhysicalSocketServer ss;
    auto [a, b] = Pair();
    FdDispatcher d(&ss, a, DE_READ, "d");
    d.on_event = [&] {
      ss.WakeUp();
      if (nested) {
        // The inner wait may use up the wake-up, yet the outer one must still end early.
        EXPECT_TRUE(ss.Wait(20, true));
      }
    };
    ASSERT_EQ(write(b, "x", 1), 1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(ss.Wait(vyrtest::ScaledMs(5000), true));
    // Far below the 5000 ms limit, so ending by timeout cannot pass for ending by wake-up.
    EXPECT_LT(MsSince(t0), vyrtest::ScaledMs(2000));
    EXPECT_EQ(d.events.size(), 1u);
    t0 = std::chrono::steady_clock::now();
    // A wake-up left over from the handler would end this wait before its 40 ms are up.
    EXPECT_TRUE(ss.Wait(40, true));
    EXPECT_GE(MsSince(t0), 35);
    close(b);
  }
}

TEST_F(PhysicalSocketServerTest, ReadinessDispatchedOnlyWithProcessIo) {
  PhysicalSocketServer ss;
  auto [a, b] = Pair();
  FdDispatcher d(&ss, a, DE_READ, "d");
  ASSERT_EQ(write(b, "x", 1), 1);
  // The socket is readable all along, but without I/O processing its handler is not called; the
  // readiness is still there for the next wait.
  EXPECT_TRUE(ss.Wait(30, false));
  EXPECT_TRUE(d.events.empty());
  EXPECT_TRUE(ss.Wait(0, true));
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].first, static_cast<uint32_t>(DE_READ));
  close(b);
}

TEST_F(PhysicalSocketServerTest, SocketEventWinsOverEventDispatchers) {
  PhysicalSocketServer ss;
  // Built before the socket dispatcher, so the order in which they were built cannot be why the
  // socket comes first.
  RecordingEvent ev(&ss);
  auto [a, b] = Pair();
  FdDispatcher d(&ss, a, DE_READ, "socket");
  ASSERT_EQ(write(b, "x", 1), 1);
  ev.Raise();
  EXPECT_TRUE(ss.Wait(100, true));
  ASSERT_GE(g_order.size(), 2u);
  EXPECT_EQ(g_order[0], "socket");
  EXPECT_EQ(g_order[1], "event");
  close(b);
}

TEST_F(PhysicalSocketServerTest, RemovingDispatchersDuringDispatchSkipsAndRepeatsNothing) {
  PhysicalSocketServer ss;
  std::vector<int> peers;
  std::vector<std::unique_ptr<FdDispatcher>> ds;
  for (int i = 0; i < 4; ++i) {
    auto [a, b] = Pair();
    peers.push_back(b);
    ds.push_back(std::make_unique<FdDispatcher>(&ss, a, DE_READ, "d" + std::to_string(i)));
    ASSERT_EQ(write(b, "x", 1), 1);
  }
  // d1 removes itself and d0 (already visited): d2 and d3 are still visited once.
  ds[1]->on_event = [&] {
    ds[1]->Unregister();
    // Both removals lie at or before the current position. A pass that went on by a plain index
    // would then skip d2 and d3.
    ds[0]->Unregister();
  };
  EXPECT_TRUE(ss.Wait(0, true));
  EXPECT_EQ(g_order, (std::vector<std::string>{"d0", "d1", "d2", "d3"}));
  EXPECT_EQ(ss.dispatcher_count(), 3u);  // signaler, d2, d3

  // The dispatchers close the first ends themselves.
  for (int p : peers) close(p);
}

TEST_F(PhysicalSocketServerTest, RemovingTheNextDispatcherSkipsIt) {
  PhysicalSocketServer ss;
  std::vector<int> peers;
  std::vector<std::unique_ptr<FdDispatcher>> ds;
  for (int i = 0; i < 3; ++i) {
    auto [a, b] = Pair();
    peers.push_back(b);
    ds.push_back(std::make_unique<FdDispatcher>(&ss, a, DE_READ, "d" + std::to_string(i)));
    ASSERT_EQ(write(b, "x", 1), 1);
  }
  // The pass must notice that d1 is gone, since a pointer kept from its start would now lead to
  // freed memory.
  ds[0]->on_event = [&] { ds[1].reset(); };  // destroyed before its turn
  EXPECT_TRUE(ss.Wait(0, true));
  EXPECT_EQ(g_order, (std::vector<std::string>{"d0", "d2"}));
  for (int p : peers) close(p);
}

TEST_F(PhysicalSocketServerTest, FailedConnectArrivesAsCloseWithItsError) {
  // A loopback port with nobody listening, held so no other test takes it.
  const vyrtest::DeadPort closed(SOCK_STREAM);
  ASSERT_NE(closed.port(), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(closed.port()));

  PhysicalSocketServer ss;
  // Non-blocking, so that connect need not wait for the outcome and the refusal can arrive through
  // Wait.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ASSERT_TRUE(r == 0 || errno == EINPROGRESS || errno == ECONNREFUSED);
  FdDispatcher d(&ss, fd, DE_CONNECT, "c");
  EXPECT_TRUE(ss.Wait(300, true));
  ASSERT_EQ(d.events.size(), 1u);
  // Only DE_CONNECT was asked for, but a failed connect is delivered as DE_CLOSE.
  EXPECT_EQ(d.events[0].first, static_cast<uint32_t>(DE_CLOSE));
  // The error reaches the handler as 10061 rather than as the system's ECONNREFUSED value, and the
  // log line carries the same number.
  EXPECT_EQ(d.events[0].second, 10061);
  ASSERT_FALSE(g_lines.empty());
  EXPECT_NE(g_lines.back().find("PhysicalSocketServer got FD_CONNECT_BIT error 10061"), std::string::npos);
}

TEST_F(PhysicalSocketServerTest, PeerCloseAfterDataGivesReadThenClose) {
  PhysicalSocketServer ss;
  auto [a, b] = Pair();
  FdDispatcher d(&ss, a, DE_READ, "d");
  ASSERT_EQ(write(b, "x", 1), 1);
  close(b);
  EXPECT_TRUE(ss.Wait(0, true));
  ASSERT_EQ(d.events.size(), 1u);
  // The peer is already closed, but one byte is still unread, so the data is announced first and
  // the close held back.
  EXPECT_EQ(d.events[0].first, static_cast<uint32_t>(DE_READ));
  d.Arm(DE_READ);  // the next read attempt
  EXPECT_TRUE(ss.Wait(0, true));
  ASSERT_EQ(d.events.size(), 2u);
  EXPECT_EQ(d.events[1].first, static_cast<uint32_t>(DE_CLOSE));
  // Error 0 marks an orderly close, unlike the failed connect above.
  EXPECT_EQ(d.events[1].second, 0);
}

TEST_F(PhysicalSocketServerTest, UnknownDispatcherRemovalWarns) {
  PhysicalSocketServer ss;
  auto [a, b] = Pair();
  FdDispatcher d(&ss, a, 0, "d");
  d.Unregister();
  // Calls the server directly, because Unregister would return early on its flag.
  ss.RemoveDispatcher(&d);  // a second removal
  // Exactly one line: the first, valid removal must log nothing.
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_NE(g_lines[0].find("PhysicalSocketServer asked to remove a unknown dispatcher, potentially from a "
                            "duplicate call to Add."),
            std::string::npos);
  // Compared only up to the colon, so that the line number in the source may change.
  EXPECT_EQ(g_lines[0].rfind("Warning(physicalsocketserver.cpp:", 0), 0u);
  close(b);
}

// Arming the sockets of each pass leaves no line in the trace: with
// streaming cameras a line per pass would flood the viewer.
TEST_F(PhysicalSocketServerTest, PassesWriteNothingToTheTrace) {
  ScopedRuntimeDir runtime;
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  PhysicalSocketServer ss;
  auto [a, b] = Pair();
  // An idle connected socket is writable, so with DE_WRITE armed every pass has something to
  // deliver.
  FdDispatcher d(&ss, a, DE_READ | DE_WRITE, "d");
  for (int pass = 0; pass < 50; ++pass) {
    d.Arm(DE_READ | DE_WRITE);
    EXPECT_TRUE(ss.Wait(0, true));
  }
  ASSERT_FALSE(d.events.empty());
  CDT_TRACE(5)("%s", "end of passes");
  // The closing line serves as a marker: once the viewer has it, the lines of the passes can be
  // searched.
  ASSERT_NE(viewer.WaitForLine("end of passes", 5000), "");
  for (const std::string& line : viewer.Lines()) EXPECT_EQ(line.find("WSAEventSelect"), std::string::npos) << line;
  close(b);
}

}  // namespace
