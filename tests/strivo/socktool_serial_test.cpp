// socketpair on its fixed ports 20000..20099: runs alone.
#include "socktool.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_trace_capture.h"
#include "support/text_lines.h"
#include "support/proc_usage.h"

namespace {

using vyrtest::HasLine;

using procusage::OpenDescriptors;

// Listens on 127.0.0.1:port; INVALID_SOCKET when the port is taken already.
SOCKET Occupy(int port) {
  SOCKET s = platform::Socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;  // earlier pairs leave TIME_WAIT entries on these ports
  platform::SetSockOpt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (platform::Bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || platform::Listen(s, 1) != 0)
    CSockTool::CLOSE_SOCKET(s);
  return s;
}

TEST(SockToolSerial, PairFailsWhenAllHundredPortsAreBusy) {
  BaseTraceCapture trace;
  std::vector<SOCKET> held;
  for (int port = 20000; port < 20100; ++port) held.push_back(Occupy(port));
  CSockTool::GetErrorDesc(1);  // the trace sink opens its socket on first use
  int before = OpenDescriptors();
  SOCKET first = INVALID_SOCKET, second = INVALID_SOCKET;
  EXPECT_EQ(CSockTool::socketpair(first, second), -1);
  EXPECT_EQ(first, INVALID_SOCKET);
  EXPECT_EQ(second, INVALID_SOCKET);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(HasLine(trace.Take(), "3|Fail to listen for socketpair"));

  // Ports are tried in order: freeing one hands out exactly that one.
  CSockTool::CLOSE_SOCKET(held[37]);
  ASSERT_EQ(CSockTool::socketpair(first, second), 0);
  EXPECT_EQ(CSockTool::GetPort(first), 20037);
  CSockTool::CLOSE_SOCKET(first);
  CSockTool::CLOSE_SOCKET(second);
  for (SOCKET& s : held) CSockTool::CLOSE_SOCKET(s);
}

SOCKET g_stranger = INVALID_SOCKET;
void ConnectStranger(int port) {
  g_stranger = CSockTool::SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_EQ(CSockTool::Connect(g_stranger, "127.0.0.1", port, 1000), 0);
}

TEST(SockToolSerial, PairRefusesAStrangerWhoConnectsFirst) {
  BaseTraceCapture trace;
  SetSocketPairListenHookForTesting(&ConnectStranger);
  SOCKET first = INVALID_SOCKET, second = INVALID_SOCKET;
  int rc = CSockTool::socketpair(first, second);
  SetSocketPairListenHookForTesting(nullptr);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(g_stranger, INVALID_SOCKET);
  EXPECT_EQ(CSockTool::GetPeerPort(first), CSockTool::GetPort(second));
  EXPECT_NE(CSockTool::GetPeerPort(first), CSockTool::GetPort(g_stranger));
  EXPECT_TRUE(HasLine(trace.Take(), "socketpair: closed a stranger's connection from 127.0.0.1:"));
  // The stranger was hung up on; the pair works.
  char c = 0;
  EXPECT_LE(CSockTool::RecvWithTimeout(g_stranger, &c, 1, 2), 0);
  EXPECT_EQ(CSockTool::SendEx(second, "k", 1), 0);
  EXPECT_EQ(CSockTool::RecvEx(first, &c, 1), 1);
  EXPECT_EQ(c, 'k');
  CSockTool::CLOSE_SOCKET(g_stranger);
  CSockTool::CLOSE_SOCKET(first);
  CSockTool::CLOSE_SOCKET(second);
}

}  // namespace
