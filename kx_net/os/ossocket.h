#pragma once
// Socket helpers of kx_net over platform/wsa: start-up (nothing to start on
// this platform), look-ups through platform::Resolve, and COsSocket, a thin
// holder of one socket handle that neither opens nor closes on its own.
#include "platform/wsa.h"

namespace kxnet {

// Always 0: POSIX sockets need no start-up.
int SockStartup();
void SockCleanup();
int SockLastError();  // the thread's last Windows Sockets error

// Resolves name to its first IPv4 address as dotted text into out (outSize
// bytes). True on success; false leaves out untouched.
bool ResolveHost(const char* name, char* out, int outSize);

int SetNonBlocking(SOCKET s);
int CloseSock(SOCKET s);

class COsSocket {
 public:
  COsSocket() = default;
  explicit COsSocket(SOCKET s) : m_socket(s) {}

  bool Create(int family, int type, int protocol);
  // address: dotted IPv4 text.
  bool Connect(const char* address, unsigned short port);
  bool Bind(unsigned short port);  // SO_REUSEADDR first, any local address
  bool Listen(int backlog);
  // Stores the accepted handle in target; peer (16 bytes or more) gets the
  // dotted peer address when not null.
  bool Accept(COsSocket* target, char* peer);
  // Sends until all is sent: total, or -1 when a send fails; stops early
  // when a send returns 0.
  int SendAll(const void* data, int length, int flags);
  int Recv(void* buffer, int size, int flags);
  void Close();
  SOCKET GetHandle() const { return m_socket; }
  void SetHandle(SOCKET s) { m_socket = s; }

 private:
  SOCKET m_socket = INVALID_SOCKET;
};

}  // namespace kxnet
