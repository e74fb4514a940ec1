// Socket objects and the 64-entry descriptor set of the OS layer. Waits run on
// poll, so descriptors above 1024 are as good as any other.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "platform/clock.h"
#include "vumo_os.h"
#include "vumo_sockobj.h"

namespace {

// Wraps a descriptor in a record that also remembers its peer, and runs TCP and UDP calls against
// a time budget in microseconds. The connect, receive and send loops fix a start time, spend what
// is left of the budget in vumo_wait_fd and pause after a transient error. The descriptor sets are
// plain lists that vumo_sock_select turns into one poll array and then cuts down to the ready
// entries.
constexpr uint32_t kPauseUs = 100000;  // after a transient failure

bool Transient(int err) {
  return err == EINTR || err == EINPROGRESS || err == EAGAIN || err == EWOULDBLOCK;
}

// Takes over fd: when the record cannot be made the descriptor is closed here, so callers must not
// close it again. The zeroed record leaves peer_ip empty and peer_port 0 until accept or connect
// fills them.
vumo_sock* NewSock(int fd, int kind) {
  vumo_sock* sock = static_cast<vumo_sock*>(vumocalloc(1, sizeof(vumo_sock)));
  if (sock == nullptr) {
    close(fd);
    return nullptr;
  }
  sock->fd = fd;
  sock->kind = kind;
  return sock;
}

// Time left of a budget that started at `start` (µs).
uint32_t Left(uint64_t start, uint32_t budget) {
  uint64_t spent = platform::NowUs() - start;
  return spent >= budget ? 0 : static_cast<uint32_t>(budget - spent);
}

// Takes dotted IPv4 text only, no host names; false for null or text that inet_pton refuses.
bool MakeAddr(const char* ip, uint16_t port, sockaddr_in* out) {
  memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return ip != nullptr && inet_pton(AF_INET, ip, &out->sin_addr) == 1;
}

}  // namespace

extern "C" {

int vumo_setnonblock(int fd, int mode) {
  if (mode != 0 && mode != 1) return -1;
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return -1;
  flags = mode == 1 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) < 0 ? -1 : 0;
}

vumo_sock* vumo_sock_tcp_create(void) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (vumo_setnonblock(fd, 1) != 0) {
    close(fd);
    return nullptr;
  }
  return NewSock(fd, VUMO_SOCK_STREAM);
}

vumo_sock* vumo_sock_udp_create(void) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  int on = 1;
  if (vumo_setnonblock(fd, 1) != 0 || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    close(fd);
    return nullptr;
  }
  return NewSock(fd, VUMO_SOCK_DGRAM);
}

// The record is freed even when close fails, so sock must not be used after either result.
int vumo_sock_close(vumo_sock* sock) {
  if (sock == nullptr) return -1;
  int rc = close(sock->fd);
  vumofree(sock);
  return rc == 0 ? 0 : -1;
}

int vumo_sock_bind(vumo_sock* sock, uint16_t port) {
  if (sock == nullptr) return -1;
  // SO_REUSEADDR counts at bind time, so it has to be set first; it lets a restarted server take a
  // port that still has old connections in TIME_WAIT.
  int on = 1;
  if (setsockopt(sock->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  return bind(sock->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : -1;
}

int vumo_sock_listen(vumo_sock* sock, int backlog) {
  if (sock == nullptr) return -1;
  return listen(sock->fd, backlog) == 0 ? 0 : -1;
}

vumo_sock* vumo_sock_accept(vumo_sock* sock) {
  if (sock == nullptr) return nullptr;
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  int fd = accept4(sock->fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  vumo_sock* out = NewSock(fd, VUMO_SOCK_STREAM);
  if (out == nullptr) return nullptr;
  vumo_inet_ntoa(ntohl(peer.sin_addr.s_addr), out->peer_ip, sizeof out->peer_ip);
  out->peer_port = ntohs(peer.sin_port);
  return out;
}

// Reads what accept or connect stored, without a system call. A short ip buffer gets cut text that
// still ends in a zero.
int vumo_sock_peer(const vumo_sock* sock, char* ip, size_t ip_size, uint16_t* port) {
  if (sock == nullptr) return -1;
  if (ip != nullptr && ip_size > 0) {
    memset(ip, 0, ip_size);
    strncpy(ip, sock->peer_ip, ip_size - 1);
  }
  if (port != nullptr) *port = sock->peer_port;
  return 0;
}

int vumo_sock_connect(vumo_sock* sock, const char* ip, uint16_t port, uint32_t timeout_us) {
  sockaddr_in addr;
  if (sock == nullptr || !MakeAddr(ip, port, &addr)) return -1;
  uint64_t start = platform::NowUs();
  for (;;) {
    // On a non-blocking socket the first connect normally ends with EINPROGRESS and the wait below
    // finishes the job. EISCONN on a later pass means that an earlier attempt went through.
    if (connect(sock->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EISCONN)
      break;
    if (!Transient(errno) && errno != EALREADY) return -1;
    uint32_t left = Left(start, timeout_us);
    int ready = 0;
    int n = vumo_wait_fd(sock->fd, VUMO_WAIT_WRITE, &left, false, &ready);
    if (n <= 0) return -1;
    if (ready & VUMO_WAIT_WRITE) {
      // Writable only says that the attempt is over; a refused connection is writable too, and
      // SO_ERROR tells the two apart.
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(sock->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
      break;
    }
    if (Left(start, timeout_us) == 0) return -1;
    vumousleep(kPauseUs);
  }
  strncpy(sock->peer_ip, ip, sizeof sock->peer_ip - 1);
  sock->peer_port = port;
  return 0;
}

// The time-out changes the result. With 0 this is one recv and its own answer: bytes, 0 at end of
// stream, or -1. Otherwise it is 0 once exactly size bytes are in, or -1 on time-out, close or
// error, and bytes read before that are gone from the socket.
int vumo_sock_recv(vumo_sock* sock, void* buf, int size, uint32_t timeout_us) {
  if (sock == nullptr || buf == nullptr || size < 0) return -1;
  if (timeout_us == 0) return static_cast<int>(recv(sock->fd, buf, size, 0));
  uint64_t start = platform::NowUs();
  int got = 0;
  while (got < size) {
    uint32_t left = Left(start, timeout_us);
    if (vumo_wait_fd(sock->fd, VUMO_WAIT_READ, &left, false, nullptr) <= 0) return -1;
    ssize_t n = recv(sock->fd, static_cast<char*>(buf) + got, size - got, 0);
    if (n > 0) {
      got += static_cast<int>(n);
    } else if (n < 0 && Transient(errno)) {
      vumousleep(kPauseUs);
    } else {
      return -1;
    }
  }
  return 0;
}

// Shared by send and sendto; a null `to` picks send. With time-out 0 it tries once and returns
// what the kernel took, perhaps less than len. Otherwise it returns len, or -1 when part may
// already be out. If 600 of 1000 bytes go first, the next try sends 400 from data + 600.
static int SendLoop(vumo_sock* sock, const sockaddr_in* to, const void* data, int len,
                    uint32_t timeout_us) {
  auto send_once = [&](const char* p, int n) -> ssize_t {
    // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising
    // SIGPIPE, which by default ends the process.
    if (to == nullptr) return send(sock->fd, p, n, MSG_NOSIGNAL);
    return sendto(sock->fd, p, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(to), sizeof *to);
  };
  if (timeout_us == 0) return static_cast<int>(send_once(static_cast<const char*>(data), len));
  uint64_t start = platform::NowUs();
  int sent = 0;
  while (sent < len) {
    uint32_t left = Left(start, timeout_us);
    if (vumo_wait_fd(sock->fd, VUMO_WAIT_WRITE, &left, false, nullptr) <= 0) return -1;
    ssize_t n = send_once(static_cast<const char*>(data) + sent, len - sent);
    if (n >= 0) {
      sent += static_cast<int>(n);
    } else if (Transient(errno)) {
      vumousleep(kPauseUs);
    } else {
      return -1;
    }
  }
  return len;
}

int vumo_sock_send(vumo_sock* sock, const void* data, int len, uint32_t timeout_us) {
  if (sock == nullptr || data == nullptr || len < 0) return -1;
  return SendLoop(sock, nullptr, data, len, timeout_us);
}

int vumo_sock_sendto(vumo_sock* sock, const char* ip, uint16_t port, const void* data, int len,
                     uint32_t timeout_us) {
  sockaddr_in to;
  if (sock == nullptr || data == nullptr || len < 0 || !MakeAddr(ip, port, &to)) return -1;
  return SendLoop(sock, &to, data, len, timeout_us);
}

// Makes one receive; time-out 0 skips the wait. ip and port are written only when n > 0, so an
// empty datagram returns 0 and leaves them alone.
int vumo_sock_recvfrom(vumo_sock* sock, char* ip, size_t ip_size, uint16_t* port, void* buf,
                       int size, uint32_t timeout_us) {
  if (sock == nullptr || buf == nullptr || size < 0) return -1;
  if (timeout_us != 0) {
    uint32_t left = timeout_us;
    if (vumo_wait_fd(sock->fd, VUMO_WAIT_READ, &left, false, nullptr) <= 0) return -1;
  }
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = recvfrom(sock->fd, buf, size, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n > 0) {
    if (port != nullptr) *port = ntohs(from.sin_port);
    if (ip != nullptr) vumo_inet_ntoa(ntohl(from.sin_addr.s_addr), ip, ip_size);
  }
  return n < 0 ? -1 : static_cast<int>(n);
}

int vumo_sock_join_group(vumo_sock* sock, const char* group) {
  if (sock == nullptr || group == nullptr) return -1;
  ip_mreq req{};
  if (inet_pton(AF_INET, group, &req.imr_multiaddr) != 1) return -1;
  req.imr_interface.s_addr = htonl(INADDR_ANY);
  return setsockopt(sock->fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) == 0 ? 0 : -1;
}

vumo_fdset* vumo_fdset_create(void) {
  return static_cast<vumo_fdset*>(vumocalloc(1, sizeof(vumo_fdset)));
}

void vumo_fdset_free(vumo_fdset* set) { vumofree(set); }

void vumo_fdset_zero(vumo_fdset* set) {
  if (set != nullptr) set->count = 0;
}

static int FindFd(const vumo_fdset* set, int fd) {
  for (uint32_t i = 0; i < set->count; ++i)
    if (set->fds[i] == fd) return static_cast<int>(i);
  return -1;
}

void vumo_fdset_set(const vumo_sock* sock, vumo_fdset* set) {
  if (sock == nullptr || set == nullptr) return;
  // A descriptor already listed, or one more than the set holds, is dropped without notice.
  if (FindFd(set, sock->fd) >= 0 || set->count >= VUMO_FDSET_SIZE) return;
  set->fds[set->count++] = sock->fd;
}

void vumo_fdset_clr(const vumo_sock* sock, vumo_fdset* set) {
  if (sock == nullptr || set == nullptr) return;
  int at = FindFd(set, sock->fd);
  if (at < 0) return;
  // Later entries move down one place, since the look-ups read the first count entries and expect
  // no gaps.
  for (uint32_t i = static_cast<uint32_t>(at); i + 1 < set->count; ++i) set->fds[i] = set->fds[i + 1];
  --set->count;
}

int vumo_fdset_isset(const vumo_sock* sock, const vumo_fdset* set) {
  if (sock == nullptr || set == nullptr) return 0;
  return FindFd(set, sock->fd) >= 0 ? 1 : 0;
}

// Returns the ready entries summed over the sets, so a descriptor ready in both rd and wr counts
// as 2. A time-out gives 0 and empties the sets; a failed poll gives -1 and leaves them unchanged.
// A null time-out does not wait.
int vumo_sock_select(vumo_sock**, int, vumo_fdset* rd, vumo_fdset* wr, vumo_fdset* ex,
                     uint32_t* timeout_us) {
  // One pollfd per distinct descriptor; the sets then keep their ready entries.
  std::vector<pollfd> polls;
  auto add = [&polls](vumo_fdset* set, short events) {
    if (set == nullptr) return;
    for (uint32_t i = 0; i < set->count && i < VUMO_FDSET_SIZE; ++i) {
      bool merged = false;
      for (pollfd& p : polls)
        if (p.fd == set->fds[i]) {
          p.events |= events;
          merged = true;
        }
      if (!merged) polls.push_back(pollfd{set->fds[i], events, 0});
    }
  };
  add(rd, POLLIN);
  add(wr, POLLOUT);
  add(ex, POLLPRI);
  uint32_t budget = timeout_us != nullptr ? *timeout_us : 0;
  uint64_t start = platform::NowUs();
  int n;
  for (;;) {
    uint32_t left = Left(start, budget);
    n = poll(polls.data(), polls.size(), static_cast<int>((left + 999) / 1000));
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  // Written back whatever the outcome, so a caller that loops must set it again before each call.
  if (timeout_us != nullptr) *timeout_us = Left(start, budget);
  if (n < 0) return -1;
  int ready = 0;
  auto keep = [&polls, &ready](vumo_fdset* set, short mask) {
    if (set == nullptr) return;
    uint32_t out = 0;
    for (uint32_t i = 0; i < set->count && i < VUMO_FDSET_SIZE; ++i) {
      for (const pollfd& p : polls)
        if (p.fd == set->fds[i] && (p.revents & mask)) {
          // out never passes i, so packing in place overwrites only entries already looked at.
          // With 5, 7, 9 listed and 7, 9 ready, the set becomes 7, 9 with count 2.
          set->fds[out++] = set->fds[i];
          break;
        }
    }
    set->count = out;
    ready += static_cast<int>(out);
  };
  // Hang-up and error count as readable, and error as writable too, so that the caller's next recv
  // or send meets them.
  keep(rd, POLLIN | POLLHUP | POLLERR);
  keep(wr, POLLOUT | POLLERR);
  keep(ex, POLLPRI);
  return ready;
}

}  // extern "C"
