/*
 * Checks a Winsock-style socket layer built on POSIX sockets: error codes, socket sets, Select and
 * the basic calls, run over real loopback connections. A failing call returns SOCKET_ERROR and
 * leaves its code in a per-thread last error, which the tests read straight afterwards, before
 * another call can replace it. Select rewrites the sets it is given, so a set has to be filled
 * again before it is reused. Pair supplies connected sockets and closes them when a test ends.
 */
#include "platform/wsa.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "support/wait.h"

namespace {

using namespace platform;

TEST(Wsa, ErrnoMapsToWinsockCodes) {
  struct Row {
    int err, wsa, msvc;
  };
  // The two target columns do not merge the same inputs: EPIPE and ECONNRESET share WSAECONNRESET,
  // and EBADF and ENOTSOCK share WSAENOTSOCK, while the third column keeps them apart. The ENOENT
  // row covers the fallback.
  const Row rows[] = {
      {0, 0, 0},
      {EAGAIN, WSAEWOULDBLOCK, kMsvcEAGAIN},
      {EWOULDBLOCK, WSAEWOULDBLOCK, kMsvcEAGAIN},
      {EINPROGRESS, WSAEINPROGRESS, kMsvcEINPROGRESS},
      {EALREADY, WSAEALREADY, kMsvcEALREADY},
      {ECONNREFUSED, WSAECONNREFUSED, kMsvcECONNREFUSED},
      {ETIMEDOUT, WSAETIMEDOUT, kMsvcETIMEDOUT},
      {ECONNRESET, WSAECONNRESET, kMsvcECONNRESET},
      {ECONNABORTED, WSAECONNABORTED, kMsvcECONNABORTED},
      {EPIPE, WSAECONNRESET, kMsvcEPIPE},
      {ENOTCONN, WSAENOTCONN, kMsvcENOTCONN},
      {EISCONN, WSAEISCONN, kMsvcEISCONN},
      {EBADF, WSAENOTSOCK, kMsvcEBADF},
      {ENOTSOCK, WSAENOTSOCK, kMsvcENOTSOCK},
      {EINVAL, WSAEINVAL, kMsvcEINVAL},
      {EADDRINUSE, WSAEADDRINUSE, kMsvcEADDRINUSE},
      {EADDRNOTAVAIL, WSAEADDRNOTAVAIL, kMsvcEADDRNOTAVAIL},
      {ENETUNREACH, WSAENETUNREACH, kMsvcENETUNREACH},
      {EHOSTUNREACH, WSAEHOSTUNREACH, kMsvcEHOSTUNREACH},
      {EMSGSIZE, WSAEMSGSIZE, kMsvcEMSGSIZE},
      {ENOBUFS, WSAENOBUFS, kMsvcENOBUFS},
      {EINTR, WSAEINTR, kMsvcEINTR},
      {EMFILE, WSAEMFILE, kMsvcEMFILE},
      {EAFNOSUPPORT, WSAEAFNOSUPPORT, kMsvcEAFNOSUPPORT},
      {ENOENT, WSASYSCALLFAILURE, kMsvcEINVAL},  // no socket meaning
  };
  for (const Row& r : rows) {
    EXPECT_EQ(WsaErrorFromErrno(r.err), r.wsa) << "errno " << r.err;
    EXPECT_EQ(MsvcErrnoFromErrno(r.err), r.msvc) << "errno " << r.err;
  }
  // The numbers callers compare.
  EXPECT_EQ(WSAEWOULDBLOCK, 10035);
  EXPECT_EQ(WSAEINPROGRESS, 10036);
  EXPECT_EQ(kMsvcEWOULDBLOCK, 140);
  EXPECT_EQ(kMsvcEINPROGRESS, 112);
  EXPECT_EQ(kMsvcEALREADY, 103);
  EXPECT_EQ(kMsvcENOTCONN, 126);
  EXPECT_EQ(kMsvcEINVAL, 22);
}

TEST(Wsa, LastErrorIsPerThread) {
  // The code is set here before the thread starts, so a shared variable would show up twice: the
  // thread would not read 0, and its own code would replace this one.
  WSASetLastError(WSAECONNRESET);
  int other = -1;
  std::thread([&] {
    other = WSAGetLastError();
    WSASetLastError(WSAETIMEDOUT);
  }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  // errno is set right before the call because a library call in between may change it.
  errno = EINPROGRESS;
  EXPECT_EQ(WSASetLastErrorFromErrno(), WSAEINPROGRESS);
  EXPECT_EQ(WSAGetLastError(), WSAEINPROGRESS);
}

TEST(Wsa, SocketSetKeepsAtMost64DistinctHandles) {
  SocketSet set;
  EXPECT_TRUE(SocketSetAdd(&set, 7));
  // Adding a handle that is already present succeeds but takes no second slot.
  EXPECT_TRUE(SocketSetAdd(&set, 7));
  EXPECT_EQ(set.count, 1u);
  // Handle 7 holds one of the 64 slots, so 100 to 162 fill the other 63 and 163 finds no room.
  // That makes 100 + 64 - 1 the dropped handle and 100 + 64 - 2 the last one kept.
  for (SOCKET s = 100; s < 100 + kSocketSetSize; ++s) SocketSetAdd(&set, s);
  EXPECT_EQ(set.count, kSocketSetSize);
  EXPECT_FALSE(SocketSetIsSet(&set, 100 + kSocketSetSize - 1));  // dropped: full
  EXPECT_TRUE(SocketSetIsSet(&set, 100 + kSocketSetSize - 2));
  SocketSetRemove(&set, 7);
  EXPECT_FALSE(SocketSetIsSet(&set, 7));
  EXPECT_EQ(set.count, kSocketSetSize - 1);
  EXPECT_TRUE(SocketSetIsSet(&set, 100));
  SocketSetZero(&set);
  EXPECT_EQ(set.count, 0u);
  EXPECT_FALSE(SocketSetAdd(nullptr, 1));
  EXPECT_FALSE(SocketSetIsSet(nullptr, 1));
}

// A connected loopback pair made with this layer.
struct Pair {
  // A test that closes one end itself must set it back to INVALID_SOCKET, or the destructor would
  // close the same number again.
  SOCKET a = INVALID_SOCKET, b = INVALID_SOCKET;
  Pair() {
    SOCKET l = Socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The port is still 0, so the kernel picks a free one. GetSockName then writes it into addr,
    // which Connect needs.
    EXPECT_EQ(Bind(l, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(Listen(l, 1), 0);
    GetSockName(l, reinterpret_cast<sockaddr*>(&addr), &len);
    a = Socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection from the listen queue, so this blocking call returns
    // before Accept runs and one thread can play both sides.
    EXPECT_EQ(Connect(a, reinterpret_cast<sockaddr*>(&addr), len), 0);
    b = Accept(l, nullptr, nullptr);
    CloseSocket(l);
  }
  ~Pair() {
    if (a != INVALID_SOCKET) CloseSocket(a);
    if (b != INVALID_SOCKET) CloseSocket(b);
  }
};

TEST(Wsa, SelectReportsReadinessAndTimeout) {
  Pair p;
  SocketSet r, w;
  SocketSetAdd(&r, p.a);
  SocketSetAdd(&r, p.b);
  timeval tv{0, 20000};
  // Nothing has been sent, so neither end is readable. After 20 ms the result is 0 and the set is
  // emptied.
  EXPECT_EQ(Select(0, &r, nullptr, nullptr, &tv), 0);
  EXPECT_EQ(r.count, 0u);

  ASSERT_EQ(Send(p.a, "x", 1, 0), 1);
  SocketSetAdd(&r, p.a);
  SocketSetAdd(&r, p.b);
  SocketSetAdd(&w, p.a);
  // The result counts ready entries over the sets: b is readable and a is writable, which gives 2.
  // The entry for a in r is removed because nothing was sent to it.
  EXPECT_EQ(Select(0, &r, &w, nullptr, &tv), 2);
  EXPECT_TRUE(SocketSetIsSet(&r, p.b));
  EXPECT_FALSE(SocketSetIsSet(&r, p.a));
  EXPECT_TRUE(SocketSetIsSet(&w, p.a));
}

TEST(Wsa, SelectRejectsEmptySetsNegativeTimeoutAndClosedHandles) {
  SocketSet r;
  timeval tv{0, 0};
  EXPECT_EQ(Select(0, &r, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(Select(0, nullptr, nullptr, nullptr, nullptr), SOCKET_ERROR);

  Pair p;
  SocketSetAdd(&r, p.a);
  timeval negative{-1, 0};
  EXPECT_EQ(Select(0, &r, nullptr, nullptr, &negative), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

  // No descriptor is opened between this close and the Select, so the number cannot come to mean
  // another socket.
  SOCKET s = Socket(AF_INET, SOCK_STREAM, 0);
  CloseSocket(s);
  SocketSetZero(&r);
  SocketSetAdd(&r, s);
  EXPECT_EQ(Select(0, &r, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  SocketSetZero(&r);
  // The set accepts the invalid handle. Had it been dropped, the set would be empty and the code
  // would be WSAEINVAL, as at the top of this test.
  SocketSetAdd(&r, INVALID_SOCKET);
  EXPECT_EQ(Select(0, &r, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// A plain fd_set is a bitmap of FD_SETSIZE bits, 1024 on Linux, so a descriptor near 2000 shows
// that Select does not depend on one.
TEST(Wsa, SelectHandlesDescriptorsAbove1024) {
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_cur < 2100) {
    // The soft limit may be raised no further than the hard limit. If that is below 2100, the test
    // is skipped.
    lim.rlim_cur = lim.rlim_max < 2100 ? lim.rlim_max : 2100;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  if (lim.rlim_cur < 2100) GTEST_SKIP() << "descriptor limit too low: " << lim.rlim_cur;
  Pair p;
  // F_DUPFD_CLOEXEC gives the lowest free descriptor from 2000 up. It refers to the same socket as
  // p.b, so the byte sent from p.a can be read there.
  int high = fcntl(static_cast<int>(p.b), F_DUPFD_CLOEXEC, 2000);
  ASSERT_GE(high, 2000);
  ASSERT_EQ(Send(p.a, "y", 1, 0), 1);
  SocketSet r, w, e;
  SocketSetAdd(&r, static_cast<SOCKET>(high));
  SocketSetAdd(&w, static_cast<SOCKET>(high));
  SocketSetAdd(&e, static_cast<SOCKET>(high));
  timeval tv{1, 0};
  // One handle counts once for each set it is ready in: readable and writable, but with no
  // exception pending.
  EXPECT_EQ(Select(0, &r, &w, &e, &tv), 2);
  EXPECT_TRUE(SocketSetIsSet(&r, static_cast<SOCKET>(high)));
  EXPECT_TRUE(SocketSetIsSet(&w, static_cast<SOCKET>(high)));
  EXPECT_EQ(e.count, 0u);
  close(high);
}

TEST(Wsa, RefusedConnectIsWritableButCarriesSoError) {
  // A port nobody listens on: bind, note it, close.
  SOCKET probe = Socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  Bind(probe, reinterpret_cast<sockaddr*>(&addr), len);
  GetSockName(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  CloseSocket(probe);

  SOCKET s = Socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(SetNonBlocking(s, 1), 0);
  EXPECT_TRUE(IsNonBlocking(s));
  int rc = Connect(s, reinterpret_cast<sockaddr*>(&addr), len);
  if (rc != 0) {
    // Loopback may refuse during the call itself or shortly after it, so both codes are accepted.
    EXPECT_TRUE(WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAECONNREFUSED);
    SocketSet w, e;
    SocketSetAdd(&w, s);
    SocketSetAdd(&e, s);
    timeval tv{2, 0};
    EXPECT_GE(Select(0, nullptr, &w, &e, &tv), 1);
    EXPECT_TRUE(SocketSetIsSet(&e, s));
    // This is a plain errno value, not a WSA code.
    EXPECT_EQ(TakeSocketError(s), ECONNREFUSED);
  }
  CloseSocket(s);
}

TEST(Wsa, BlockingTimeoutIsNotWouldBlock) {
  Pair p;
  timeval tv{0, 50000};
  ASSERT_EQ(SetSockOpt(p.a, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)), 0);
  char c;
  // An expired SO_RCVTIMEO makes recv fail with EAGAIN, just as an empty non-blocking socket does.
  // The layer has to tell them apart, so that a caller does not take a timeout for a socket to
  // poll again.
  EXPECT_EQ(Recv(p.a, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  EXPECT_EQ(errno, ETIMEDOUT);

  SetNonBlocking(p.a, 1);
  EXPECT_EQ(Recv(p.a, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST(Wsa, SendToClosedPeerFailsWithoutSignal) {
  Pair p;
  CloseSocket(p.b);
  p.b = INVALID_SOCKET;
  char buf[4096] = {};
  int rc = 0;
  // The first send may be taken; a later one sees the reset (no SIGPIPE kills us).
  vyrtest::WaitUntil([&] {
    rc = Send(p.a, buf, sizeof(buf), 0);
    return rc < 0;
  });
  EXPECT_EQ(rc, SOCKET_ERROR);
  // Whether the kernel reports EPIPE or ECONNRESET, both map to this code.
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST(Wsa, NewSocketsAvoidStandardDescriptors) {
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  // With stdin closed, 0 is the lowest free descriptor and the one a plain socket call would
  // return. Stdin is restored before the assertions, so a failure does not leave later tests
  // without it.
  close(STDIN_FILENO);
  SOCKET s = Socket(AF_INET, SOCK_STREAM, 0);
  dup2(saved, STDIN_FILENO);
  close(saved);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_GT(s, 2u);
  EXPECT_NE(fcntl(static_cast<int>(s), F_GETFD) & FD_CLOEXEC, 0);
  CloseSocket(s);
}

TEST(Wsa, CallsOnInvalidHandleReportNotSock) {
  char c = 0;
  EXPECT_EQ(Send(INVALID_SOCKET, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(SetNonBlocking(INVALID_SOCKET, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(TakeSocketError(INVALID_SOCKET), -1);
  // Both the handle and the length are bad. WSAEINVAL shows that the length is judged first.
  EXPECT_EQ(Recv(INVALID_SOCKET, &c, -1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

}  // namespace
