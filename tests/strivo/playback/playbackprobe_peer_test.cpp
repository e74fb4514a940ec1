// The reachability probe against real loopback sockets: a listener, a closed
// port, a listener whose backlog is full, and texts that are no address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "devicestatusprobe.h"
#include "support/fake_trace_viewer.h"
#include "support/playback_harness.h"
#include "support/wait.h"

using namespace playback;
using namespace playbacktest;

namespace {

// A TCP socket bound on a loopback address, listening when backlog >= 0.
class Loopback {
 public:
  // Port 0 lets the kernel choose a free port, which getsockname then reads back; port_ stays 0 if
  // the bind fails. With a negative backlog the socket is bound but never listens, so connects to
  // it are refused.
  Loopback(const char* address, int backlog, int port = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets a test bind the same port again shortly after an earlier socket on it was closed.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    if (backlog >= 0) listen(fd_, backlog);
  }
  ~Loopback() {
    for (int c : clients_) close(c);
    close(fd_);
  }
  int port() const { return port_; }
  // Connects a client that nobody accepts; true once it is established.
  bool Fill(const char* address) {
    // Non-blocking, so connect returns at once and the poll below bounds the wait to 200 ms. A
    // connection stuck in SYN_SENT never becomes writable and makes the result false.
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    clients_.push_back(c);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, address, &a.sin_addr);
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{c, POLLOUT, 0};
    return poll(&p, 1, 200) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
};

class ProbeTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ForgetReachabilityForTest(); }
  void TearDown() override {
    // The timeout is set by a free function and so outlasts a test; without this reset the 100 ms
    // of the backlog test would apply to later ones.
    SetProbeTimeoutMsForTest(0);
    for (const std::string& line : viewer_.Lines()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
  }
  // Gives -1 when no result is stored, 0 for unreachable and 1 for reached, so a probe that never
  // ran cannot pass for one that failed.
  static int Reached(const std::string& address) {
    bool reached = false;
    if (!LookupReachability(address, &reached)) return -1;
    return reached ? 1 : 0;
  }

  ScopedZone zone_{GetParam()};
  ScopedRuntimeDir runtime_;
  FakeTraceViewer viewer_;
};

TEST_P(ProbeTest, ListenerIsReachedAndRefusedOrInvalidAddressesAreNot) {
  Loopback listener("127.0.0.2", 4);
  DetectDeviceStatus("127.0.0.2", listener.port());
  EXPECT_EQ(Reached("127.0.0.2"), 1);

  // The port number is kept after its socket is closed at the end of the scope, which gives a port
  // that was just free and has no listener.
  int closedPort;
  {
    Loopback gone("127.0.0.3", -1);
    closedPort = gone.port();
  }
  DetectDeviceStatus("127.0.0.3", closedPort);
  EXPECT_EQ(Reached("127.0.0.3"), 0);  // a refused connect is writable too, but not reached

  for (const char* text : {"localhost.invalid", "127.1", "", "127.0.0.2:80"}) {
    DetectDeviceStatus(text, listener.port());
    EXPECT_EQ(Reached(text), 0) << text;
  }
}

TEST_P(ProbeTest, ListenerWithAFullBacklogTimesOut) {
  // On Linux a backlog of 0 still admits one completed connection. The first Fill takes that place
  // and must succeed; the result of the second does not matter.
  Loopback listener("127.0.0.4", 0);
  ASSERT_TRUE(listener.Fill("127.0.0.4"));
  // Further connections now wait in SYN_SENT: the probe runs out of time.
  listener.Fill("127.0.0.4");
  // A short limit keeps the test quick, as this probe can only end by running out of time.
  SetProbeTimeoutMsForTest(100);
  DetectDeviceStatus("127.0.0.4", listener.port());
  EXPECT_EQ(Reached("127.0.0.4"), 0);
}

TEST_P(ProbeTest, StartProbesAgainAnAddressFoundUnreachable) {
  ScriptedLan lan;
  PlaybackDeviceImpl device;
  device.SetLanApiForTest(&lan);
  PlaybackChannelInfo info = Window(2026, 7, 15);
  info.address = "127.0.0.5";
  info.channel = 1;
  int port;
  {
    // Reserves a port number and frees it again, so the device first finds nobody there and a
    // listener can later appear on the same port.
    Loopback gone("127.0.0.5", -1);
    port = gone.port();
  }
  info.port = port;
  info.nvrPort = port;
  device.SetChannelInfo(info);
  device.Start();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return Reached("127.0.0.5") == 0; }, 10000));
  // Once the address is known to be unreachable, ten more ticks give the device ample chance to
  // search wrongly; the count below must still be 0.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return device.tick_count_for_test() >= 10; }, 10000));
  device.Stop();
  EXPECT_EQ(device.search_count_for_test(), 0);

  // The device comes up: the next Start finds it and searches.
  Loopback listener("127.0.0.5", 4, port);
  // If the port had been taken meanwhile, the bind would fail and port() would be 0, making the
  // rest of the test meaningless.
  ASSERT_EQ(listener.port(), port);
  device.Start();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return lan.CountCalls("NvrLogin") >= 1; }, 10000));
  device.Stop();
  EXPECT_EQ(Reached("127.0.0.5"), 1);
}

INSTANTIATE_TEST_SUITE_P(Zones, ProbeTest, ::testing::ValuesIn(kZones));

}  // namespace
