#include "support/held_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

namespace vyrtest {
namespace {

int Bound(int type, in_addr_t address, bool reuse, int* port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  socklen_t len = sizeof a;
  if ((reuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

HeldUdpPort::HeldUdpPort() { fd_ = Bound(SOCK_DGRAM, htonl(INADDR_ANY), true, &port_); }
HeldUdpPort::~HeldUdpPort() {
  if (fd_ >= 0) close(fd_);
}

DeadPort::DeadPort(int type, const char* address) { fd_ = Bound(type, inet_addr(address), false, &port_); }
DeadPort::~DeadPort() {
  if (fd_ >= 0) close(fd_);
}

int ProcessDeadPort(int type) {
  static std::mutex mu;
  static std::vector<std::unique_ptr<DeadPort>> held;
  std::lock_guard<std::mutex> lock(mu);
  held.push_back(std::make_unique<DeadPort>(type));
  return held.back()->port();
}

}  // namespace vyrtest
