/*
 * Hands out port numbers while an open socket keeps each one taken. The three classes create their
 * sockets through Bound: HeldUdpPort draws its number at random outside the kernel's ephemeral
 * range, the other two let the kernel choose. The two free functions store their objects in static
 * vectors behind a mutex, so those sockets outlive the call.
 */
#include "support/held_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace vyrtest {
namespace {

// Returns the descriptor, or -1 with *port untouched. The number is read back from the socket, so
// a want of 0 reports what the kernel picked.
int Bound(int type, in_addr_t address, int want, bool reuse, int* port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons(static_cast<uint16_t>(want));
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

// A port outside the range the system draws from for bind(0), at random: the
// lower side from 16384 up, or the upper side.
int PortOutsideTheEphemeralRange() {
  static std::mutex mu;
  static std::mt19937 rng{std::random_device{}()};
  // These defaults stay in force when the file cannot be opened.
  int lo = 32768, hi = 60999;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> lo >> hi;
  const int below = lo > 16384 ? lo - 16384 : 0;
  const int above = hi < 65535 ? 65535 - hi : 0;
  if (below + above == 0) return 0;
  std::lock_guard<std::mutex> lock(mu);
  const int n = static_cast<int>(rng() % static_cast<unsigned>(below + above));
  // With the range 32768 to 60999, below is 16384 and above is 4536: n = 100 gives 16484, n =
  // 16384 gives 61000 and the largest n, 20919, gives 65535.
  return n < below ? 16384 + n : hi + 1 + (n - below);
}

}  // namespace

HeldUdpPort::HeldUdpPort() {
  // A number already in use only costs one attempt; the next round draws another.
  for (int attempt = 0; attempt < 1000 && fd_ < 0; ++attempt) {
    const int want = PortOutsideTheEphemeralRange();
    if (want == 0) break;
    // Bound without SO_REUSEADDR, the bind fails where any socket has the
    // port; the option set afterwards lets the code under test share it.
    fd_ = Bound(SOCK_DGRAM, htonl(INADDR_ANY), want, false, &port_);
    const int on = 1;
    if (fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  // Bound may have stored a number before the later setsockopt failed, so it is cleared here.
  if (fd_ < 0) port_ = 0;
}
HeldUdpPort::~HeldUdpPort() {
  if (fd_ >= 0) close(fd_);
}

DeadPort::DeadPort(int type, const char* address) { fd_ = Bound(type, inet_addr(address), 0, false, &port_); }
DeadPort::~DeadPort() {
  if (fd_ >= 0) close(fd_);
}

QuietListener::QuietListener(int backlog) {
  fd_ = Bound(SOCK_STREAM, htonl(INADDR_LOOPBACK), 0, false, &port_);
  if (fd_ >= 0 && listen(fd_, backlog) != 0) {
    close(fd_);
    fd_ = -1;
  }
  // The port was filled in before listen ran and must not be reported after a failure.
  if (fd_ < 0) port_ = 0;
}
QuietListener::~QuietListener() {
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

int vyrtest_held_udp_port(void) {
  static std::mutex mu;
  static std::vector<std::unique_ptr<vyrtest::HeldUdpPort>> held;
  std::lock_guard<std::mutex> lock(mu);
  held.push_back(std::make_unique<vyrtest::HeldUdpPort>());
  return held.back()->port();
}
