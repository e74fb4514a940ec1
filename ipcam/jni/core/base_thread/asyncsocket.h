#pragma once
// Sockets that announce readiness through signals instead of being polled.
// The signals are emitted on the socket server's thread (the read and write
// signals under their own lock).
#include <memory>

#include "sigslot.h"
#include "socket.h"

class STRIVO_API AsyncSocket : public Socket {
 public:
  AsyncSocket();
  ~AsyncSocket() override;

  AsyncSocket* Accept(SocketAddress* paddr) override = 0;

  sigslot::signal1<AsyncSocket*, sigslot::multi_threaded_local> SignalReadEvent;   // data or a connection
  sigslot::signal1<AsyncSocket*, sigslot::multi_threaded_local> SignalWriteEvent;  // writable again
  sigslot::signal1<AsyncSocket*, sigslot::single_threaded> SignalConnectEvent;     // connected
  sigslot::signal2<AsyncSocket*, int, sigslot::single_threaded> SignalCloseEvent;  // closed or failed, error
};

// Wraps another asynchronous socket, which it owns: forwards every operation to
// it and re-emits its events as its own (with the adapter as the socket).
// Without an attached socket the operations fail with -1 (null, empty address)
// and the error is WSAENOTSOCK.
class STRIVO_API AsyncSocketAdapter : public AsyncSocket, public sigslot::has_slots<sigslot::single_threaded> {
 public:
  explicit AsyncSocketAdapter(AsyncSocket* socket);  // takes ownership; may be null
  ~AsyncSocketAdapter() override;
  void Attach(AsyncSocket* socket);

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Bind(const SocketAddress& addr) override;
  int Connect(const SocketAddress& addr) override;
  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Recv(void* pv, size_t cb) override;
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) override;
  int Listen(int backlog) override;
  AsyncSocket* Accept(SocketAddress* paddr) override;
  int Close() override;
  int GetError() const override;
  void SetError(int error) override;
  SocketState GetState() const override;
  int EstimateMtu(uint16_t* mtu) override;
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;

 protected:
  virtual void OnConnectEvent(AsyncSocket* socket);
  virtual void OnReadEvent(AsyncSocket* socket);
  virtual void OnWriteEvent(AsyncSocket* socket);
  virtual void OnCloseEvent(AsyncSocket* socket, int err);

  std::unique_ptr<AsyncSocket> socket_;  // null when none

 private:
  int detached_error_;  // the error of an adapter without a socket
};
