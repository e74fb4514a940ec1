// Connectors: one TCP connect per Start on a work item, names through the
// process's resolver, one acknowledgement, the socket handed to a channel.
// Everything stays on loopback; names are "localhost" or answered by a seam.
#include "connectorsock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "channelsock.h"
#include "ddnsparser.h"
#include "helperthread.h"
#include "paramset.h"
#include "platform/clock.h"
#include "support/cameradevice_harness.h"
#include "platform/resolve.h"

namespace {

using devtest::JumpClock;
using devtest::WaitUntil;

// Stop looks at its flag every few milliseconds; this bound only has to tell
// "did not wait for the stalled work" from "waited", with room for a loaded machine.
constexpr int64_t kStopBoundMs = 1000;

int64_t MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// A loopback listener on a port the kernel picks.
class Listener {
 public:
  explicit Listener(int backlog = 16) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, backlog);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    for (int fd : accepted_) close(fd);
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  // The next connection within the time, or -1.
  int Accept(int timeoutMs = 2000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
  }
  void CloseListener() {
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> accepted_;
};

// Counts acknowledgements; may run an action inside the callback.
struct AckRecorder : IConnectorCB {
  std::atomic<int> count{0};
  std::atomic<int> lastError{99};
  IConnector* lastConnector = nullptr;
  std::function<void(IConnector*)> onAck;
  void OnConnectorAck(IConnector* connector, int error) override {
    ++count;
    lastError = error;
    lastConnector = connector;
    if (onAck) onAck(connector);
  }
};

std::unique_ptr<IConnector> MakeConnector(const char* addr, int port) {
  CParamSet params;
  params.SetString("addr", addr);
  params.SetInt("port", port);
  return std::unique_ptr<IConnector>(CConnectorFactory::Create(&params));
}

bool WaitDone(IConnector* c, int timeoutMs = 3000) {
  return WaitUntil([&] { return c->GetStatus() != eIConnectorStatus_Connecting; }, timeoutMs);
}

class ConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override { JumpClock::Install(); }
  void TearDown() override {
    if (parser_ != nullptr) {
      parser_->Stop();
      delete parser_;
    }
    if (helper_ != nullptr) {
      helper_->Stop();
      delete helper_;
    }
  }
  void StartResolver() {
    parser_ = new CDdnsParser();
    ASSERT_EQ(parser_->Start(), 0);
  }
  void StartHelper() {
    helper_ = new CHelperThread();
    ASSERT_EQ(helper_->Start(), 0);
  }
  // Moves the clock a second at a time, giving the resolver up to 20 ms to
  // act on each, until `done` holds. The clock stands still as soon as
  // `moving` says so.
  template <class Done, class Moving>
  static bool StepClockUntil(Done done, Moving moving) {
    for (int step = 0; step < 500; ++step) {
      if (moving()) JumpClock::Advance(1000);
      if (WaitUntil(done, 20)) return true;
    }
    return done();
  }
  // Lets the resolver's timer run until the connector has its answer. Once
  // the answer is in the cache the clock stops, so that the connect's own
  // time-out cannot run out however slowly the connect thread runs.
  bool TickUntilDone(IConnector* c) {
    const CStringEx name = static_cast<CConnectorSock*>(c)->GetAddr();
    return StepClockUntil([&] { return c->GetStatus() != eIConnectorStatus_Connecting; },
                          [&] {
                            CStringEx ip;
                            return parser_ == nullptr || parser_->GetParseResult(name, ip) != 0;
                          });
  }

  CDdnsParser* parser_ = nullptr;
  CHelperThread* helper_ = nullptr;
};

TEST_F(ConnectorTest, FactoryReadsAddressAndPortAndRefusesNoParameters) {
  EXPECT_EQ(CConnectorFactory::Create(nullptr), nullptr);
  auto c = MakeConnector("127.0.0.1", 554);
  ASSERT_NE(c, nullptr);
  auto* sock = static_cast<CConnectorSock*>(c.get());
  EXPECT_EQ(sock->GetAddr(), CStringEx("127.0.0.1"));
  EXPECT_EQ(sock->GetPort(), 554);
  EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Idle);
  EXPECT_EQ(c->GetCB(), nullptr);
  EXPECT_EQ(c->Process(), 0);  // nothing to report yet
  EXPECT_EQ(c->CreateChannel(), nullptr);
  EXPECT_EQ(CChannelFactory::Create(nullptr), nullptr);
}

TEST_F(ConnectorTest, DottedAddressConnectsWithoutResolverAndAcksOnce) {
  Listener l;
  auto c = MakeConnector("127.0.0.1", l.port());
  AckRecorder cb;
  c->SetCB(&cb);
  ASSERT_EQ(c->Start(), 0);
  ASSERT_TRUE(WaitDone(c.get()));
  EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Connected);
  EXPECT_GE(l.Accept(), 0);

  EXPECT_EQ(c->Process(), 0);
  EXPECT_EQ(c->Process(), -1);
  EXPECT_EQ(c->Process(), -1);
  EXPECT_EQ(cb.count.load(), 1);
  EXPECT_EQ(cb.lastError.load(), 0);
  EXPECT_EQ(cb.lastConnector, c.get());

  std::unique_ptr<IChannel> ch(CChannelFactory::Create(c.get()));
  ASSERT_NE(ch, nullptr);
  SOCKET s = static_cast<CChannelSock*>(ch.get())->GetSocket();
  EXPECT_NE(s, INVALID_SOCKET);
  EXPECT_TRUE(platform::IsNonBlocking(s));
  EXPECT_EQ(c->CreateChannel(), nullptr);
  // The connector no longer owns the socket: stopping it leaves the channel's alone.
  c->Stop();
  EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Idle);
  EXPECT_EQ(ch->Send("x", 1), 1);
}

TEST_F(ConnectorTest, FailedAttemptsAckMinusOneAndGiveNoChannel) {
  Listener closed;
  const int deadPort = closed.port();
  closed.CloseListener();
  platform::ScopedResolver seam(platform::FailingResolver());
  StartResolver();
  struct Case {
    const char* name;
    const char* addr;
    int port;
  };
  for (Case k : {Case{"refused", "127.0.0.1", deadPort}, Case{"empty address", "", 80},
                 Case{"unknown name", "nowhere.invalid", 80}}) {
    SCOPED_TRACE(k.name);
    auto c = MakeConnector(k.addr, k.port);
    AckRecorder cb;
    c->SetCB(&cb);
    ASSERT_EQ(c->Start(), 0);
    ASSERT_TRUE(TickUntilDone(c.get()));
    EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Failed);
    EXPECT_EQ(c->Process(), 0);
    EXPECT_EQ(c->Process(), -1);
    EXPECT_EQ(cb.count.load(), 1);
    EXPECT_EQ(cb.lastError.load(), -1);
    EXPECT_EQ(c->CreateChannel(), nullptr);
  }
}

TEST_F(ConnectorTest, HostNameWaitsForItsFirstLookupThenUsesTheCache) {
  Listener l;
  auto calls = std::make_shared<int>(0);
  platform::ScopedResolver seam(platform::TableResolver({{"cam.test", {"10.9.9.9", "127.0.0.1"}}}, calls));
  StartResolver();

  auto first = MakeConnector("cam.test", l.port());
  ASSERT_EQ(first->Start(), 0);
  // Without the resolver's timer nothing happens. The look-up and the answer
  // each wait for a tick a second apart, so there is no event to wait for:
  // a bounded negative check well inside that second.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(first->GetStatus(), eIConnectorStatus_Connecting);
  ASSERT_TRUE(TickUntilDone(first.get()));
  EXPECT_EQ(first->GetStatus(), eIConnectorStatus_Connected);  // the last IPv4 answer
  EXPECT_EQ(*calls, 1);

  // The second connect finds the cached answer at once, timer or not.
  auto second = MakeConnector("cam.test", l.port());
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(second->Start(), 0);
  ASSERT_TRUE(WaitDone(second.get(), 2000));
  EXPECT_LT(MsSince(t0), 500);
  EXPECT_EQ(second->GetStatus(), eIConnectorStatus_Connected);
}

TEST_F(ConnectorTest, LocalhostResolvesThroughTheSystemResolver) {
  Listener l;
  StartResolver();
  auto c = MakeConnector("localhost", l.port());
  ASSERT_EQ(c->Start(), 0);
  ASSERT_TRUE(TickUntilDone(c.get()));
  EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Connected);
  CStringEx ip;
  EXPECT_EQ(parser_->GetParseResult("localhost", ip), 0);
  EXPECT_EQ(ip, CStringEx("127.0.0.1"));
}

TEST_F(ConnectorTest, NameWithoutResolverFails) {
  auto c = MakeConnector("localhost", 80);
  AckRecorder cb;
  c->SetCB(&cb);
  ASSERT_EQ(c->Start(), 0);
  ASSERT_TRUE(WaitDone(c.get()));
  EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Failed);
  c->Process();
  EXPECT_EQ(cb.lastError.load(), -1);
}

TEST_F(ConnectorTest, StopDuringResolutionEndsQuicklyWithoutAck) {
  platform::StallingResolver stall;
  platform::ScopedResolver seam(stall.resolver());
  StartResolver();
  auto c = MakeConnector("stall.test", 80);
  AckRecorder cb;
  c->SetCB(&cb);
  ASSERT_EQ(c->Start(), 0);
  ASSERT_TRUE(StepClockUntil([&] { return stall.started() == 1; }, [] { return true; }));
  EXPECT_EQ(c->Start(), -1);  // a second Start while the first runs
  EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Connecting);

  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(c->Stop(), 0);
  // The look-up stalls until released, so any bound proves Stop did not wait for it;
  // a wide one keeps a loaded machine from failing the test.
  EXPECT_LT(MsSince(t0), kStopBoundMs);
  EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Idle);
  stall.Release();
  // The released answer reaches the cache; the stopped connector ignores it.
  auto cached = [&] {
    CStringEx ip;
    return parser_->GetParseResult("stall.test", ip) == 0;
  };
  ASSERT_TRUE(StepClockUntil(cached, [] { return true; }));
  EXPECT_EQ(c->Process(), 0);
  EXPECT_EQ(cb.count.load(), 0);
  EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Idle);
}

// A listener whose accept queue is full drops further SYNs, so a connect
// to it hangs: the only loopback way to keep a connect under way.
class StalledConnect : public ConnectorTest {
 protected:
  void SetUp() override {
    ConnectorTest::SetUp();
    listener_ = std::make_unique<Listener>(0);
    for (int i = 0; i < 4; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(listener_->port()));
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(fd);
    }
    // The accept queue is full once a filler got through.
    ASSERT_TRUE(WaitUntil([&] {
      for (int fd : fillers_) {
        pollfd p{fd, POLLOUT, 0};
        int err = -1;
        socklen_t len = sizeof err;
        if (poll(&p, 1, 0) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return true;
      }
      return false;
    }));
  }
  void TearDown() override {
    for (int fd : fillers_) close(fd);
    ConnectorTest::TearDown();
  }
  // Starts a connect and checks that it really hangs.
  void StartStalled(IConnector* c) {
    ASSERT_EQ(c->Start(), 0);
    // A connect that did not hang ends at once on loopback: a bounded
    // negative check, and a kernel that fails it only skips the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (c->GetStatus() != eIConnectorStatus_Connecting) GTEST_SKIP() << "this kernel accepts past the backlog";
  }
  std::unique_ptr<Listener> listener_;
  std::vector<int> fillers_;
};

TEST_F(StalledConnect, ConnectTimesOutAfterEightSeconds) {
  auto c = MakeConnector("127.0.0.1", listener_->port());
  AckRecorder cb;
  c->SetCB(&cb);
  const uint64_t started = platform::NowMs();
  StartStalled(c.get());
  if (IsSkipped()) return;
  // Seven seconds after the start, whatever time the start itself took.
  const uint64_t spent = platform::NowMs() - started;
  JumpClock::Advance(spent < 7000 ? 7000 - spent : 0);
  // The connect thread looks at the clock every few milliseconds and shows
  // nothing when it finds time left: a bounded negative check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Connecting);
  JumpClock::Advance(1000);
  ASSERT_TRUE(WaitDone(c.get(), 10000));
  EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Failed);
  c->Process();
  EXPECT_EQ(cb.count.load(), 1);
  EXPECT_EQ(cb.lastError.load(), -1);
}

TEST_F(StalledConnect, StopEndsAConnectUnderWay) {
  auto c = MakeConnector("127.0.0.1", listener_->port());
  AckRecorder cb;
  c->SetCB(&cb);
  StartStalled(c.get());
  if (IsSkipped()) return;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(c->Stop(), 0);
  EXPECT_LT(MsSince(t0), kStopBoundMs);  // far below the eight-second connect time-out
  EXPECT_EQ(c->GetStatus(), eIConnectorStatus_Idle);
  EXPECT_EQ(c->Process(), 0);
  EXPECT_EQ(cb.count.load(), 0);
}

TEST_F(ConnectorTest, DestroyedFromItsOwnAckOnTheHelperThread) {
  StartHelper();
  Listener l;
  IConnector* c = MakeConnector("127.0.0.1", l.port()).release();
  AckRecorder cb;
  cb.onAck = [&](IConnector*) {
    CConnectorFactory::Destroy(c);
    EXPECT_EQ(c, nullptr);
  };
  c->SetCB(&cb);
  ASSERT_EQ(c->Start(), 0);
  int peer = l.Accept();
  ASSERT_GE(peer, 0);
  IConnector* held = c;
  ASSERT_TRUE(WaitDone(held));
  EXPECT_EQ(held->Process(), 0);
  EXPECT_EQ(cb.count.load(), 1);
  // The helper stopped and deleted it: its socket closed, so the peer reads
  // end of stream.
  pollfd p{peer, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  char b;
  EXPECT_EQ(recv(peer, &b, 1, 0), 0);
}

}  // namespace
