/*
 * Puts name look-up and plain TCP-style socket calls on top of the platform layer. ResolveHost
 * turns a host name into the dotted text that Connect parses, so a name has to be resolved first.
 * A client goes through Create, Connect, SendAll and Recv; a server through Create, Bind, Listen
 * and Accept, which hands the new handle to a second COsSocket. The handle is the object's whole
 * state: Create overwrites it, and Close resets it to INVALID_SOCKET.
 */
#include "ossocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/resolve.h"

namespace kxnet {

int SockStartup() { return 0; }
void SockCleanup() {}
int SockLastError() { return platform::WSAGetLastError(); }

bool ResolveHost(const char* name, char* out, int outSize) {
  if (name == nullptr || out == nullptr || outSize <= 0 || name[0] == '\0') return false;
  addrinfo hints{};
  // Restricting the look-up to AF_INET is what makes the cast of the first result to sockaddr_in
  // valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  std::vector<platform::ResolvedAddress> found;
  if (platform::Resolve(name, nullptr, &hints, &found) != 0 || found.empty()) return false;
  const auto* sin = reinterpret_cast<const sockaddr_in*>(&found[0].address);
  const auto* b = reinterpret_cast<const unsigned char*>(&sin->sin_addr);
  char text[16];
  snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  if (strlen(text) >= static_cast<size_t>(outSize)) return false;
  strcpy(out, text);
  return true;
}

int SetNonBlocking(SOCKET s) { return platform::SetNonBlocking(s, 1); }
int CloseSock(SOCKET s) { return platform::CloseSocket(s); }

bool COsSocket::Create(int family, int type, int protocol) {
  m_socket = platform::Socket(family, type, protocol);
  return m_socket != INVALID_SOCKET;
}

bool COsSocket::Connect(const char* address, unsigned short port) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  // inet_pton returns 1 only for well-formed dotted text, so a host name fails here before any
  // connection attempt.
  if (address == nullptr || inet_pton(AF_INET, address, &sin.sin_addr) != 1) return false;
  return platform::Connect(m_socket, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
}

bool COsSocket::Bind(unsigned short port) {
  int on = 1;
  // SO_REUSEADDR has an effect on the bind only when it is set before it.
  if (platform::SetSockOpt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return false;
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  sin.sin_addr.s_addr = htonl(INADDR_ANY);
  return platform::Bind(m_socket, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
}

bool COsSocket::Listen(int backlog) { return platform::Listen(m_socket, backlog) == 0; }

bool COsSocket::Accept(COsSocket* target, char* peer) {
  sockaddr_in sin{};
  socklen_t len = sizeof sin;
  SOCKET s = platform::Accept(m_socket, reinterpret_cast<sockaddr*>(&sin), &len);
  if (s == INVALID_SOCKET) return false;
  // SetHandle replaces the handle without closing the old one, so target should not hold an open
  // socket.
  if (target != nullptr) target->SetHandle(s);
  if (peer != nullptr) inet_ntop(AF_INET, &sin.sin_addr, peer, 16);
  return true;
}

int COsSocket::SendAll(const void* data, int length, int flags) {
  const char* p = static_cast<const char*>(data);
  int total = 0;
  while (total < length) {
    int n = platform::Send(m_socket, p + total, length - total, flags);
    // Bytes sent by earlier rounds are not reported after a failure; the caller cannot resume from
    // the -1.
    if (n < 0) return -1;
    if (n == 0) break;
    total += n;
  }
  return total;
}

int COsSocket::Recv(void* buffer, int size, int flags) {
  return platform::Recv(m_socket, buffer, size, flags);
}

void COsSocket::Close() {
  if (m_socket == INVALID_SOCKET) return;
  platform::CloseSocket(m_socket);
  // Resetting the handle turns a second Close into a no-op instead of closing a number the system
  // may have reused.
  m_socket = INVALID_SOCKET;
}

}  // namespace kxnet
