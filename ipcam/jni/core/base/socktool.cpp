/*
 * Offers IPv4 TCP helpers with Winsock-style error codes on top of the platform layer. A client
 * connection goes from name lookup through socket creation to a non-blocking connect with a time
 * limit, after which the socket is blocking again; servers and the loopback pair share one
 * listening helper. A new socket is held by a guard until it is detached for the caller, so early
 * returns do not leak it. Success values differ: connecting and SendEx give 0, while RecvEx and
 * SetTimeOut give 1. The state shared between threads is an atomic retry counter and an atomic
 * test hook.
 */
#include "socktool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "debugtrace.h"
#include "nettool.h"
#include "shelltool.h"

namespace {

// Applied to both sending and receiving on sockets made by ConnectServer; the limit for the
// connect itself is the caller's argument.
constexpr int kConnectServerIoTimeoutSeconds = 20;
constexpr int kListenBacklog = 100;
// socketpair tries ports 20000 to 20099 in turn and takes the first one it can listen on.
constexpr int kPairFirstPort = 20000;
constexpr int kPairPortCount = 100;
// Three waits of two seconds each, so socketpair spends at most about six seconds waiting for its
// own client.
constexpr int kPairWaits = 3;
constexpr int kPairWaitSeconds = 2;
// The counter starts at -1, so retries 0 to 99 are traced. It is shared by all sockets and not
// reset, so later retries stay silent.
constexpr int kTracedSendRetries = 100;
constexpr unsigned kRecvRetrySleepMs = 10;
constexpr int kSendWaitSliceMs = 100;
// What Connect leaves in the socket error for text that is not an address.
constexpr int kErrorNotAnAddress = 5;

// Incremented on every would-block retry of SendEx, never reset.
std::atomic<int> g_sendRetry{-1};

// Called by socketpair when its listener is ready but its own client has not connected yet, which
// lets a test get a connection in first.
std::atomic<void (*)(int)> g_pairListenHook{nullptr};

struct ErrorName {
  int code;
  const char* name;
};

// GetErrorDesc scans this table from the top, so the order matters only if two names share one
// code: the first row wins.
const ErrorName kErrorNames[] = {
    {platform::WSANO_DATA, "WSANO_DATA"},
    {platform::WSAEINTR, "WSAEINTR"},
    {platform::WSAEBADF, "WSAEBADF"},
    {platform::WSAEACCES, "WSAEACCES"},
    {platform::WSAEFAULT, "WSAEFAULT"},
    {platform::WSAEINVAL, "WSAEINVAL"},
    {platform::WSAEMFILE, "WSAEMFILE"},
    {platform::WSAEWOULDBLOCK, "WSAEWOULDBLOCK"},
    {platform::WSAEINPROGRESS, "WSAEINPROGRESS"},
    {platform::WSAEALREADY, "WSAEALREADY"},
    {platform::WSAENOTSOCK, "WSAENOTSOCK"},
    {platform::WSAEDESTADDRREQ, "WSAEDESTADDRREQ"},
    {platform::WSAEMSGSIZE, "WSAEMSGSIZE"},
    {platform::WSAEPROTOTYPE, "WSAEPROTOTYPE"},
    {platform::WSAENOPROTOOPT, "WSAENOPROTOOPT"},
    {platform::WSAEPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
    {platform::WSAESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {platform::WSAEOPNOTSUPP, "WSAEOPNOTSUPP"},
    {platform::WSAEPFNOSUPPORT, "WSAEPFNOSUPPORT"},
    {platform::WSAEAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {platform::WSAEADDRINUSE, "WSAEADDRINUSE"},
    {platform::WSAEADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
    {platform::WSAENETDOWN, "WSAENETDOWN"},
    {platform::WSAENETUNREACH, "WSAENETUNREACH"},
    {platform::WSAENETRESET, "WSAENETRESET"},
    {platform::WSAECONNABORTED, "WSAECONNABORTED"},
    {platform::WSAECONNRESET, "WSAECONNRESET"},
    {platform::WSAENOBUFS, "WSAENOBUFS"},
    {platform::WSAEISCONN, "WSAEISCONN"},
    {platform::WSAENOTCONN, "WSAENOTCONN"},
    {platform::WSAESHUTDOWN, "WSAESHUTDOWN"},
    {platform::WSAETOOMANYREFS, "WSAETOOMANYREFS"},
    {platform::WSAETIMEDOUT, "WSAETIMEDOUT"},
    {platform::WSAECONNREFUSED, "WSAECONNREFUSED"},
    {platform::WSAELOOP, "WSAELOOP"},
    {platform::WSAENAMETOOLONG, "WSAENAMETOOLONG"},
    {platform::WSAEHOSTDOWN, "WSAEHOSTDOWN"},
    {platform::WSAEHOSTUNREACH, "WSAEHOSTUNREACH"},
    {platform::WSAENOTEMPTY, "WSAENOTEMPTY"},
    {platform::WSAEPROCLIM, "WSAEPROCLIM"},
    {platform::WSAEUSERS, "WSAEUSERS"},
    {platform::WSAEDQUOT, "WSAEDQUOT"},
    {platform::WSAESTALE, "WSAESTALE"},
    {platform::WSAEREMOTE, "WSAEREMOTE"},
    {platform::WSASYSNOTREADY, "WSASYSNOTREADY"},
    {platform::WSAVERNOTSUPPORTED, "WSAVERNOTSUPPORTED"},
    {platform::WSANOTINITIALISED, "WSANOTINITIALISED"},
    {platform::WSAEDISCON, "WSAEDISCON"},
    {platform::WSAENOMORE, "WSAENOMORE"},
    {platform::WSAECANCELLED, "WSAECANCELLED"},
    {platform::WSAEINVALIDPROCTABLE, "WSAEINVALIDPROCTABLE"},
    {platform::WSAEINVALIDPROVIDER, "WSAEINVALIDPROVIDER"},
    {platform::WSAEPROVIDERFAILEDINIT, "WSAEPROVIDERFAILEDINIT"},
    {platform::WSASYSCALLFAILURE, "WSASYSCALLFAILURE"},
    {platform::WSASERVICE_NOT_FOUND, "WSASERVICE_NOT_FOUND"},
    {platform::WSATYPE_NOT_FOUND, "WSATYPE_NOT_FOUND"},
    {platform::WSA_E_NO_MORE, "WSA_E_NO_MORE"},
    {platform::WSA_E_CANCELLED, "WSA_E_CANCELLED"},
    {platform::WSAEREFUSED, "WSAEREFUSED"},
};
static_assert(sizeof(kErrorNames) / sizeof(kErrorNames[0]) == 59, "the Winsock name table has 59 rows");

// Both arguments are in host order and are converted here. INADDR_ANY and INADDR_LOOPBACK are
// host-order constants, so they can be passed as they are.
sockaddr_in Ipv4(uint32_t addressHostOrder, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(addressHostOrder);
  return a;
}

// A listening TCP socket at address:port, or INVALID_SOCKET (traced).
SOCKET Listen(uint32_t addressHostOrder, int port) {
  SOCKET s = platform::Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    CDT_TRACE(3)("Fail socket,errno=%d(%s)", errno, strerror(errno));
    return INVALID_SOCKET;
  }
  // Closes the socket when bind or listen fails; Detach at the end hands it to the caller.
  CAutoCloseSocket guard(&s);
  int on = 1;
  // Has to come before bind to have an effect: it lets a restarted server take its port again
  // while old connections are still in TIME_WAIT.
  int rc = platform::SetSockOpt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  CDT_ASSERT(rc == 0);
  sockaddr_in a = Ipv4(addressHostOrder, port);
  if (platform::Bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    CDT_TRACE(3)("bind fail,errno=%d(%s)", errno, strerror(errno));
    return INVALID_SOCKET;
  }
  if (platform::Listen(s, kListenBacklog) != 0) {
    CDT_TRACE(3)("listen fail,errno=%d(%s)", errno, strerror(errno));
    return INVALID_SOCKET;
  }
  return guard.Detach();
}

// Also false for a socket that is not IPv4, so after true the callers may read the address and
// port fields.
bool LocalAddress(SOCKET s, sockaddr_in* a) {
  socklen_t len = sizeof(*a);
  return platform::GetSockName(s, reinterpret_cast<sockaddr*>(a), &len) == 0 && a->sin_family == AF_INET;
}

// Both sides are in network order, so they can be tested for equality without conversion.
bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

CStringEx Dotted(const in_addr& a) {
  // INET_ADDRSTRLEN has room for the longest dotted address and its zero; the zeroed buffer gives
  // an empty string if the conversion fails.
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof(text));
  return CStringEx(text);
}

// Waits up to one slice for room in a full send buffer, so a slow reader does
// not make SendEx spin.
void WaitWritable(SOCKET s) {
  pollfd p{static_cast<int>(s), POLLOUT, 0};
  // poll can change errno, so the caller's value is put back. The poll result is not needed:
  // SendEx simply tries to send again.
  int saved = errno;
  poll(&p, 1, kSendWaitSliceMs);
  errno = saved;
}

}  // namespace

// Null removes the hook, since socketpair calls it only when it is set.
void SetSocketPairListenHookForTesting(void (*hook)(int port)) { g_pairListenHook.store(hook); }

int CSockTool::InitSockTool() { return 0; }

SOCKET CSockTool::SocketEx(int family, int type, int protocol) {
  SOCKET s = platform::Socket(family, type, protocol);
  if (s == INVALID_SOCKET) {
    CDT_TRACE(3)("fail socket,af=%d,type=%d,protocol=0x%x,err=%s", family, type, protocol,
                 GetErrorDesc(GetLastError()));
  }
  return s;
}

// Returns 0 when connected, otherwise -1. After success the socket is in blocking mode, even if it
// was non-blocking before the call.
int CSockTool::ConnectWithTimeOut(SOCKET s, struct sockaddr* address, int length, struct timeval* timeout) {
  if (address == nullptr || length <= 0) {
    SetLastError(platform::WSAEFAULT);
    return -1;
  }
  // In non-blocking mode connect returns at once, so the wait in Select below can be limited by
  // timeout.
  SetAsync(s, 1);
  if (platform::Connect(s, address, static_cast<socklen_t>(length)) != 0) {
    // A connect still under way shows up as would-block and goes on to the wait; any other error
    // is final.
    if (!IsWouldBlock()) return -1;
  } else {
    SetAsync(s, 0);
    return 0;
  }
  CheckValid(s, __FILE__, __LINE__);
  platform::SocketSet readSet;
  platform::SocketSetAdd(&readSet, s);
  platform::SocketSet writeSet = readSet;
  int rc = platform::Select(static_cast<int>(s) + 1, &readSet, &writeSet, nullptr, timeout);
  if (rc == 0) {
    // Select reports a timeout without an error code, so one is set here for callers that look at
    // errno.
    errno = ETIMEDOUT;
    return -1;
  }
  SetAsync(s, 0);
  if (rc < 0 || !platform::SocketSetIsSet(&writeSet, s)) return -1;
  // A refused or unreachable connect also makes the socket writable here: only
  // its pending error tells success from failure.
  int err = platform::TakeSocketError(s);
  // A positive value is an errno code; it is stored as errno and also passed on in its Winsock
  // form for callers of GetLastError.
  if (err != 0) {
    if (err > 0) {
      errno = err;
      SetLastError(platform::WsaErrorFromErrno(err));
    }
    return -1;
  }
  return 0;
}

int CSockTool::Connect(SOCKET s, CStringEx ip, int port, int timeoutMs) {
  int o[4] = {-1, -1, -1, -1};
  // Accepts numeric addresses only and does no name lookup; ConnectServer is the one that resolves
  // names.
  if (!CNetTool::IsValidIP(ip.c_str()) || CNetTool::ScanDottedQuad(ip.c_str(), o) != 4) {
    SetLastError(kErrorNotAnAddress);
    return -1;
  }
  uint32_t address = (static_cast<uint32_t>(o[0]) << 24) | (static_cast<uint32_t>(o[1]) << 16) |
                     (static_cast<uint32_t>(o[2]) << 8) | static_cast<uint32_t>(o[3]);
  sockaddr_in a = Ipv4(address, port);
  timeval tv{};
  tv.tv_sec = timeoutMs / 1000;
  // The rest below a second goes into microseconds: 2500 ms gives 2 s and 500000 us.
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  return ConnectWithTimeOut(s, reinterpret_cast<sockaddr*>(&a), sizeof(a), &tv);
}

// Returns a connected blocking socket that the caller must close, or INVALID_SOCKET. The timeout
// covers the connect only; the name lookup before it is not limited by it.
SOCKET CSockTool::ConnectServer(const char* host, int port, int timeoutSeconds) {
  if (host == nullptr || host[0] == '\0' || port <= 0) {
    CDT_TRACE(3)("CSockTool::ConnectServer pszHost/port is null or empty");
    return INVALID_SOCKET;
  }
  CStringEx ip = CNetTool::GetIP(host);
  if (ip.IsEmpty()) {
    CDT_TRACE(3)("Fail GetIP(%s)", host);
    return INVALID_SOCKET;
  }
  SOCKET s = SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  SetTimeOut(s, kConnectServerIoTimeoutSeconds, kConnectServerIoTimeoutSeconds);
  CAutoCloseSocket guard(&s);
  int o[4] = {0, 0, 0, 0};
  CNetTool::ScanDottedQuad(ip.c_str(), o);
  uint32_t address = (static_cast<uint32_t>(o[0]) << 24) | (static_cast<uint32_t>(o[1]) << 16) |
                     (static_cast<uint32_t>(o[2]) << 8) | static_cast<uint32_t>(o[3]);
  sockaddr_in a = Ipv4(address, port);
  timeval tv{};
  tv.tv_sec = timeoutSeconds;
  // On failure the guard closes the socket, so nothing is left for the caller to release.
  if (ConnectWithTimeOut(s, reinterpret_cast<sockaddr*>(&a), sizeof(a), &tv) != 0) return INVALID_SOCKET;
  return guard.Detach();
}

SOCKET CSockTool::ConnectSvr(const char* host, int port, int timeoutSeconds) {
  return ConnectServer(host, port, timeoutSeconds);
}

// Listens on all interfaces, unlike the listener in socketpair. The caller owns the returned
// socket.
SOCKET CSockTool::StartSvr(int port) { return Listen(INADDR_ANY, port); }

// Builds a connected pair from a short-lived listener: first is the accepted end and second the
// connecting end. Both must be INVALID_SOCKET on entry, because they are overwritten without being
// closed. Returns 0, or -1 with both still INVALID_SOCKET.
int CSockTool::socketpair(SOCKET& first, SOCKET& second) {
  CDT_ASSERT(first == INVALID_SOCKET && second == INVALID_SOCKET);
  first = INVALID_SOCKET;
  second = INVALID_SOCKET;

  // Loopback only: the pair's listener is no service for other machines.
  SOCKET listener = INVALID_SOCKET;
  int port = kPairFirstPort;
  for (; port < kPairFirstPort + kPairPortCount; ++port) {
    // A port that is already in use makes Listen fail and the loop moves on; port keeps the number
    // that worked for the connect below.
    listener = Listen(INADDR_LOOPBACK, port);
    if (listener != INVALID_SOCKET) break;
  }
  if (listener == INVALID_SOCKET) {
    CDT_TRACE(3)("Fail to listen for socketpair");
    return -1;
  }
  // The listener is needed only until the pair is connected; the guard closes it on every return
  // and frees the port.
  CAutoCloseSocket listenerGuard(&listener);
  if (void (*hook)(int) = g_pairListenHook.load()) hook(port);

  SOCKET client = SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Non-blocking, so that this thread can start the connect and then go on to accept it itself.
  SetAsync(client, 1);
  CAutoCloseSocket clientGuard(&client);
  sockaddr_in target = Ipv4(INADDR_LOOPBACK, port);
  platform::Connect(client, reinterpret_cast<sockaddr*>(&target), sizeof(target));
  sockaddr_in clientAddress{};
  // Read after the connect has started, because that is when the system assigns the client its
  // local port. The accept loop compares the peer with this address.
  bool haveClientAddress = LocalAddress(client, &clientAddress);

  CheckValid(listener, __FILE__, __LINE__);
  CheckValid(client, __FILE__, __LINE__);
  // A timeout, a failed accept and a stranger's connection each use up one of the waits; the loop
  // ends as soon as our own client is accepted.
  for (int wait = 0; wait < kPairWaits && first == INVALID_SOCKET; ++wait) {
    platform::SocketSet readSet;
    platform::SocketSetAdd(&readSet, listener);
    platform::SocketSetAdd(&readSet, client);
    timeval tv{kPairWaitSeconds, 0};
    int high = static_cast<int>(listener > client ? listener : client);
    if (platform::Select(high + 1, &readSet, nullptr, nullptr, &tv) <= 0) continue;
    if (!platform::SocketSetIsSet(&readSet, listener)) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof(peer);
    SOCKET accepted = platform::Accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
    if (accepted == INVALID_SOCKET) continue;
    // Someone else may have connected to the port first: only our client counts.
    if (haveClientAddress && SameEndpoint(peer, clientAddress)) {
      first = accepted;
    } else {
      CDT_TRACE(3)("socketpair: closed a stranger's connection from %s:%d", Dotted(peer.sin_addr).c_str(),
                   ntohs(peer.sin_port));
      CLOSE_SOCKET(accepted);
    }
  }
  if (first == INVALID_SOCKET) return -1;

  // Reached only once the client was accepted, so it can leave its guard and go back to blocking
  // mode for the caller.
  second = clientGuard.Detach();
  SetAsync(second, 0);
  return 0;
}

// Returns 0 when s is readable, and -1 for a timeout, an error or an exceptional condition alone.
// Readable includes a peer that has closed, in which case the next receive returns 0.
int CSockTool::WaitSocketMessage(int s, int timeoutSeconds) {
  if (s == -1) return -1;
  SOCKET sock = static_cast<SOCKET>(s);
  CheckValid(sock, __FILE__, __LINE__);
  platform::SocketSet readSet;
  platform::SocketSetAdd(&readSet, sock);
  platform::SocketSet exceptSet = readSet;
  timeval tv{timeoutSeconds, 0};
  int rc = platform::Select(s + 1, &readSet, nullptr, &exceptSet, &tv);
  return rc > 0 && platform::SocketSetIsSet(&readSet, sock) ? 0 : -1;
}

// A single call, so fewer bytes than size may arrive; RecvEx is the one that insists on all of
// them.
int CSockTool::Recv(SOCKET s, void* buffer, int size) { return platform::Recv(s, buffer, size, 0); }

// Returns 1 only when all size bytes have arrived, with size 0 or less counting as done, and 0 on
// failure. After a failure part of the data may already have been taken from the stream and its
// count is not returned, so the caller cannot resume at a known position.
int CSockTool::RecvEx(SOCKET s, void* buffer, int size) {
  CDT_ASSERT(size > 0);
  if (size <= 0) return 1;
  CDT_ASSERT(buffer != nullptr);
  if (buffer == nullptr) return 0;
  char* p = static_cast<char*>(buffer);
  int received = 0;
  while (received < size) {
    int rc = platform::Recv(s, p + received, size - received, 0);
    // 0 means that the peer closed the connection. A receive timeout or would-block also ends here
    // as a failure, as there is no retry.
    if (rc <= 0) {
      // Copied first, because the calls made for tracing may change errno.
      int err = errno;
      CDT_TRACE(3)("Fail to CSockTool::RecvEx,s=%d,ret=%d,cbSize=%d,nRecv=%d,errno=%d,errDesc=[%s]",
                   static_cast<int>(s), rc, size, received, err, strerror(err));
      return 0;
    }
    received += rc;
  }
  return 1;
}

// Returns the number of bytes received, which may be less than size. The time is checked between
// receives, so the limit holds well only on a non-blocking socket; a blocking receive can outlast
// it.
int CSockTool::RecvWithTimeout(SOCKET s, void* buffer, int size, int timeoutSeconds) {
  if (buffer == nullptr || size <= 0) return 0;
  char* p = static_cast<char*>(buffer);
  int received = 0;
  // If the start is 0xFFFFFF00 and the tick has wrapped to 0x64, the unsigned difference is 0x164,
  // that is 356 ms.
  uint32_t start = CShellTool::GetTickCount();
  uint32_t limit = timeoutSeconds > 0 ? static_cast<uint32_t>(timeoutSeconds) * 1000u : 0u;
  // Elapsed ticks, not an end tick: stays right across a wrap of the tick.
  while (received < size && CShellTool::GetTickCount() - start <= limit) {
    int rc = platform::Recv(s, p + received, size - received, 0);
    if (rc > 0) {
      received += rc;
    } else if (rc < 0 && IsWouldBlock()) {
      // Nothing has arrived yet: a short pause keeps the loop from using a whole processor until
      // data comes or the time is up.
      CShellTool::Sleep(kRecvRetrySleepMs);
    } else {
      // The peer closed or a real error occurred; the bytes received so far are still reported.
      break;
    }
  }
  return received;
}

// May send less than size, so the caller must check the count. An invalid socket gives 0, not -1.
int CSockTool::Send(SOCKET s, const void* data, int size) {
  if (s == INVALID_SOCKET) {
    CDT_TRACE(3)("fail send,s=%d", static_cast<int>(s));
    return 0;
  }
  return platform::Send(s, data, size, 0);
}

// Returns 0 once everything is sent and -1 on an error, when part of the data may already be out.
// It works on blocking and non-blocking sockets and has no time limit of its own.
int CSockTool::SendEx(SOCKET s, const void* data, int size) {
  CDT_ASSERT(size > 0);
  if (size <= 0) return 0;
  CDT_ASSERT(data != nullptr);
  if (data == nullptr) return -1;
  const char* p = static_cast<const char*>(data);
  int sent = 0;
  while (sent < size) {
    int rc = platform::Send(s, p + sent, size - sent, 0);
    if (rc > 0) {
      sent += rc;
      continue;
    }
    // A send timeout set with SetTimeOut is reported as EAGAIN too, so it leads to another try
    // instead of a failure.
    if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int idx = ++g_sendRetry;
      if (idx < kTracedSendRetries) CDT_TRACE(5)("send need try again,idx=%d", idx);
      WaitWritable(s);
      continue;
    }
    int err = errno;
    CDT_TRACE(3)("fail %s,errno=%d(%s)", "CSockTool::SendEx", err, strerror(err));
    return -1;
  }
  return 0;
}

// Any nonzero argument turns non-blocking mode on. Returns 0 on success; most callers in this
// class ignore the result, so the trace is what shows a failure.
int CSockTool::SetAsync(SOCKET s, int nonBlocking) {
  int rc = platform::SetNonBlocking(s, nonBlocking != 0 ? 1 : 0);
  if (rc != 0) {
    if (GetLastError() == platform::WSAENOTSOCK)
      CDT_TRACE(3)("fail ioctlsocket,WSAENOTSOCK,maybe have closed sock=%d ", static_cast<int>(s));
    else
      CDT_TRACE(3)("fail ioctlsocket,error=%d", GetLastError());
  }
  return rc;
}

int CSockTool::SetTimeOut(SOCKET s, int sendSeconds, int recvSeconds) {
  // A value above 60 is reported but not reduced: the option is still set to it below.
  if (sendSeconds > 60) {
    CDT_TRACE(3)("suspicious CSockTool::SetTimeOut,nSendTimeOut=%d is too big?", sendSeconds);
    CDT_ASSERT(sendSeconds <= 60);
  }
  // -1 means the same limit as for sending. For either direction 0 seconds means no timeout to the
  // system, so waiting is then unlimited.
  if (recvSeconds == -1) recvSeconds = sendSeconds;
  timeval recvTv{recvSeconds, 0};
  if (platform::SetSockOpt(s, SOL_SOCKET, SO_RCVTIMEO, &recvTv, sizeof(recvTv)) != 0) {
    CDT_TRACE(3)("setsockopt failed!");
    return 0;
  }
  // The receive limit is already in place here, so a failure now returns 0 with only that one
  // changed.
  timeval sendTv{sendSeconds, 0};
  if (platform::SetSockOpt(s, SOL_SOCKET, SO_SNDTIMEO, &sendTv, sizeof(sendTv)) != 0) {
    CDT_TRACE(3)("setsockopt failed!");
    return 0;
  }
  return 1;
}

// Turns Nagle's algorithm off, so small writes go out at once instead of being gathered. Returns 1
// on success, otherwise 0.
int CSockTool::SetNoDelay(SOCKET s) {
  int on = 1;
  int rc = platform::SetSockOpt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  CDT_ASSERT(rc == 0);
  return rc == 0 ? 1 : 0;
}

// Turns Nagle's algorithm back on, undoing SetNoDelay, with the same return values.
int CSockTool::SetDelay(SOCKET s) {
  int off = 0;
  int rc = platform::SetSockOpt(s, IPPROTO_TCP, TCP_NODELAY, &off, sizeof(off));
  CDT_ASSERT(rc == 0);
  return rc == 0 ? 1 : 0;
}

int CSockTool::SetRecvBuf(SOCKET s, int bytes) {
  int value = 0;
  socklen_t len = sizeof(value);
  platform::GetSockOpt(s, SOL_SOCKET, SO_RCVBUF, &value, &len);
  platform::SetSockOpt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
  len = sizeof(value);
  platform::GetSockOpt(s, SOL_SOCKET, SO_RCVBUF, &value, &len);
  return 0;
}

int CSockTool::SetSendBuf(SOCKET s, int bytes) {
  int value = 0;
  socklen_t len = sizeof(value);
  platform::GetSockOpt(s, SOL_SOCKET, SO_SNDBUF, &value, &len);
  CDT_TRACE(5)("default SO_SNDBUF=%d", value);
  platform::SetSockOpt(s, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
  len = sizeof(value);
  return platform::GetSockOpt(s, SOL_SOCKET, SO_SNDBUF, &value, &len);
}

int CSockTool::SetTtl(SOCKET s, int ttl) {
  int rc = platform::SetSockOpt(s, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
  if (rc != 0) CDT_TRACE(3)("SetTtl: setsockopt failed: %d", GetLastError());
  return rc;
}

// Takes the variable by reference and resets it, so calling it again on the same variable does
// nothing. Other copies of the descriptor are not reset.
void CSockTool::CLOSE_SOCKET(SOCKET& s) {
  if (s == INVALID_SOCKET) return;
  // Descriptor 0 is normally standard input, so it is reported and left open while the variable is
  // reset.
  if (s == 0) {
    CDT_TRACE(5)("%s", "");
    CDT_TRACE(5)("%s", "");
    CDT_TRACE(3)("############################################################### skip close s=%d",
                 static_cast<int>(s));
    CDT_TRACE(5)("%s", "");
    CDT_TRACE(5)("%s", "");
    CDT_ASSERT(s != 0);
    s = INVALID_SOCKET;
    return;
  }
  // Shutdown ends the connection itself, even when another descriptor still refers to the same
  // socket; close alone would only drop this one.
  platform::Shutdown(s, SHUT_RDWR);
  platform::CloseSocket(s);
  s = INVALID_SOCKET;
}

// Reads an option merely to see whether the descriptor is a live socket. The file and line name
// the caller in the trace; INVALID_SOCKET gives -1 without one.
int CSockTool::CheckValid(SOCKET s, const char* file, int line) {
  if (s == INVALID_SOCKET) return -1;
  int value = 0;
  socklen_t len = sizeof(value);
  if (platform::GetSockOpt(s, SOL_SOCKET, SO_RCVBUF, &value, &len) != 0) {
    CDT_TRACE(3)("fail getsockopt(sock=%d),err=%d(%s),file=[%s:%d]", static_cast<int>(s), GetLastError(),
                 strerror(errno), file != nullptr ? file : "", line);
    CDT_ASSERT(!"CheckValid");
    return -1;
  }
  return 0;
}

// Looks at the last error, so call it right after the failed operation, before anything else can
// change that error.
int CSockTool::IsWouldBlock() { return GetLastError() == platform::WSAEWOULDBLOCK ? 1 : 0; }

int CSockTool::GetLastError() { return platform::WSAGetLastError(); }

void CSockTool::SetLastError(int code) { platform::WSASetLastError(code); }

// Returns a string constant for any code, so the result is never null and must not be freed.
const char* CSockTool::GetErrorDesc(int code) {
  for (const ErrorName& row : kErrorNames)
    if (row.code == code) return row.name;
  CDT_TRACE(5)("Unknown WinSock errcode:0x%x(%d)", static_cast<unsigned>(code), code);
  return "Unknown WinSock errcode";
}

// Empty when the address cannot be read or is not IPv4.
CStringEx CSockTool::GetLocalIP(SOCKET s) {
  sockaddr_in a{};
  if (!LocalAddress(s, &a)) return CStringEx();
  return Dotted(a.sin_addr);
}

CStringEx CSockTool::GetPeerIP(SOCKET s) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (platform::GetPeerName(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) {
    // Kept before tracing so that the number and its text describe the same error. A socket that
    // is not connected ends here too.
    int err = errno;
    CDT_TRACE(3)("fail getpeername,s=%d,errno=%d(%s)", static_cast<int>(s), err, strerror(err));
    return CStringEx();
  }
  return Dotted(a.sin_addr);
}

// 0 stands for a failure as well as for a socket that has no port yet.
int CSockTool::GetPort(SOCKET s) {
  sockaddr_in a{};
  if (!LocalAddress(s, &a)) return 0;
  return ntohs(a.sin_port);
}

int CSockTool::GetPeerPort(SOCKET s) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (platform::GetPeerName(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) {
    CDT_TRACE(3)("Fail to GetPeerPort for socket %d", static_cast<int>(s));
    return 0;
  }
  return ntohs(a.sin_port);
}

int CSockTool::IsValidIP(const char* text) { return CNetTool::IsValidIP(text); }

int CSockTool::CompareIP(const char* a, const char* b) {
  int x[4] = {0, 0, 0, 0};
  int y[4] = {0, 0, 0, 0};
  if (CNetTool::ScanDottedQuad(a, x) < 4 || CNetTool::ScanDottedQuad(b, y) < 4) return 1;
  for (int i = 0; i < 4; ++i) {
    if (x[i] > y[i]) return 1;
    if (x[i] < y[i]) return -1;
  }
  return 0;
}
