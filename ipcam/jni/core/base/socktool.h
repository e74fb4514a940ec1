#pragma once
// CSockTool: static TCP socket helpers of the base library. Every connection
// the camera core opens to a device goes through ConnectServer/Connect and then
// SendEx/RecvEx or Send/Recv; the worker base builds its command channel with
// socketpair. All may be called from any thread; the socket error code
// (GetLastError) is per thread. Time-outs are in seconds except Connect's
// (milliseconds). Failures are traced at level 3, progress at level 5.
#include <sys/socket.h>
#include <sys/time.h>

#include "StrivoExport.h"
#include "platform/wsa.h"
#include "stringex.h"

class STRIVO_API CSockTool {
 public:
  CSockTool() {}
  CSockTool(const CSockTool&) {}
  virtual ~CSockTool() {}
  CSockTool& operator=(const CSockTool&) { return *this; }

  // Nothing needs starting on this platform: 0.
  static int InitSockTool();

  // A new socket (close-on-exec) or INVALID_SOCKET, traced.
  static SOCKET SocketEx(int family, int type, int protocol);
  // Connects s to a dotted IPv4 address within `timeoutMs`. Text that is not a
  // dotted address sets the socket error 5 and fails. 0/-1; on failure the
  // socket may be left non-blocking and open: the caller closes it.
  static int Connect(SOCKET s, CStringEx ip, int port, int timeoutMs);
  // Resolves host (dotted text as is, a name within 5 s), connects within
  // `timeoutSeconds` and returns a blocking socket with 20 s send and receive
  // time-outs, or INVALID_SOCKET (nothing left open).
  static SOCKET ConnectServer(const char* host, int port, int timeoutSeconds);
  static SOCKET ConnectSvr(const char* host, int port, int timeoutSeconds);

  // A TCP socket listening on every local address at `port` (backlog 100), or
  // INVALID_SOCKET.
  static SOCKET StartSvr(int port);
  // A connected pair of blocking loopback TCP sockets: first is the accepted
  // end, second the connecting end. Listens on 127.0.0.1 at the first free
  // port of 20000..20099 and accepts only its own client. Both variables must
  // hold INVALID_SOCKET on entry and keep it on failure. 0/-1.
  static int socketpair(SOCKET& first, SOCKET& second);

  // 0 when s becomes readable within `timeoutSeconds`, else -1.
  static int WaitSocketMessage(int s, int timeoutSeconds);

  // One recv (flags 0); its result.
  static int Recv(SOCKET s, void* buffer, int size);
  // Receives exactly `size` bytes: 1, or 0 when the peer closed or a receive
  // failed (bytes already received stay in the buffer; close the socket).
  static int RecvEx(SOCKET s, void* buffer, int size);
  // Receives until `size` bytes arrived, the peer closed, an error other than
  // would-block, or `timeoutSeconds` passed; returns the bytes received.
  static int RecvWithTimeout(SOCKET s, void* buffer, int size, int timeoutSeconds);
  // One send; its result, 0 for INVALID_SOCKET.
  static int Send(SOCKET s, const void* data, int size);
  // Sends all `size` bytes: 0, or -1 on an error (a send time-out included).
  // A full buffer of a non-blocking socket is waited out.
  static int SendEx(SOCKET s, const void* data, int size);

  static int SetAsync(SOCKET s, int nonBlocking);  // 0/-1
  // Send and receive time-outs in seconds (receive -1: same as send). 1/0.
  static int SetTimeOut(SOCKET s, int sendSeconds, int recvSeconds = -1);
  static int SetNoDelay(SOCKET s);  // 1/0
  static int SetDelay(SOCKET s);    // 1/0
  static int SetRecvBuf(SOCKET s, int bytes);  // always 0
  static int SetSendBuf(SOCKET s, int bytes);  // 0/-1 of the read-back
  static int SetTtl(SOCKET s, int ttl);        // 0/-1

  // Shuts down and closes s and sets it to INVALID_SOCKET; the handle 0 is
  // never closed (reported instead).
  static void CLOSE_SOCKET(SOCKET& s);
  // 0 when s is an open socket, else -1 (traced with file and line).
  static int CheckValid(SOCKET s, const char* file, int line);

  static int IsWouldBlock();  // 1 when the thread's socket error is 10035
  static int GetLastError();
  static void SetLastError(int code);
  // The Winsock name of a code, or "Unknown WinSock errcode". Never null.
  static const char* GetErrorDesc(int code);

  static CStringEx GetLocalIP(SOCKET s);  // dotted IPv4, empty on failure
  static CStringEx GetPeerIP(SOCKET s);
  static int GetPort(SOCKET s);      // host order, 0 on failure
  static int GetPeerPort(SOCKET s);  // host order, 0 on failure
  static int IsValidIP(const char* text);  // 1 for a dotted IPv4 address
  // -1, 0 or 1 by the octets in order; 1 when either is not dotted text.
  static int CompareIP(const char* a, const char* b);

 protected:
  // Non-blocking connect, wait for writability within `timeout` (null: no
  // limit), then the socket's pending error decides. 0/-1; a time-out sets
  // errno ETIMEDOUT and leaves the socket non-blocking.
  static int ConnectWithTimeOut(SOCKET s, struct sockaddr* address, int length, struct timeval* timeout);
};

// Closes a socket variable at the end of a scope unless detached.
class CAutoCloseSocket {
 public:
  explicit CAutoCloseSocket(SOCKET* s) : m_pSocket(s) {}
  ~CAutoCloseSocket() {
    if (m_pSocket != nullptr) CSockTool::CLOSE_SOCKET(*m_pSocket);
    m_pSocket = nullptr;
  }
  CAutoCloseSocket(const CAutoCloseSocket&) = delete;
  CAutoCloseSocket& operator=(const CAutoCloseSocket&) = delete;
  // The guarded variable's value (INVALID_SOCKET when none); the socket now
  // survives the scope.
  SOCKET Detach() {
    SOCKET s = m_pSocket != nullptr ? *m_pSocket : INVALID_SOCKET;
    m_pSocket = nullptr;
    return s;
  }

 private:
  SOCKET* m_pSocket;
};

// Tests only: called with the port once socketpair's listener is up, before
// its own client connects (to show that a stranger's connection is refused).
void SetSocketPairListenHookForTesting(void (*hook)(int port));
