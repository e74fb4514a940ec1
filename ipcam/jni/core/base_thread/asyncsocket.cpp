/*
 * Translates socket options, classifies would-block errors and implements a socket that wraps
 * another one. Calls on the adapter go down to the owned socket, and its events come back up
 * through the On...Event methods, which emit the adapter's own signals. Attach links the two
 * directions and has to precede any useful operation. While nothing is attached, errors are kept
 * in the adapter itself.
 */
#include "asyncsocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include "debugtrace.h"
#include "platform/wsa.h"

// Codes from both the kMsvc and the WSA sets are accepted. True means the operation is pending or
// can be retried, not that the connection failed.
bool IsBlockingError(int e) {
  return e == platform::kMsvcEWOULDBLOCK || e == platform::kMsvcEAGAIN || e == platform::kMsvcEINPROGRESS ||
         e == platform::WSAEWOULDBLOCK || e == platform::WSAEINPROGRESS;
}

Socket::Socket() = default;
Socket::~Socket() = default;

// On -1 the two outputs are left unwritten, so the result must be checked before they are used.
int TranslateSocketOption(Socket::Option opt, int* slevel, int* sopt) {
  switch (opt) {
    // Only the level and name are supplied here. IP_MTU_DISCOVER takes a mode rather than a 0/1
    // switch, so the value needs its own translation.
    case Socket::OPT_DONT_FRAGMENT:
      // The platform's "don't fragment" is path-MTU discovery set to "do".
      *slevel = IPPROTO_IP;
      *sopt = IP_MTU_DISCOVER;
      return 0;
    case Socket::OPT_RECV_BUFFER:
      *slevel = SOL_SOCKET;
      *sopt = SO_RCVBUF;
      return 0;
    case Socket::OPT_SEND_BUFFER:
      *slevel = SOL_SOCKET;
      *sopt = SO_SNDBUF;
      return 0;
    case Socket::OPT_NO_DELAY:
      *slevel = IPPROTO_TCP;
      *sopt = TCP_NODELAY;
      return 0;
    default:
      // Values 5 and 6 are refused quietly; other unknown values also raise the assertion.
      if (static_cast<int>(opt) != 5 && static_cast<int>(opt) != 6) CDT_ASSERT(!"unknown socket option");
      return -1;
  }
}

AsyncSocket::AsyncSocket() = default;
AsyncSocket::~AsyncSocket() = default;

AsyncSocketAdapter::AsyncSocketAdapter(AsyncSocket* socket) : detached_error_(0) {
  Attach(socket);
}

// socket_ is a member and has_slots a base, so the inner socket and its signals are destroyed
// while the slot bookkeeping still exists.
AsyncSocketAdapter::~AsyncSocketAdapter() = default;

void AsyncSocketAdapter::Attach(AsyncSocket* socket) {
  // An adapter is meant to be attached once; a null socket leaves it detached, and a later Attach
  // is still allowed.
  CDT_ASSERT(!socket_);
  socket_.reset(socket);
  if (!socket_) return;
  // The slots are virtual, so a derived class that overrides one receives the event without
  // connecting again.
  socket_->SignalConnectEvent.connect(this, &AsyncSocketAdapter::OnConnectEvent);
  socket_->SignalReadEvent.connect(this, &AsyncSocketAdapter::OnReadEvent);
  socket_->SignalWriteEvent.connect(this, &AsyncSocketAdapter::OnWriteEvent);
  socket_->SignalCloseEvent.connect(this, &AsyncSocketAdapter::OnCloseEvent);
}

// Forwarding; a detached adapter fails as a closed handle would.
#define VYR_FORWARD(call, fail)                   \
  do {                                            \
    if (socket_) return socket_->call;            \
    const_cast<AsyncSocketAdapter*>(this)->detached_error_ = platform::WSAENOTSOCK; \
    return fail;                                  \
  } while (0)

// Even const getters record WSAENOTSOCK when detached, which is why the macro casts const away.
SocketAddress AsyncSocketAdapter::GetLocalAddress() const { VYR_FORWARD(GetLocalAddress(), SocketAddress()); }
SocketAddress AsyncSocketAdapter::GetRemoteAddress() const { VYR_FORWARD(GetRemoteAddress(), SocketAddress()); }
int AsyncSocketAdapter::Bind(const SocketAddress& addr) { VYR_FORWARD(Bind(addr), -1); }
int AsyncSocketAdapter::Connect(const SocketAddress& addr) { VYR_FORWARD(Connect(addr), -1); }
int AsyncSocketAdapter::Send(const void* pv, size_t cb) { VYR_FORWARD(Send(pv, cb), -1); }
int AsyncSocketAdapter::SendTo(const void* pv, size_t cb, const SocketAddress& addr) {
  VYR_FORWARD(SendTo(pv, cb, addr), -1);
}
int AsyncSocketAdapter::Recv(void* pv, size_t cb) { VYR_FORWARD(Recv(pv, cb), -1); }
int AsyncSocketAdapter::RecvFrom(void* pv, size_t cb, SocketAddress* paddr) { VYR_FORWARD(RecvFrom(pv, cb, paddr), -1); }
int AsyncSocketAdapter::Listen(int backlog) { VYR_FORWARD(Listen(backlog), -1); }
// The accepted socket is handed on as the inner socket made it, not wrapped in an adapter, so its
// events do not pass through this object.
AsyncSocket* AsyncSocketAdapter::Accept(SocketAddress* paddr) { VYR_FORWARD(Accept(paddr), nullptr); }
// Closing does not detach: socket_ stays owned, and later calls and GetError still go to it.
int AsyncSocketAdapter::Close() { VYR_FORWARD(Close(), -1); }
int AsyncSocketAdapter::EstimateMtu(uint16_t* mtu) { VYR_FORWARD(EstimateMtu(mtu), -1); }
int AsyncSocketAdapter::GetOption(Option opt, int* value) { VYR_FORWARD(GetOption(opt, value), -1); }
int AsyncSocketAdapter::SetOption(Option opt, int value) { VYR_FORWARD(SetOption(opt, value), -1); }

#undef VYR_FORWARD

// Once a socket is attached its own error is reported, and an error noted earlier while detached
// is no longer visible.
int AsyncSocketAdapter::GetError() const { return socket_ ? socket_->GetError() : detached_error_; }

void AsyncSocketAdapter::SetError(int error) {
  if (socket_)
    socket_->SetError(error);
  else
    detached_error_ = error;
}

Socket::SocketState AsyncSocketAdapter::GetState() const { return socket_ ? socket_->GetState() : STATE_CLOSED; }

// Listeners get the adapter as the sender, never the inner socket. An override must call this
// version or emit the signal itself, or listeners miss the event.
void AsyncSocketAdapter::OnConnectEvent(AsyncSocket* /*socket*/) { SignalConnectEvent(this); }
void AsyncSocketAdapter::OnReadEvent(AsyncSocket* /*socket*/) { SignalReadEvent(this); }
void AsyncSocketAdapter::OnWriteEvent(AsyncSocket* /*socket*/) { SignalWriteEvent(this); }
void AsyncSocketAdapter::OnCloseEvent(AsyncSocket* /*socket*/, int err) { SignalCloseEvent(this, err); }
