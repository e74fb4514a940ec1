/*
 * Carries out socket operations through the platform layer and keeps their outcome as an error
 * code, a connection state and a set of enabled event bits. The usual pattern is to clear the
 * thread's last error, make the call, then copy the last error into the socket, so an older
 * failure is not reported again. Connect goes straight to ConnectNow for a numeric address; for a
 * name it waits in STATE_CONNECTING until OnResolved continues. Closing a live handle also resets
 * the state, the bits and any look-up.
 */
#include "physicalsocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "asyncresolver.h"
#include "debugtrace.h"
#include "physicalsocketserver.h"
#include "socketdispatcher.h"
#include "winping.h"

namespace {

// Path MTU plateaus (RFC 1191), largest first.
const uint16_t kPacketMaximums[] = {65535, 32000, 17914, 8166, 4352, 2002, 1492, 1006, 508, 296, 68};
constexpr uint16_t kIcmpHeaderSize = 8;
constexpr uint16_t kIPv4HeaderSize = 20;
constexpr uint16_t kIPv6HeaderSize = 40;

}  // namespace

PhysicalSocket::PhysicalSocket(PhysicalSocketServer* ss, SOCKET s)
    : ss_(ss), s_(s), enabled_events_(0), udp_(false), error_(0), state_(STATE_CLOSED), resolver_(nullptr) {
  if (s_ != INVALID_SOCKET) {
    state_ = STATE_CONNECTED;
    enabled_events_ = DE_READ | DE_WRITE;
    int type = SOCK_STREAM;
    socklen_t len = sizeof type;
    // The type decides udp_; if it cannot be read, the socket is treated as a stream.
    int r = platform::GetSockOpt(s_, SOL_SOCKET, SO_TYPE, &type, &len);
    CDT_ASSERT(r == 0);
    udp_ = r == 0 && type == SOCK_DGRAM;
  }
}

PhysicalSocket::~PhysicalSocket() {
  ClosePhysical();
  // A look-up still running for a socket that never got made is handed back
  // too, so the resolver does not outlive us unowned.
  if (resolver_) {
    resolver_->Destroy(false);
    resolver_ = nullptr;
  }
}

bool PhysicalSocket::Create(int family, int type) {
  // During a look-up without a socket, ClosePhysical returns early, so resolver_ survives a Create
  // reached from OnResolved through ConnectNow.
  Close();
  platform::WSASetLastError(0);
  s_ = platform::Socket(family, type, 0);
  CDT_TRACE(3)("socket = %d", static_cast<int>(s_));
  udp_ = type == SOCK_DGRAM;
  UpdateError();
  // Datagram sockets need no connect, so they are ready at once; a stream gets these bits in
  // ConnectNow.
  if (udp_) enabled_events_ = DE_READ | DE_WRITE;
  return s_ != INVALID_SOCKET;
}

void PhysicalSocket::UpdateError() { SetError(platform::WSAGetLastError()); }

SocketAddress PhysicalSocket::GetLocalAddress() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  SocketAddress out;
  if (platform::GetSockName(s_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    SocketAddressFromSockAddrStorage(addr, &out);
  } else {
    CDT_ASSERT(!"GetLocalAddress failed");
  }
  return out;
}

SocketAddress PhysicalSocket::GetRemoteAddress() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  SocketAddress out;
  if (platform::GetPeerName(s_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    SocketAddressFromSockAddrStorage(addr, &out);
  } else {
    CDT_ASSERT(!"GetRemoteAddress failed");
  }
  return out;
}

int PhysicalSocket::Bind(const SocketAddress& bind_addr) {
  sockaddr_storage addr{};
  size_t len = bind_addr.ToSockAddrStorage(&addr);
  platform::WSASetLastError(0);
  int err = platform::Bind(s_, reinterpret_cast<sockaddr*>(&addr), static_cast<socklen_t>(len));
  UpdateError();
  // The address is read back from the socket because binding to port 0 lets the system choose the
  // port.
  if (err == 0) dbg_addr_ = "Bound @ " + GetLocalAddress().ToString();
  return err;
}

int PhysicalSocket::Connect(const SocketAddress& addr) {
  // Listen also leaves STATE_CLOSED, so a listening socket is refused here just like a connected
  // or connecting one.
  if (state_ != STATE_CLOSED) {
    SetError(platform::kMsvcEALREADY);
    return SOCKET_ERROR;
  }
  if (!addr.IsUnresolved()) return ConnectNow(addr);
  // The look-up runs on a worker; SignalDone comes back on this thread.
  resolver_ = new AsyncResolver();
  // The signal is connected before Start so that the result cannot arrive without a receiver. The
  // 0 returned below only means the look-up began; later failures come through SignalCloseEvent.
  resolver_->SignalDone.connect(this, &PhysicalSocket::OnResolved);
  resolver_->Start(addr);
  state_ = STATE_CONNECTING;
  return 0;
}

// Returns 0 both for a finished connect and for one in progress; the state tells them apart. A
// socket that already exists is used as it is, otherwise one is made with the address's family,
// which for a name is known only after the look-up.
int PhysicalSocket::ConnectNow(const SocketAddress& addr) {
  if (s_ == INVALID_SOCKET && !Create(addr.family(), SOCK_STREAM)) return SOCKET_ERROR;
  CDT_TRACE(5)("EWOULDBLOCK=%d", platform::kMsvcEWOULDBLOCK);
  sockaddr_storage saddr{};
  size_t len = addr.ToSockAddrStorage(&saddr);
  platform::WSASetLastError(0);
  int err = platform::Connect(s_, reinterpret_cast<sockaddr*>(&saddr), static_cast<socklen_t>(len));
  UpdateError();
  if (err == 0) {
    state_ = STATE_CONNECTED;
  } else if (IsBlockingError(GetError())) {
    state_ = STATE_CONNECTING;
    enabled_events_ |= DE_CONNECT;
  } else {
    return SOCKET_ERROR;
  }
  enabled_events_ |= DE_READ | DE_WRITE;
  return 0;
}

void PhysicalSocket::OnResolved(AsyncResolverInterface* resolver) {
  // A report from any resolver but the current one is ignored.
  if (resolver != static_cast<AsyncResolverInterface*>(resolver_)) return;
  // The code is read before Close, which may hand the resolver back and clear the pointer.
  int error = resolver_->GetError();
  if (error != 0) {
    Close();
    // No socket was made yet, so Close had nothing to do: the socket still
    // has to end closed (or no later Connect could run) and the resolver
    // goes back.
    state_ = STATE_CLOSED;
    if (resolver_) {
      resolver_->Destroy(false);
      resolver_ = nullptr;
    }
  } else if (ConnectNow(resolver_->ResolvedAddress()) != 0) {
    // The connect's own code (10061 …), not a bare -1, so the owner can tell
    // a refused connection from a failed look-up.
    error = GetError() != 0 ? GetError() : SOCKET_ERROR;
  }
  if (error != 0) {
    // Stored after Close, whose own UpdateError would overwrite it, and before the signal, so
    // handlers see it in GetError. The signal comes last, and no member is touched after it.
    SetError(error);
    SignalCloseEvent(this, error);
  }
}

int PhysicalSocket::Send(const void* pv, size_t cb) {
  platform::WSASetLastError(0);
  int sent = platform::Send(s_, pv, static_cast<int>(cb), 0);
  UpdateError();
  CDT_ASSERT(sent <= static_cast<int>(cb));
  // Only a send that would block asks for DE_WRITE. If 600 of 1000 bytes are taken, 600 is
  // returned and the bit is not set; the caller sends the other 400, and a blocking error on that
  // call enables the event.
  if (sent < 0 && IsBlockingError(GetError())) enabled_events_ |= DE_WRITE;
  return sent;
}

int PhysicalSocket::SendTo(const void* pv, size_t cb, const SocketAddress& addr) {
  sockaddr_storage saddr{};
  size_t len = addr.ToSockAddrStorage(&saddr);
  platform::WSASetLastError(0);
  // This calls the system directly, so errno has to be translated before UpdateError. MSG_NOSIGNAL
  // turns a broken connection into an error instead of a SIGPIPE that could end the process.
  ssize_t sent = ::sendto(static_cast<int>(s_), pv, cb, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&saddr),
                          static_cast<socklen_t>(len));
  if (sent < 0) platform::WSASetLastErrorFromErrno();
  UpdateError();
  CDT_ASSERT(sent <= static_cast<ssize_t>(cb));
  if (sent < 0 && IsBlockingError(GetError())) enabled_events_ |= DE_WRITE;
  return static_cast<int>(sent);
}

int PhysicalSocket::Recv(void* pv, size_t cb) {
  platform::WSASetLastError(0);
  int received = platform::Recv(s_, pv, static_cast<int>(cb), 0);
  // A zero-length request can return 0 without the peer having closed, so it is excluded.
  if (received == 0 && cb != 0) {
    // The peer closed: the caller sees a blocking read; the close itself comes
    // as SignalCloseEvent once the wait loop finds nothing left to read.
    enabled_events_ |= DE_READ;
    SetError(platform::kMsvcEWOULDBLOCK);
    return SOCKET_ERROR;
  }
  UpdateError();
  // A datagram socket keeps reading enabled even after a hard error, since one failed receive does
  // not end it. A stream with a hard error is not enabled again.
  if (udp_ || received >= 0 || IsBlockingError(GetError())) enabled_events_ |= DE_READ;
  return received;
}

// Unlike Recv, this passes a count of 0 through unchanged; on a datagram socket that is a valid
// empty datagram. The sender is filled in only on success and when paddr is given.
int PhysicalSocket::RecvFrom(void* pv, size_t cb, SocketAddress* paddr) {
  sockaddr_storage saddr{};
  socklen_t len = sizeof saddr;
  platform::WSASetLastError(0);
  ssize_t received = ::recvfrom(static_cast<int>(s_), pv, cb, 0, reinterpret_cast<sockaddr*>(&saddr), &len);
  if (received < 0) platform::WSASetLastErrorFromErrno();
  UpdateError();
  if (received >= 0 && paddr) SocketAddressFromSockAddrStorage(saddr, paddr);
  if (udp_ || received >= 0 || IsBlockingError(GetError())) enabled_events_ |= DE_READ;
  return static_cast<int>(received);
}

int PhysicalSocket::Listen(int backlog) {
  platform::WSASetLastError(0);
  int err = platform::Listen(s_, backlog);
  UpdateError();
  if (err == 0) {
    state_ = STATE_CONNECTING;
    enabled_events_ |= DE_ACCEPT;
    dbg_addr_ = "Listening @ " + GetLocalAddress().ToString();
  }
  return err;
}

AsyncSocket* PhysicalSocket::Accept(SocketAddress* paddr) {
  sockaddr_storage saddr{};
  socklen_t len = sizeof saddr;
  platform::WSASetLastError(0);
  SOCKET s = platform::Accept(s_, reinterpret_cast<sockaddr*>(&saddr), &len);
  UpdateError();
  if (s == INVALID_SOCKET) return nullptr;
  enabled_events_ |= DE_ACCEPT;
  if (paddr) SocketAddressFromSockAddrStorage(saddr, paddr);
  return AdoptSocketDispatcher(ss_, s);
}

int PhysicalSocket::Close() { return ClosePhysical(); }

int PhysicalSocket::ClosePhysical() {
  // A repeated close returns 0 and leaves the error, the state and a pending resolver untouched.
  if (s_ == INVALID_SOCKET) return 0;
  platform::WSASetLastError(0);
  int err = platform::CloseSocket(s_);
  UpdateError();
  // The handle is dropped even if closing reported an error, so the same descriptor is never
  // closed twice from here.
  s_ = INVALID_SOCKET;
  state_ = STATE_CLOSED;
  enabled_events_ = 0;
  if (resolver_) {
    resolver_->Destroy(false);
    resolver_ = nullptr;
  }
  return err;
}

int PhysicalSocket::GetError() const {
  CritSectionScope cs(&crit_);
  return error_;
}

void PhysicalSocket::SetError(int error) {
  CritSectionScope cs(&crit_);
  error_ = error;
}

Socket::SocketState PhysicalSocket::GetState() const { return state_; }

// Walks down the plateaus until a probe is not reported as too large, and writes mtu only on
// success.
int PhysicalSocket::EstimateMtu(uint16_t* mtu) {
  SocketAddress addr = GetRemoteAddress();
  if (addr.IsNil() || addr.IsAnyIP()) {
    SetError(platform::kMsvcENOTCONN);
    return -1;
  }
  WinPing ping;
  if (!ping.IsValid()) {
    SetError(platform::kMsvcEINVAL);
    return -1;
  }
  const uint16_t header_size = kIcmpHeaderSize + (addr.family() == AF_INET6 ? kIPv6HeaderSize : kIPv4HeaderSize);
  const size_t count = sizeof kPacketMaximums / sizeof kPacketMaximums[0];
  // The last entry, 68, is never probed: with 11 entries the loop ends at index 9, which is 296.
  for (size_t level = 0; level + 1 < count; ++level) {
    // The plateau counts the whole packet, so the headers come off the payload. For 1492 that is
    // 1492 - 28 = 1464 bytes over IPv4 and 1492 - 48 = 1444 over IPv6.
    const uint32_t size = kPacketMaximums[level] - header_size;
    WinPing::PingResult result = ping.Ping(addr.ipaddr(), size, 10000, 1, false);
    if (result == WinPing::PR_FAILED) {
      SetError(platform::kMsvcEINVAL);
      return -1;
    }
    if (result != WinPing::PR_TOO_LARGE) {
      *mtu = kPacketMaximums[level];
      return 0;
    }
  }
  CDT_ASSERT(!"no MTU plateau fits");
  return -1;
}

namespace {

// The platform's "don't fragment" is path-MTU discovery "do"; the option's
// value stays the 0/1 the callers use.
int ToPlatformValue(Socket::Option opt, int value) {
  if (opt == Socket::OPT_DONT_FRAGMENT) return value ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  return value;
}
// Only IP_PMTUDISC_DO reads back as 1; other modes, such as IP_PMTUDISC_WANT, read as 0.
int FromPlatformValue(Socket::Option opt, int value) {
  if (opt == Socket::OPT_DONT_FRAGMENT) return value == IP_PMTUDISC_DO ? 1 : 0;
  return value;
}

}  // namespace

int PhysicalSocket::GetOption(Option opt, int* value) {
  int slevel;
  int sopt;
  // An option with no platform equivalent ends here with -1, before value is written or the socket
  // is asked.
  if (TranslateSocketOption(opt, &slevel, &sopt) == -1) return -1;
  socklen_t optlen = sizeof *value;
  int ret = platform::GetSockOpt(s_, slevel, sopt, value, &optlen);
  if (ret == 0) *value = FromPlatformValue(opt, *value);
  return ret;
}

int PhysicalSocket::SetOption(Option opt, int value) {
  int slevel;
  int sopt;
  if (TranslateSocketOption(opt, &slevel, &sopt) == -1) return -1;
  // The converted value needs a variable of its own because the platform call takes its address.
  // Any nonzero OPT_DONT_FRAGMENT value becomes IP_PMTUDISC_DO, so setting 5 reads back as 1.
  int v = ToPlatformValue(opt, value);
  return platform::SetSockOpt(s_, slevel, sopt, &v, sizeof v);
}
