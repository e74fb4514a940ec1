/*
 * Drives CSockTool over real loopback TCP sockets and checks return values, the last error, traced
 * lines and assert counts side by side. Listener supplies a bound port, ClosedPort a refusing one,
 * and Connected both ends of an established connection, so one thread can play client and peer.
 * Success is not one value across the calls: Connect, SendEx and SetAsync give 0, while RecvEx,
 * SetTimeOut and SetNoDelay give 1. The fake clock and the resolver are process-wide hooks, so a
 * test that sets one must put it back before code that relies on the real one.
 */
#include "socktool.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base_trace_capture.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "platform/resolve.h"
#include "support/text_lines.h"
#include "support/proc_usage.h"
#include "support/wait.h"

namespace {

// Reaches the protected connect for the descriptor cases.
struct SockToolProbe : CSockTool {
  using CSockTool::ConnectWithTimeOut;
};

using vyrtest::HasLine;

using procusage::OpenDescriptors;

// A loopback listener on a port of the kernel's choice.
struct Listener {
  SOCKET s = INVALID_SOCKET;
  int port = 0;
  explicit Listener(int backlog = 16) {
    s = platform::Socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero here, which is what makes the kernel pick a free one; GetPort can
    // therefore only learn it after the bind.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EXPECT rather than ASSERT, because a fatal assertion returns a value expression and cannot
    // be used in a constructor.
    EXPECT_EQ(platform::Bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    EXPECT_EQ(platform::Listen(s, backlog), 0);
    port = CSockTool::GetPort(s);
  }
  ~Listener() { CSockTool::CLOSE_SOCKET(s); }
  // The caller owns the returned socket and must close it; the destructor closes just the
  // listening one.
  SOCKET Accept() { return platform::Accept(s, nullptr, nullptr); }
};

// A loopback port with nobody listening.
int ClosedPort() {
  // The port number is copied out before the destructor closes the listener, so a connect to it is
  // refused by the time the caller sees it. Nothing reserves the port afterwards, so use it right
  // away.
  Listener l;
  return l.port;
}

// A connected pair: client (ours) and the accepted server end.
struct Connected {
  SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
  Connected() {
    // The kernel completes the handshake into the backlog, so Connect returns before Accept is
    // called and one thread can do both. The listener may go at the end of the constructor, as
    // accepted sockets outlive it.
    Listener l;
    client = CSockTool::SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(CSockTool::Connect(client, "127.0.0.1", l.port, 2000), 0);
    server = l.Accept();
  }
  // CLOSE_SOCKET resets the variable to INVALID_SOCKET and leaves that value alone, so a test may
  // close one end early without a second close hitting a reused descriptor here.
  ~Connected() {
    CSockTool::CLOSE_SOCKET(client);
    CSockTool::CLOSE_SOCKET(server);
  }
};

TEST(SockTool, ErrorNamesAndUnknownCodes) {
  BaseTraceCapture trace;
  struct Row {
    int code;
    const char* name;
  } rows[] = {{11004, "WSANO_DATA"},      {10004, "WSAEINTR"},          {10035, "WSAEWOULDBLOCK"},
              {10036, "WSAEINPROGRESS"},  {10054, "WSAECONNRESET"},     {10060, "WSAETIMEDOUT"},
              {10061, "WSAECONNREFUSED"}, {10071, "WSAEREMOTE"},        {10091, "WSASYSNOTREADY"},
              {10101, "WSAEDISCON"},      {10108, "WSASERVICE_NOT_FOUND"}, {10112, "WSAEREFUSED"},
              {1, "Unknown WinSock errcode"}, {10000, "Unknown WinSock errcode"},
              {11001, "Unknown WinSock errcode"}};
  // The last three rows are misses: one far below the table, one just before its first name and
  // one in the gap between 10112 and 11004.
  for (const Row& r : rows) EXPECT_STREQ(CSockTool::GetErrorDesc(r.code), r.name) << r.code;
  // Every code between the first and the last named one that the table holds.
  int named = 0;
  // The sweep counts names over 10000 to 11010 inclusive, so an entry lost from or added to the
  // table shows up even if no row above lists it.
  for (int code = 10000; code <= 11010; ++code)
    named += std::strcmp(CSockTool::GetErrorDesc(code), "Unknown WinSock errcode") != 0;
  EXPECT_EQ(named, 59);
  // A miss is traced with the code in hex and decimal; this line comes from the row with code 1.
  EXPECT_TRUE(HasLine(trace.Take(), "5|Unknown WinSock errcode:0x1(1)"));
}

TEST(SockTool, AddressTextRules) {
  struct ValidRow {
    const char* text;
    int valid;
  } valid[] = {{"1.2.3.4", 1},   {"1.2.3.4abc", 1}, {"0.0.0.0", 1},   {"255.255.255.255", 1},
               {"1.2.3.256", 0}, {"1.2.3", 0},      {"-1.2.3.4", 0},  {"a.b.c.d", 0},
               {"", 0},          {"99999999999.1.1.1", 0}, {"1..2.3", 0}};
  for (const ValidRow& r : valid) EXPECT_EQ(CSockTool::IsValidIP(r.text), r.valid) << r.text;
  EXPECT_EQ(CSockTool::IsValidIP(nullptr), 0);

  struct CompareRow {
    const char *a, *b;
    int result;
  } compare[] = {{"10.0.0.1", "x", 1},           {"x", "10.0.0.1", 1},
                 {"10.0.0.1", "10.0.0.2", -1},   {"10.0.1.0", "10.0.0.255", 1},
                 {"10.0.0.1", "10.0.0.1", 0},    {"9.0.0.0", "10.0.0.0", -1}};
  for (const CompareRow& r : compare) EXPECT_EQ(CSockTool::CompareIP(r.a, r.b), r.result) << r.a << " " << r.b;
  EXPECT_EQ(CSockTool::CompareIP(nullptr, "1.1.1.1"), 1);
}

TEST(SockTool, ErrorCodeIsPerThread) {
  CSockTool::SetLastError(platform::WSAEWOULDBLOCK);
  EXPECT_EQ(CSockTool::IsWouldBlock(), 1);
  // Starts at -1 so that the 0 expected below proves that the thread ran and saw its own clear
  // error, not the code set by this thread.
  int other = -1;
  std::thread([&] { other = CSockTool::IsWouldBlock(); }).join();
  EXPECT_EQ(other, 0);
  // In-progress (10036) is a separate code from would-block (10035), and IsWouldBlock accepts just
  // the latter.
  CSockTool::SetLastError(platform::WSAEINPROGRESS);
  EXPECT_EQ(CSockTool::IsWouldBlock(), 0);
  EXPECT_EQ(CSockTool::GetLastError(), 10036);
}

TEST(SockTool, ConnectToListenerSucceedsAndLeavesSocketBlocking) {
  Listener l;
  SOCKET s = CSockTool::SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(CSockTool::Connect(s, "127.0.0.1", l.port, 2000), 0);
  // After success the socket is blocking; after a timeout it is left non-blocking, as
  // ConnectTimesOutOnFullBacklog shows.
  EXPECT_FALSE(platform::IsNonBlocking(s));
  SOCKET peer = l.Accept();
  // The two ends mirror each other: the remote port seen by the accepted socket is the local port
  // of the client.
  EXPECT_EQ(CSockTool::GetPeerPort(peer), CSockTool::GetPort(s));
  EXPECT_EQ(std::string(CSockTool::GetPeerIP(s).c_str()), "127.0.0.1");
  EXPECT_EQ(std::string(CSockTool::GetLocalIP(s).c_str()), "127.0.0.1");
  EXPECT_EQ(CSockTool::GetPeerPort(s), l.port);
  CSockTool::CLOSE_SOCKET(peer);
  CSockTool::CLOSE_SOCKET(s);
  EXPECT_EQ(s, INVALID_SOCKET);
}

TEST(SockTool, RefusedConnectIsNeverSuccess) {
  int port = ClosedPort();
  // Whether a refusal arrives at once or during the wait can vary, so the case runs twenty times,
  // each with a new socket and a cleared last error that cannot carry over from the round before.
  for (int i = 0; i < 20; ++i) {
    SOCKET s = CSockTool::SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    CSockTool::SetLastError(0);
    EXPECT_EQ(CSockTool::Connect(s, "127.0.0.1", port, 2000), -1);
    EXPECT_EQ(CSockTool::GetLastError(), platform::WSAECONNREFUSED);
    CSockTool::CLOSE_SOCKET(s);
  }
}

// Connect takes dotted addresses and does not resolve names; that is left to ConnectServer. Bad
// text fails with last error 5.
TEST(SockTool, ConnectRejectsTextThatIsNotAnAddress) {
  SOCKET s = CSockTool::SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  for (const char* text : {"camera.example.test", "", "300.1.1.1", "1.2.3"}) {
    CSockTool::SetLastError(0);
    EXPECT_EQ(CSockTool::Connect(s, text, 80, 100), -1) << text;
    EXPECT_EQ(CSockTool::GetLastError(), 5) << text;
  }
  CSockTool::CLOSE_SOCKET(s);
}

TEST(SockTool, ConnectTimesOutOnFullBacklog) {
  Listener l(0);
  // Fill the accept queue until a new connect no longer completes.
  std::vector<SOCKET> fillers;
  bool full = false;
  // The number of connections the kernel queues for a backlog of 0 is not fixed here, so the loop
  // connects until one fails, with 16 as its bound. The fillers stay open, since they are what
  // keeps the queue full.
  for (int i = 0; i < 16 && !full; ++i) {
    SOCKET f = CSockTool::SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    fillers.push_back(f);
    full = CSockTool::Connect(f, "127.0.0.1", l.port, 100) != 0;
  }
  ASSERT_TRUE(full);
  SOCKET s = CSockTool::SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Cleared so that ETIMEDOUT below can only come from this connect.
  errno = 0;
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(CSockTool::Connect(s, "127.0.0.1", l.port, 200), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  // The bound is 10 ms under the 200 ms asked for, which leaves room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(190));
  EXPECT_TRUE(platform::IsNonBlocking(s));  // the caller closes it
  CSockTool::CLOSE_SOCKET(s);
  for (SOCKET& f : fillers) CSockTool::CLOSE_SOCKET(f);
}

// Descriptor 1100 lies above the 1024 that an fd_set holds on Linux, so both the connect and the
// wait must cope with numbers select cannot take.
TEST(SockTool, ConnectWithTimeOutHandlesHighDescriptorsAndNullAddress) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // The soft limit can be raised without privileges only up to the hard one; where that is below
  // 1200 the test is skipped.
  if (lim.rlim_cur < 1200 && lim.rlim_max >= 1200) {
    lim.rlim_cur = 1200;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  if (lim.rlim_cur < 1200) GTEST_SKIP() << "descriptor limit too low";
  Listener l;
  SOCKET low = CSockTool::SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Yields the lowest free descriptor from 1100 upwards. It shares the open socket with low, so
  // closing low leaves the connection usable through s.
  SOCKET s = static_cast<SOCKET>(fcntl(static_cast<int>(low), F_DUPFD_CLOEXEC, 1100));
  CSockTool::CLOSE_SOCKET(low);
  ASSERT_GE(s, 1100u);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(l.port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{2, 0};
  EXPECT_EQ(SockToolProbe::ConnectWithTimeOut(s, reinterpret_cast<sockaddr*>(&a), sizeof(a), &tv), 0);
  SOCKET peer = l.Accept();
  // The byte is sent first so that the wait finds the socket readable and returns 0 instead of
  // running into its timeout.
  ASSERT_EQ(CSockTool::Send(peer, "z", 1), 1);
  EXPECT_EQ(CSockTool::WaitSocketMessage(static_cast<int>(s), 2), 0);
  EXPECT_EQ(SockToolProbe::ConnectWithTimeOut(s, nullptr, 0, &tv), -1);
  EXPECT_EQ(CSockTool::GetLastError(), platform::WSAEFAULT);
  CSockTool::CLOSE_SOCKET(peer);
  CSockTool::CLOSE_SOCKET(s);
}

TEST(SockTool, ConnectServerChecksArgumentsAndLeaksNothing) {
  BaseTraceCapture trace;
  CSockTool::GetErrorDesc(1);  // the trace sink opens its socket on first use
  // Taken after the trace sink has its socket; otherwise that descriptor would count as a leak at
  // the end.
  int before = OpenDescriptors();
  EXPECT_EQ(CSockTool::ConnectServer(nullptr, 80, 1), INVALID_SOCKET);
  EXPECT_EQ(CSockTool::ConnectServer("", 80, 1), INVALID_SOCKET);
  EXPECT_EQ(CSockTool::ConnectServer("127.0.0.1", 0, 1), INVALID_SOCKET);
  EXPECT_EQ(CSockTool::ConnectServer("127.0.0.1", -5, 1), INVALID_SOCKET);
  std::vector<std::string> lines = trace.Take();
  // Null host, empty host, port 0 and a negative port are each turned down with one line, hence
  // four.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "3|CSockTool::ConnectServer pszHost/port is null or empty"), 4);

  // This path does create a socket before it fails, so the descriptor count at the end checks that
  // the failed connect closes it.
  EXPECT_EQ(CSockTool::ConnectServer("127.0.0.1", ClosedPort(), 2), INVALID_SOCKET);
  {
    // The block limits how long the failing resolver is in place, so later lookups are not
    // affected.
    platform::ScopedResolver resolver(platform::FailingResolver());
    EXPECT_EQ(CSockTool::ConnectServer("nvr.example.test", 80, 1), INVALID_SOCKET);
  }
  EXPECT_TRUE(HasLine(trace.Take(), "3|Fail GetIP(nvr.example.test)"));
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(SockTool, ConnectServerGivesBlockingSocketWithTwentySecondTimeouts) {
  Listener l;
  platform::ScopedResolver resolver(platform::TableResolver({{"dvr.example.test", {"127.0.0.1"}}}));
  // Address text and a resolved name must lead to the same kind of socket.
  for (const char* host : {"127.0.0.1", "dvr.example.test"}) {
    SOCKET s = CSockTool::ConnectSvr(host, l.port, 2);
    ASSERT_NE(s, INVALID_SOCKET) << host;
    EXPECT_FALSE(platform::IsNonBlocking(s));
    for (int opt : {SO_RCVTIMEO, SO_SNDTIMEO}) {
      timeval tv{};
      socklen_t len = sizeof(tv);
      ASSERT_EQ(getsockopt(static_cast<int>(s), SOL_SOCKET, opt, &tv, &len), 0);
      // Both directions get 20 seconds, whatever connect timeout was passed; here that was 2.
      EXPECT_EQ(tv.tv_sec, 20);
    }
    SOCKET peer = l.Accept();
    CSockTool::CLOSE_SOCKET(peer);
    CSockTool::CLOSE_SOCKET(s);
  }
}

// RecvEx gives 1 only once the full count has arrived and 0 otherwise, while SendEx gives 0 for
// success and -1 for failure. Mixing up the two conventions inverts the check.
TEST(SockTool, RecvExReportsPeerClosingMidMessage) {
  BaseTraceCapture trace;
  Connected c;
  char whole[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  ASSERT_EQ(CSockTool::SendEx(c.server, whole, 8), 0);
  char buf[8] = {};
  EXPECT_EQ(CSockTool::RecvEx(c.client, buf, 8), 1);
  EXPECT_EQ(std::memcmp(buf, whole, 8), 0);

  ASSERT_EQ(CSockTool::SendEx(c.server, "1234", 4), 0);
  // The four bytes already sent are still delivered ahead of the end of the stream, so RecvEx gets
  // 4 of 8, then sees the close and gives 0.
  CSockTool::CLOSE_SOCKET(c.server);
  std::memset(buf, 0, sizeof(buf));
  EXPECT_EQ(CSockTool::RecvEx(c.client, buf, 8), 0);
  EXPECT_EQ(std::string(buf, 4), "1234");  // what arrived stays
  EXPECT_TRUE(HasLine(trace.Take(), ",ret=0,cbSize=8,nRecv=4,errno="));

  // A zero length counts as success and a null buffer as failure, in both directions. Each of the
  // four calls raises an assert, so the counter moves by 4.
  long asserts = CdtAssertCount();
  EXPECT_EQ(CSockTool::RecvEx(c.client, buf, 0), 1);
  EXPECT_EQ(CSockTool::RecvEx(c.client, nullptr, 4), 0);
  EXPECT_EQ(CSockTool::SendEx(c.client, buf, 0), 0);
  EXPECT_EQ(CSockTool::SendEx(c.client, nullptr, 4), -1);
  EXPECT_EQ(CdtAssertCount(), asserts + 4);
}

TEST(SockTool, SendExWaitsOutAFullNonBlockingBuffer) {
  BaseTraceCapture trace;
  Connected c;
  int small = 65536;
  setsockopt(static_cast<int>(c.client), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  ASSERT_EQ(CSockTool::SetAsync(c.client, 1), 0);
  // 2 MiB is far more than the send buffer set above, so SendEx cannot finish before the other
  // side reads.
  std::vector<unsigned char> data(2 << 20);
  // i * 31 alone repeats every 256 bytes; adding i >> 9 shifts each 512-byte block by one, so a
  // lost or repeated block shows. For example, offset 0 holds 0 and offset 512 holds 1.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31 + (i >> 9));
  std::vector<unsigned char> got(data.size());
  std::vector<std::string> lines;
  std::thread reader([&] {
    // Reads only once the sender found the buffer full.
    EXPECT_TRUE(vyrtest::WaitUntil([&] {
      // Take hands over lines it will not return again, so they are collected here for the check
      // at the end. The main thread reads the vector only after the join, which makes a lock
      // unnecessary.
      for (std::string& l : trace.Take()) lines.push_back(std::move(l));
      return HasLine(lines, "5|send need try again,idx=");
    }));
    EXPECT_EQ(CSockTool::RecvEx(c.server, got.data(), static_cast<int>(got.size())), 1);
  });
  EXPECT_EQ(CSockTool::SendEx(c.client, data.data(), static_cast<int>(data.size())), 0);
  reader.join();
  EXPECT_TRUE(got == data);
  EXPECT_TRUE(HasLine(lines, "5|send need try again,idx="));
}

// A blocking send that times out reports the same errno as a full non-blocking buffer. SendEx has
// to tell them apart: here it gives up with WSAETIMEDOUT, whereas the non-blocking case above
// retries.
TEST(SockTool, SendExGivesUpWhenABlockingSendTimesOut) {
  Connected c;
  // 100000 microseconds, so 100 ms. Nobody reads the server end, and 4 MiB cannot fit into the
  // small buffers.
  timeval tv{0, 100000};
  setsockopt(static_cast<int>(c.client), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  int small = 4096;
  setsockopt(static_cast<int>(c.client), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  setsockopt(static_cast<int>(c.server), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  std::vector<char> data(4 << 20);
  EXPECT_EQ(CSockTool::SendEx(c.client, data.data(), static_cast<int>(data.size())), -1);
  EXPECT_EQ(CSockTool::GetLastError(), platform::WSAETIMEDOUT);
}

std::atomic<uint64_t> g_fakeNow{1000};
// Returns the value before the step: 1000, then 1050, then 1100. A timeout thus runs out after a
// number of readings rather than after real waiting.
uint64_t FakeNow() { return g_fakeNow.fetch_add(50); }  // each reading moves 50 ms on

TEST(SockTool, RecvWithTimeoutReturnsWhatArrived) {
  Connected c;
  CSockTool::SetAsync(c.client, 1);
  ASSERT_EQ(CSockTool::Send(c.server, "abc", 3), 3);
  char buf[10] = {};
  platform::SetNowMsSource(&FakeNow);
  int got = CSockTool::RecvWithTimeout(c.client, buf, 10, 1);
  // Put back before the two-piece case, where the sender thread needs real time to do its part.
  platform::SetNowMsSource(nullptr);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(std::string(buf, 3), "abc");

  // Everything asked for, in two pieces.
  // The second piece goes once the receiver has taken the first.
  std::thread sender([&] {
    CSockTool::Send(c.server, "12345", 5);
    EXPECT_TRUE(vyrtest::WaitUntil([&] {
      int queued = -1;
      // FIONREAD reports the unread bytes in the client's queue; zero means that the receiver has
      // taken the first piece and must wait for the second.
      return ioctl(static_cast<int>(c.client), FIONREAD, &queued) == 0 && queued == 0;
    }));
    CSockTool::Send(c.server, "67890", 5);
  });
  // The pieces add up to the ten bytes asked for, so the call returns on the count and not on the
  // timeout.
  EXPECT_EQ(CSockTool::RecvWithTimeout(c.client, buf, 10, 5), 10);
  sender.join();
  EXPECT_EQ(std::string(buf, 10), "1234567890");
  // The peer's close ends the wait at once.
  CSockTool::CLOSE_SOCKET(c.server);
  EXPECT_EQ(CSockTool::RecvWithTimeout(c.client, buf, 10, 30), 0);
}

TEST(SockTool, WaitSocketMessage) {
  Connected c;
  // A bad descriptor and an expired wait both give -1, so the result alone does not tell them
  // apart; 0 means there is something to read.
  EXPECT_EQ(CSockTool::WaitSocketMessage(-1, 1), -1);
  EXPECT_EQ(CSockTool::WaitSocketMessage(static_cast<int>(c.client), 0), -1);
  CSockTool::Send(c.server, "x", 1);
  EXPECT_EQ(CSockTool::WaitSocketMessage(static_cast<int>(c.client), 2), 0);
}

TEST(SockTool, OptionsAndTheirReadBack) {
  BaseTraceCapture trace;
  SOCKET s = CSockTool::SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The arguments are send, then receive. A receive value of -1 takes over the send value, so both
  // read back as 5000 ms; with 3 and 7 below, receive becomes 7.
  EXPECT_EQ(CSockTool::SetTimeOut(s, 5, -1), 1);
  for (int opt : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    timeval tv{};
    socklen_t len = sizeof(tv);
    getsockopt(static_cast<int>(s), SOL_SOCKET, opt, &tv, &len);
    EXPECT_EQ(tv.tv_sec * 1000 + tv.tv_usec / 1000, 5000);
  }
  EXPECT_EQ(CSockTool::SetTimeOut(s, 3, 7), 1);
  timeval tv{};
  socklen_t len = sizeof(tv);
  getsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
  EXPECT_EQ(tv.tv_sec, 7);
  long asserts = CdtAssertCount();
  // A large value is traced and asserted on but still returns 1.
  EXPECT_EQ(CSockTool::SetTimeOut(s, 61, -1), 1);
  EXPECT_GT(CdtAssertCount(), asserts);
  EXPECT_TRUE(HasLine(trace.Take(), "3|suspicious CSockTool::SetTimeOut,nSendTimeOut=61 is too big?"));

  EXPECT_EQ(CSockTool::SetNoDelay(s), 1);
  int v = 0;
  // getsockopt both reads and writes the length, which still holds the size of a timeval here.
  len = sizeof(v);
  getsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &v, &len);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(CSockTool::SetDelay(s), 1);
  EXPECT_EQ(CSockTool::SetRecvBuf(s, 65536), 0);
  EXPECT_EQ(CSockTool::SetSendBuf(s, 65536), 0);
  EXPECT_EQ(CSockTool::SetTtl(s, 7), 0);
  getsockopt(static_cast<int>(s), IPPROTO_IP, IP_TTL, &v, &len);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(CSockTool::SetAsync(s, 1), 0);
  EXPECT_TRUE(platform::IsNonBlocking(s));
  EXPECT_EQ(CSockTool::SetAsync(s, 0), 0);
  EXPECT_FALSE(platform::IsNonBlocking(s));
  // CLOSE_SOCKET overwrites s, so the number is saved first. Open nothing between here and the
  // calls below: the kernel would hand out the same number again and it would no longer be closed.
  SOCKET closed = s;
  CSockTool::CLOSE_SOCKET(s);

  // A closed handle.
  trace.Take();
  asserts = CdtAssertCount();
  EXPECT_NE(CSockTool::SetAsync(closed, 1), 0);
  EXPECT_EQ(CSockTool::CheckValid(closed, "here.cpp", 12), -1);
  EXPECT_EQ(CSockTool::CheckValid(INVALID_SOCKET, "here.cpp", 13), -1);
  EXPECT_EQ(CSockTool::SetTimeOut(closed, 1, 1), 0);
  EXPECT_EQ(CSockTool::SetTtl(closed, 1), -1);
  EXPECT_EQ(CSockTool::Send(INVALID_SOCKET, "x", 1), 0);
  EXPECT_EQ(CSockTool::GetLocalIP(closed).IsEmpty(), 1);
  EXPECT_EQ(CSockTool::GetPeerIP(closed).IsEmpty(), 1);
  EXPECT_EQ(CSockTool::GetPort(closed), 0);
  EXPECT_EQ(CSockTool::GetPeerPort(closed), 0);
  // One assert for two CheckValid calls: the stale number is reported with its file and line,
  // while INVALID_SOCKET gives -1 silently, which is why the :13 line must be absent.
  EXPECT_EQ(CdtAssertCount(), asserts + 1);  // CheckValid only
  std::vector<std::string> lines = trace.Take();
  char expect[128];
  // The space after the number keeps a shorter descriptor from matching the start of a longer one.
  snprintf(expect, sizeof(expect), "3|fail ioctlsocket,WSAENOTSOCK,maybe have closed sock=%d ", static_cast<int>(closed));
  EXPECT_TRUE(HasLine(lines, expect));
  EXPECT_TRUE(HasLine(lines, "file=[here.cpp:12]"));
  EXPECT_FALSE(HasLine(lines, "file=[here.cpp:13]"));
  EXPECT_TRUE(HasLine(lines, "3|setsockopt failed!"));
  EXPECT_TRUE(HasLine(lines, "3|fail send,s=-1"));
  EXPECT_TRUE(HasLine(lines, "3|Fail to GetPeerPort for socket"));
  EXPECT_TRUE(HasLine(lines, "3|fail getpeername,s="));
}

// Handle 0 is standard input, so it is skipped with a trace and an assert, yet the variable is
// still reset. INVALID_SOCKET passes through unchanged.
TEST(SockTool, CloseSocketNeverClosesHandleZero) {
  BaseTraceCapture trace;
  long asserts = CdtAssertCount();
  SOCKET zero = 0;
  CSockTool::CLOSE_SOCKET(zero);
  EXPECT_EQ(zero, INVALID_SOCKET);
  EXPECT_NE(fcntl(0, F_GETFD), -1);  // still open
  EXPECT_EQ(CdtAssertCount(), asserts + 1);
  std::vector<std::string> lines = trace.Take();
  std::string hashes(63, '#');
  EXPECT_TRUE(HasLine(lines, "3|" + hashes + " skip close s=0"));
  // Compares whole lines, so only the four empty ones around the message count.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "5|"), 4);
  SOCKET none = INVALID_SOCKET;
  CSockTool::CLOSE_SOCKET(none);
  EXPECT_EQ(none, INVALID_SOCKET);
}

TEST(SockTool, StartSvrListensAndRefusesABusyPort) {
  BaseTraceCapture trace;
  Listener taken;
  // The listener still holds the port, so the bind must fail and no socket comes back.
  EXPECT_EQ(CSockTool::StartSvr(taken.port), INVALID_SOCKET);
  EXPECT_TRUE(HasLine(trace.Take(), "3|bind fail,errno="));
  int port = ClosedPort();
  SOCKET s = CSockTool::StartSvr(port);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(CSockTool::GetPort(s), port);
  SOCKET c = CSockTool::SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Succeeds without an accept, because the kernel completes the connection into the listen queue.
  EXPECT_EQ(CSockTool::Connect(c, "127.0.0.1", port, 1000), 0);
  CSockTool::CLOSE_SOCKET(c);
  CSockTool::CLOSE_SOCKET(s);
}

// The pair is built from TCP sockets, not from a Unix pair. An accepted socket keeps the port of
// its listener, so the port of first shows the range searched, 20000 to 20099.
TEST(SockTool, SocketPairIsAConnectedBlockingLoopbackPair) {
  SOCKET first = INVALID_SOCKET, second = INVALID_SOCKET;
  ASSERT_EQ(CSockTool::socketpair(first, second), 0);
  EXPECT_FALSE(platform::IsNonBlocking(first));
  EXPECT_FALSE(platform::IsNonBlocking(second));
  EXPECT_EQ(CSockTool::GetPeerPort(first), CSockTool::GetPort(second));  // first: the accepted end
  int port = CSockTool::GetPort(first);
  EXPECT_GE(port, 20000);
  EXPECT_LT(port, 20100);
  EXPECT_EQ(std::string(CSockTool::GetLocalIP(first).c_str()), "127.0.0.1");
  char buf[4] = {};
  EXPECT_EQ(CSockTool::SendEx(second, "ping", 4), 0);
  EXPECT_EQ(CSockTool::RecvEx(first, buf, 4), 1);
  EXPECT_EQ(CSockTool::SendEx(first, "pong", 4), 0);
  EXPECT_EQ(CSockTool::RecvEx(second, buf, 4), 1);
  EXPECT_EQ(std::string(buf, 4), "pong");
  CSockTool::CLOSE_SOCKET(first);
  CSockTool::CLOSE_SOCKET(second);
}

}  // namespace
