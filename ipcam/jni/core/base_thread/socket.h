#pragma once
// The runtime's socket interface (stream or datagram) over SocketAddress.
// Operations return -1 (or null) and keep the error in the socket; a blocking
// error (IsBlockingError) means "try again when the matching signal comes".
#include <cstddef>
#include <cstdint>

#include "StrivoExport.h"
#include "socketaddress.h"

// True exactly for 140 (would block), 11 (try again), 112 (in progress) of the
// Windows C runtime and 10035 (WSAEWOULDBLOCK), 10036 (WSAEINPROGRESS).
// Platform errno values reach callers through the platform's WSA map first.
STRIVO_API bool IsBlockingError(int e);

class STRIVO_API Socket {
 public:
  enum SocketState { STATE_CLOSED = 0, STATE_CONNECTING = 1, STATE_CONNECTED = 2 };
  enum Option {
    OPT_DONT_FRAGMENT = 0,
    OPT_RECV_BUFFER = 1,  // SO_RCVBUF
    OPT_SEND_BUFFER = 2,  // SO_SNDBUF
    OPT_NO_DELAY = 3,     // TCP_NODELAY
    // 5 and 6 are reserved: GetOption/SetOption fail with -1 for them.
  };

  virtual ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  virtual SocketAddress GetLocalAddress() const = 0;
  virtual SocketAddress GetRemoteAddress() const = 0;
  virtual int Bind(const SocketAddress& addr) = 0;
  virtual int Connect(const SocketAddress& addr) = 0;
  virtual int Send(const void* pv, size_t cb) = 0;
  virtual int SendTo(const void* pv, size_t cb, const SocketAddress& addr) = 0;
  virtual int Recv(void* pv, size_t cb) = 0;
  virtual int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) = 0;
  virtual int Listen(int backlog) = 0;
  virtual Socket* Accept(SocketAddress* paddr) = 0;  // the caller owns the result
  virtual int Close() = 0;
  virtual int GetError() const = 0;
  virtual void SetError(int error) = 0;
  virtual SocketState GetState() const = 0;
  virtual int EstimateMtu(uint16_t* mtu) = 0;
  virtual int GetOption(Option opt, int* value) = 0;
  virtual int SetOption(Option opt, int value) = 0;

  bool IsBlocking() const { return IsBlockingError(GetError()); }

 protected:
  Socket();
};

using SocketState = Socket::SocketState;
using SocketOption = Socket::Option;

// The level and name of the platform socket option for opt. -1 for the reserved
// values 5 and 6 (nothing reported) and for any other unknown value (asserted).
STRIVO_API int TranslateSocketOption(Socket::Option opt, int* slevel, int* sopt);
