// Byte order, IPv4 text, name look-up and readiness waits of the OS layer.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>

#include <vector>

#include "platform/clock.h"
#include "platform/resolve.h"
#include "vumo_os.h"

extern "C" {

// Wraps the byte-order calls, turns IPv4 addresses into text and back, looks up a host name and
// waits on one descriptor with poll. The look-up passes its answer through ntohl to the text
// helper, which takes host order, while vumo_inet_addr returns network order. Text results go into
// buffers the caller owns.
uint32_t vumo_htonl(uint32_t v) { return htonl(v); }
uint16_t vumo_htons(uint16_t v) { return htons(v); }
uint32_t vumo_ntohl(uint32_t v) { return ntohl(v); }
uint16_t vumo_ntohs(uint16_t v) { return ntohs(v); }

uint32_t vumo_inet_addr(const char* text) {
  if (text == nullptr) return INADDR_NONE;
  return inet_addr(text);
}

// inet_ntop is re-entrant, so no process-wide lock is needed around it.
char* vumo_inet_ntoa(uint32_t host_ip, char* buf, size_t size) {
  if (buf == nullptr) return nullptr;
  memset(buf, 0, size);
  // Without this return, size - 1 below would wrap to a huge count.
  if (size == 0) return buf;
  in_addr addr{htonl(host_ip)};
  char text[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &addr, text, sizeof text);
  strncpy(buf, text, size - 1);
  return buf;
}

// Only the first answer counts: the result is null when that one is not IPv4, and buf is already
// cleared by then.
char* vumo_gethostbyname_first(const char* host, char* buf, size_t size) {
  if (host == nullptr || buf == nullptr || size == 0) return nullptr;
  memset(buf, 0, size);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  std::vector<platform::ResolvedAddress> found;
  if (platform::Resolve(host, nullptr, &hints, &found) != 0 || found.empty()) return nullptr;
  if (found.front().family != AF_INET) return nullptr;
  const auto* sin = reinterpret_cast<const sockaddr_in*>(&found.front().address);
  vumo_inet_ntoa(ntohl(sin->sin_addr.s_addr), buf, size);
  return buf;
}

int vumo_wait_fd(int fd, int events, uint32_t* timeout_us, bool write_back, int* ready_events) {
  if (ready_events != nullptr) *ready_events = 0;
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  // A null time-out is a budget of 0, so poll only checks the present state.
  uint64_t budget = timeout_us != nullptr ? *timeout_us : 0;
  uint64_t start = platform::NowUs();
  pollfd p{fd, 0, 0};
  if (events & VUMO_WAIT_READ) p.events |= POLLIN;
  if (events & VUMO_WAIT_WRITE) p.events |= POLLOUT;
  for (;;) {
    // The time left is measured from the fixed start on each pass, so signals that interrupt poll
    // cannot stretch the wait. With 1500 µs left, poll gets (1500 + 999) / 1000 = 2 ms.
    uint64_t spent = platform::NowUs() - start;
    uint64_t left = spent >= budget ? 0 : budget - spent;
    // Round up so that a wait never ends before its time-out.
    int ms = static_cast<int>((left + 999) / 1000);
    int n = poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    int got = 0;
    if (p.revents & POLLIN) got |= VUMO_WAIT_READ;
    if (p.revents & POLLOUT) got |= VUMO_WAIT_WRITE;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) got |= 4;
    if (p.revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    if (ready_events != nullptr) *ready_events = got;
    // Only a ready descriptor gets the time left written back; a time-out or failure leaves
    // *timeout_us as it was.
    if (write_back && timeout_us != nullptr) {
      spent = platform::NowUs() - start;
      *timeout_us = static_cast<uint32_t>(spent >= budget ? 0 : budget - spent);
    }
    return 1;
  }
}

}  // extern "C"
