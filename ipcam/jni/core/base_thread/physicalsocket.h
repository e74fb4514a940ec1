#pragma once
// PhysicalSocket: the Socket and AsyncSocket interfaces over one platform
// socket. Alone (PhysicalSocketServer::CreateSocket) it is a plain blocking
// socket; as the socket part of a SocketDispatcher it is non-blocking and its
// signals come from the server's wait loop. Its part in that loop is the set
// of enabled events: each operation re-enables the event that tells its
// caller when to try again (a read DE_READ, a send that would block DE_WRITE,
// a connect in progress DE_CONNECT, a listen DE_ACCEPT), and the dispatcher
// clears a bit when it delivers it. A connect to a host name runs through an
// AsyncResolver. A socket belongs to the thread of its server; only the error
// code may be read from elsewhere.
#include <cstdint>
#include <string>

#include "StrivoExport.h"
#include "asyncsocket.h"
#include "autolock.h"
#include "platform/wsa.h"
#include "sigslot.h"

class AsyncResolver;
class AsyncResolverInterface;
class PhysicalSocketServer;

class STRIVO_API PhysicalSocket : public AsyncSocket, public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // With a valid socket: connected, DE_READ and DE_WRITE enabled, the datagram
  // flag from the socket's type. With INVALID_SOCKET: closed, nothing enabled.
  PhysicalSocket(PhysicalSocketServer* ss, SOCKET s = INVALID_SOCKET);
  ~PhysicalSocket() override;

  // Closes any socket first (through the virtual Close); true when a socket
  // was made. A datagram socket gets DE_READ and DE_WRITE enabled.
  virtual bool Create(int family, int type);

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Bind(const SocketAddress& addr) override;
  // 103 when not closed; a name is looked up first (0, STATE_CONNECTING, the
  // socket made when the look-up ends).
  int Connect(const SocketAddress& addr) override;
  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  // The end of a stream (0 bytes) reads as -1 with error 140: the close itself
  // arrives as SignalCloseEvent once all data was taken.
  int Recv(void* pv, size_t cb) override;
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) override;
  int Listen(int backlog) override;
  // A registered, non-blocking SocketDispatcher (id 0) or null; the caller owns it.
  AsyncSocket* Accept(SocketAddress* paddr) override;
  int Close() override;
  int GetError() const override;
  void SetError(int error) override;
  SocketState GetState() const override;
  // The largest packet that reaches the peer unfragmented, probed with ICMP
  // echo along the plateaus 65535, 32000 … 296. -1 with 126 when not
  // connected, with 22 when ICMP is unavailable or a probe failed.
  int EstimateMtu(uint16_t* mtu) override;
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;

  // Tests and the dispatcher: the enabled event bits (DE_…).
  uint8_t enabled_events() const { return enabled_events_; }
  const std::string& debug_address() const { return dbg_addr_; }

 protected:
  // The connect once the address is numeric.
  int ConnectNow(const SocketAddress& addr);
  // The error of the last platform call becomes the socket's.
  void UpdateError();
  void OnResolved(AsyncResolverInterface* resolver);
  // Closes the platform socket (no dispatcher bookkeeping).
  int ClosePhysical();

  PhysicalSocketServer* ss_;  // not owned
  SOCKET s_;
  uint8_t enabled_events_;
  bool udp_;
  mutable CCriticalSectionEx crit_;
  int error_;  // guarded by crit_
  SocketState state_;
  AsyncResolver* resolver_;  // handed back with Destroy
  std::string dbg_addr_;
};
