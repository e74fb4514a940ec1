// Socket helpers: creation, readiness waits and length-framed messages.
#include "vumo_sock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <vector>

#include "platform/resolve.h"
#include "vumo_os.h"
#include "vumo_sockobj.h"

namespace {

constexpr vumo_sock_tuning kDefaultTuning = {5000000, 4, 2000000, 7, 100000, 12, 6000000};
// The live values, read at each use without a lock, so tests or set-up code should change them
// before other threads use sockets. The 2000ms and 6000ms in the log texts are fixed words and do
// not follow a change.
vumo_sock_tuning g_tuning = kDefaultTuning;

// The accepted range leaves out the low groups reserved for local network control as well as the
// administratively scoped 239.x.x.x block.
constexpr uint32_t kGroupLow = 0xE0000200u;   // 224.0.2.0
constexpr uint32_t kGroupHigh = 0xEEFFFFFFu;  // 238.255.255.255
constexpr uint32_t kLoopback = 0x7F000001u;

#define CYAN "\033[36m"
#define RED "\033[31m"
#define RESET "\033[0m"

// Dotted text of a host-order address, for log lines.
struct IpText {
  explicit IpText(uint32_t host_ip) { vumo_inet_ntoa(host_ip, text, sizeof text); }
  char text[16];
};

// The platform's error text, thread-safe.
struct ErrText {
  // This strerror_r returns a pointer that may lead to buf or to a constant text, so the result
  // must be used rather than buf. As text can point into the object itself, the object should not
  // be copied.
  explicit ErrText(int err) { text = strerror_r(err, buf, sizeof buf); }
  char buf[128];
  const char* text;
};

// EINPROGRESS is here because a non-blocking connect reports it when it has merely started.
// EALREADY is not, so both connect paths test it separately.
bool Transient(int err) {
  return err == EINTR || err == EINPROGRESS || err == EAGAIN || err == EWOULDBLOCK;
}

// 0 and 127.0.0.1 mean any interface.
uint32_t LocalRule(uint32_t local_ip) {
  return local_ip == 0 || local_ip == kLoopback ? INADDR_ANY : local_ip;
}

sockaddr_in MakeAddr(uint32_t host_ip, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(host_ip);
  return addr;
}

// Puts the bytes together one by one, so neither the buffer's alignment nor the host's byte order
// matters: 00 00 01 2C gives 300. The widening before the shifts keeps a high first byte from
// overflowing a signed int.
uint32_t ReadBe32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// Close-on-exec keeps the descriptor from leaking into a program the process starts.
int NewSocket(int type) { return socket(AF_INET, type | SOCK_CLOEXEC, 0); }

// Must come before bind to have an effect there: it lets a server port be bound again while old
// connections on it are still in TIME_WAIT.
bool SetReuse(int fd) {
  int on = 1;
  return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

// Replaces a group outside the accepted range instead of failing, and logs the swap; callers have
// to go on with the returned value.
uint32_t FixGroup(const char* fn, uint32_t group) {
  uint32_t fixed = vumo_multicast_group_fix(group);
  if (fixed != group)
    dbg("%s group %s is not a multicast group for us, default set to 234.5.6.7\n", fn,
        IpText(group).text);
  return fixed;
}

// One connect attempt of vumocreatetcpsock: connect, then wait for writability.
bool ConnectAttempt(int fd, const sockaddr_in& addr, const char* peer, uint16_t port) {
  // EISCONN means that a connect begun by an earlier attempt on this same socket has completed in
  // the meantime, so it counts as success.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EISCONN)
    return true;
  // A refusal that connect reports at once would leave an idle socket that
  // polls writable with no pending error: it is a failed attempt, not a wait.
  if (!Transient(errno) && errno != EALREADY) {
    dbg("vumocreatetcpsock %s:%u connect errno[%s]\n", peer, port, ErrText(errno).text);
    return false;
  }
  // Each attempt starts with the full wait, so the longest total is about connect_attempts times
  // connect_wait_us.
  uint32_t left = g_tuning.connect_wait_us;
  int ready = 0;
  int n = vumo_wait_fd(fd, VUMO_WAIT_WRITE, &left, true, &ready);
  if (n < 0) {
    dbg("vumocreatetcpsock %s:%u connect select errno[%s]\n", peer, port, ErrText(errno).text);
    return false;
  }
  if (n == 0) {
    dbg("vumocreatetcpsock %s:%u connect select timeout[%s]\n", peer, port, ErrText(ETIMEDOUT).text);
    return false;
  }
  // The wait can also end through an error or hang-up without the socket being writable, which is
  // a failed attempt.
  if (!(ready & VUMO_WAIT_WRITE)) {
    dbg("vumocreatetcpsock %s:%u connect select is OK, but something wrong\n", peer, port);
    return false;
  }
  dbg("vumocreatetcpsock %s:%u connect select indicate fd [%d] is writeable, time not slept: %u\n",
      peer, port, fd, left);
  int err = 0;
  socklen_t len = sizeof err;
  // Writable means only that the connect has finished, not that it worked; SO_ERROR holds the
  // outcome. If even that query fails, its own errno is used as the error.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    dbg("vumoselect %s:%u connect errno[%s]\n", peer, port, ErrText(err).text);
    return false;
  }
  dbg("vumocreatetcpsock %s:%u connect succeeded\n", peer, port);
  return true;
}

// Step 4 of both connects: reuse on, local end read, a 0.0.0.0 end refused.
int FinishConnect(int fd, const char* fn, const char* peer, uint16_t port, uint32_t* local_ip,
                  uint16_t* local_port) {
  // From here this function owns the descriptor: it is either returned or closed, so the callers
  // must not close it after a -1.
  if (!SetReuse(fd)) {
    dbg("%s %s:%u setsockopt[%s]\n", fn, peer, port, ErrText(errno).text);
    close(fd);
    return -1;
  }
  sockaddr_in local{};
  socklen_t len = sizeof local;
  uint32_t lip = 0;
  uint16_t lport = 0;
  // A failed query leaves the address at 0, which the check further down turns into a failure.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
    lip = ntohl(local.sin_addr.s_addr);
    lport = ntohs(local.sin_port);
  }
  // The outputs are written before the address is checked, so after a refusal for a zero address
  // they hold what was read.
  if (local_ip != nullptr) *local_ip = lip;
  if (local_port != nullptr) *local_port = lport;
  dbg(CYAN "New TCP Socket %d, Bind to %s:%u, Connect to %s:%u" RESET "\n", fd, IpText(lip).text,
      lport, peer, port);
  if (lip == 0) {
    dbg("%s %s:%u seems the network is not available\n", fn, peer, port);
    close(fd);
    return -1;
  }
  return fd;
}

int ListenOn(const char* fn, uint16_t port) {
  int fd = NewSocket(SOCK_STREAM);
  if (fd < 0) {
    dbg("%s socket failed[%s]\n", fn, ErrText(errno).text);
    return -1;
  }
  sockaddr_in addr = MakeAddr(INADDR_ANY, port);
  // The chain stops at the first failing step, so the errno logged below belongs to that step. It
  // is logged before close, which could overwrite it.
  if (!SetReuse(fd) || vumosetnoblocking(fd, 1) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, VUMO_TCP_SRV_BACKLOG) != 0) {
    dbg("%s port %u failed[%s]\n", fn, port, ErrText(errno).text);
    close(fd);
    return -1;
  }
  return fd;
}

// Port of vumocreatetcpsrvsock from a generator of its own: re-seeding the C
// generator with the time would make every later rand() of the process
// (key seeds included) predictable.
uint16_t RandomServerPort() {
  static std::mutex mutex;
  // The generator is seeded once, on first use, and its state is shared by all callers, hence the
  // mutex.
  static std::minstd_rand generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  uint32_t r = static_cast<uint32_t>(generator()) % 2147483647u;
  // Setting bit 14 and clearing bit 15 keeps the port within 16384 to 32767. A remainder of 40000
  // (0x9C40) becomes 0xDC40 and then 0x5C40, port 23616.
  return static_cast<uint16_t>((16384u | (r % 65535u)) & 32767u);
}

// Reads exactly n bytes; transient failures pause, at most recv_pauses times.
// Texts: peerK = transient pause, peerK+1 = too many pauses, peerK+2 = closed,
// peerK+3 = another error.
bool RecvExact(int fd, uint8_t* p, int n, int first_peer) {
  // Counts over the whole read and is not reset when bytes arrive, so a peer that trickles data
  // can't stretch the read without end. With recv_pauses at 2, the third transient failure gives
  // up.
  int pauses = 0;
  int got = 0;
  // For n = 0 the loop is skipped and the read succeeds without touching the socket; a message
  // made of its length word alone relies on this.
  while (got < n) {
    ssize_t r = recv(fd, p + got, n - got, 0);
    if (r > 0) {
      got += static_cast<int>(r);
      continue;
    }
    if (r == 0) {
      dbg("vumorecvtcpmsg fd %d recv(peer%d)[%s]\n", fd, first_peer + 2, "closed by peer");
      return false;
    }
    int err = errno;
    if (!Transient(err)) {
      dbg("vumorecvtcpmsg fd %d recv(peer%d)[%s]\n", fd, first_peer + 3, ErrText(err).text);
      return false;
    }
    if (++pauses > g_tuning.recv_pauses) {
      dbg("vumorecvtcpmsg fd %d recv(peer%d)[%s]\n", fd, first_peer + 1, ErrText(err).text);
      return false;
    }
    dbg("vumorecvtcpmsg fd %d recv(peer%d)[%s]\n", fd, first_peer, ErrText(err).text);
    vumousleep(g_tuning.pause_us);
  }
  return true;
}

// One receive (or recvfrom) with the transient pauses; -1 after logging.
ssize_t RecvOnce(const char* fn, int fd, void* buf, int size, sockaddr_in* from) {
  int pauses = 0;
  for (;;) {
    // recvfrom overwrites the length, so it is set again on each pass.
    socklen_t len = sizeof(sockaddr_in);
    ssize_t r = from != nullptr ? recvfrom(fd, buf, size, 0, reinterpret_cast<sockaddr*>(from), &len)
                                : recv(fd, buf, size, 0);
    // Zero bytes mean different things: with an address wanted it is an empty datagram and a valid
    // result, without one it is a stream closed by the peer.
    if (r > 0 || (r == 0 && from != nullptr)) return r;
    if (r == 0) {
      dbg("%s fd %d recv(peer3)[%s]\n", fn, fd, "closed by peer");
      return -1;
    }
    int err = errno;
    if (!Transient(err)) {
      dbg("%s recvfrom(peer4)[%s]\n", fn, ErrText(err).text);
      return -1;
    }
    if (++pauses > g_tuning.recv_pauses) {
      dbg("%s recvfrom(peer2)[%s]\n", fn, ErrText(err).text);
      return -1;
    }
    dbg("%s recvfrom(peer1)[%s]\n", fn, ErrText(err).text);
    vumousleep(g_tuning.pause_us);
  }
}

// Shared by the framed and raw UDP receives. The datagram is already taken from the socket when it
// is checked, so a refused one is gone. The peer outputs are written only for an accepted one.
int RecvUdp(const char* fn, bool framed, int fd, void* buf, int size, uint32_t* peer_ip,
            uint16_t* peer_port) {
  if (fd < 0) {
    dbg("%s fd[%d] is invalid\n", fn, fd);
    return -1;
  }
  if (size <= 0 || buf == nullptr) {
    dbg("%s recvbuf_len[%d] is invalid\n", fn, size);
    return -1;
  }
  sockaddr_in from{};
  ssize_t n = RecvOnce(fn, fd, buf, size, &from);
  if (n < 0) return -1;
  // The leading length word must equal the size of the whole datagram, itself included, and
  // something must follow it. A datagram longer than the buffer is cut by the kernel, so its word
  // no longer matches the received size and it is refused; the raw variant returns the cut part.
  if (framed && !(n > 4 && ReadBe32(buf) == static_cast<uint32_t>(n))) {
    dbg("%s The received packet does not comply with the protocol specification\n", fn);
    dbg("\trecv_size: %u\n", static_cast<unsigned>(n));
    if (n > 4)
      dbg("\tshould recv: %u\n", ReadBe32(buf));
    else
      dbg("\tless than 4 Byte\n");
    return -1;
  }
  if (peer_ip != nullptr) *peer_ip = ntohl(from.sin_addr.s_addr);
  if (peer_port != nullptr) *peer_port = ntohs(from.sin_port);
  return static_cast<int>(n);
}

int MulticastRequest(const char* fn, uint32_t local_ip, uint16_t local_port, uint32_t group,
                     uint16_t port, uint8_t ttl) {
  group = FixGroup(fn, group);
  dbg("%s local %s:%u group %s:%u\n", fn, IpText(local_ip).text, local_port, IpText(group).text, port);
  int fd = NewSocket(SOCK_DGRAM);
  if (fd < 0) {
    dbg("%s socket failed[%s]\n", fn, ErrText(errno).text);
    return -1;
  }
  // Loopback off: members of the group on this host do not get copies of what this socket sends.
  uint8_t loop = 0;
  // Selects the interface for outgoing multicast; with "any" the system chooses it from its
  // routes.
  in_addr iface{htonl(LocalRule(local_ip))};
  if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) != 0 ||
      vumosetnoblocking(fd, 1) != 0) {
    dbg("%s setsockopt[%s]\n", fn, ErrText(errno).text);
    close(fd);
    return -1;
  }
  return fd;
}

// Opens the receiving side: a socket bound to the port, then the group joined on it. The flag
// decides what a failed join means: the strict caller gets -1 and the socket is closed, the
// lenient one keeps a socket that can still receive ordinary datagrams.
int MulticastResponse(const char* fn, bool join_must_work, uint32_t local_ip, uint32_t group,
                      uint16_t port) {
  int fd = vumocreateudpsock(local_ip, port);
  if (fd < 0) return -1;
  // vumocreateudpsock already made it non-blocking.
  if (!vumoudpsock_join_multicast(fd, local_ip, group)) {
    dbg("%s join %s failed\n", fn, IpText(group).text);
    if (join_must_work) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

extern "C" {

// Hands out the live structure, not a copy: a write through the pointer affects the next read of
// that value, including in loops already running.
vumo_sock_tuning* vumo_sock_tuning_get(void) { return &g_tuning; }
void vumo_sock_tuning_reset(void) { g_tuning = kDefaultTuning; }

uint32_t vumo_multicast_group_fix(uint32_t group) {
  return group >= kGroupLow && group <= kGroupHigh ? group : VUMO_DEFAULT_MULTICAST_GROUP;
}

int vumocreatetcpsock(uint32_t peer_ip, uint32_t peer_port, uint32_t* local_ip, uint16_t* local_port) {
  IpText peer(peer_ip);
  // The port comes in as 32 bits so that a too large value is seen here; narrowed first, 65536
  // would silently become 0.
  if (peer_port > 65535) {
    dbg("vumocreatetcpsock %s:%u peer_port[%u] overflow\n", peer.text, peer_port, peer_port);
    return -1;
  }
  uint16_t port = static_cast<uint16_t>(peer_port);
  int fd = NewSocket(SOCK_STREAM);
  if (fd < 0) {
    dbg("vumocreatetcpsock %s:%u socket failed[%s]\n", peer.text, port, ErrText(errno).text);
    return -1;
  }
  if (vumosetnoblocking(fd, 1) != 0) {
    dbg("vumocreatetcpsock %s:%u vumosetnoblocking non-blocking[%s]\n", peer.text, port,
        ErrText(errno).text);
    close(fd);
    return -1;
  }
  sockaddr_in addr = MakeAddr(peer_ip, port);
  // The attempts share one socket. A connect still pending from the last attempt then reports
  // EALREADY, and the new attempt simply waits for it again. Counting starts at 1, so
  // connect_attempts = 4 allows four attempts and gives up after the fourth.
  for (int attempt = 1;; ++attempt) {
    if (ConnectAttempt(fd, addr, peer.text, port)) break;
    if (attempt >= g_tuning.connect_attempts) {
      dbg("vumocreatetcpsock %s:%u connect failed try %d times\n", peer.text, port, attempt);
      close(fd);
      return -1;
    }
    dbg("vumocreatetcpsock %s:%u connect try again [%d]\n", peer.text, port, attempt);
  }
  return FinishConnect(fd, "vumocreatetcpsock", peer.text, port, local_ip, local_port);
}

// Unlike vumocreatetcpsock it has no attempt count: the caller's time budget is the limit. The
// remaining time is written back after a successful wait, so repeated passes and the caller's next
// step draw on the same budget.
int vumocreatetcpsock_timeout(uint32_t peer_ip, uint32_t peer_port, uint32_t* local_ip,
                              uint16_t* local_port, uint32_t* timeout_us) {
  static const char kFn[] = "vumocreatetcpsock_timeout";
  IpText peer(peer_ip);
  if (peer_port > 65535) {
    dbg("%s %s:%u peer_port[%u] overflow\n", kFn, peer.text, peer_port, peer_port);
    return -1;
  }
  uint16_t port = static_cast<uint16_t>(peer_port);
  if (timeout_us == nullptr) {
    dbg("%s %s:%u timeout is invalid\n", kFn, peer.text, port);
    return -1;
  }
  int fd = NewSocket(SOCK_STREAM);
  if (fd < 0) {
    dbg("%s %s:%u socket failed[%s]\n", kFn, peer.text, port, ErrText(errno).text);
    return -1;
  }
  if (vumosetnoblocking(fd, 1) != 0) {
    dbg("%s %s:%u vumosetnoblocking non-blocking[%s]\n", kFn, peer.text, port, ErrText(errno).text);
    close(fd);
    return -1;
  }
  sockaddr_in addr = MakeAddr(peer_ip, port);
  for (;;) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EISCONN) break;
    if (!Transient(errno) && errno != EALREADY) {
      dbg("%s %s:%u connect errno[%s]\n", kFn, peer.text, port, ErrText(errno).text);
      close(fd);
      return -1;
    }
    // Works on a copy, so a wait that fails or times out leaves the caller's value as it was.
    uint32_t left = *timeout_us;
    int ready = 0;
    int n = vumo_wait_fd(fd, VUMO_WAIT_WRITE, &left, true, &ready);
    const char* failure = nullptr;
    if (n < 0) failure = "connect select errno";
    else if (n == 0) failure = "connect select timeout";
    if (failure != nullptr) {
      // A timeout sets no errno, so ETIMEDOUT is supplied for the text.
      dbg("%s %s:%u %s[%s]\n", kFn, peer.text, port, failure, ErrText(n < 0 ? errno : ETIMEDOUT).text);
      close(fd);
      return -1;
    }
    if (!(ready & VUMO_WAIT_WRITE)) {
      dbg("%s %s:%u connect select is OK, but something wrong\n", kFn, peer.text, port);
      close(fd);
      return -1;
    }
    *timeout_us = left;
    dbg("%s %s:%u connect select indicate fd [%d] is writeable, time not slept: %u\n", kFn, peer.text,
        port, fd, left);
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0) {
      dbg("%s %s:%u connect succeeded\n", kFn, peer.text, port);
      break;
    }
    // These two mean that the connect is still undecided: the loop calls connect again, which
    // reports EISCONN once it is done, or EALREADY, and waits with the time left.
    if (err != EINTR && err != EINPROGRESS) {
      dbg("%s %s:%u connect errno[%s]\n", kFn, peer.text, port, ErrText(err).text);
      close(fd);
      return -1;
    }
  }
  return FinishConnect(fd, kFn, peer.text, port, local_ip, local_port);
}

int vumocreatetcpsrvsock(uint16_t* port) {
  uint16_t chosen = RandomServerPort();
  int fd = ListenOn("vumocreatetcpsrvsock", chosen);
  // The port is stored only when listening works. If the chosen port is taken, the call returns -1
  // without trying another, and a caller may call again for a new number.
  if (fd >= 0 && port != nullptr) *port = chosen;
  return fd;
}

int vumocreatetcpsrvsock_fixed(uint16_t port) { return ListenOn("vumocreatetcpsrvsock_fixed", port); }

int vumocreateudpsock(uint32_t local_ip, uint16_t port) {
  int fd = NewSocket(SOCK_DGRAM);
  if (fd < 0) {
    dbg("vumocreateudpsock %s:%u socket failed[%s]\n", IpText(local_ip).text, port, ErrText(errno).text);
    return -1;
  }
  sockaddr_in addr = MakeAddr(LocalRule(local_ip), port);
  if (!SetReuse(fd) || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      vumosetnoblocking(fd, 1) != 0) {
    dbg("vumocreateudpsock %s:%u bind[%s]\n", IpText(local_ip).text, port, ErrText(errno).text);
    close(fd);
    return -1;
  }
  return fd;
}

// With no bind the system assigns the local port when the socket is first used to send.
int vumocreateudpsock_nobind(void) {
  int fd = NewSocket(SOCK_DGRAM);
  if (fd < 0) {
    dbg("vumocreateudpsock_nobind socket failed[%s]\n", ErrText(errno).text);
    return -1;
  }
  if (vumosetnoblocking(fd, 1) != 0) {
    dbg("vumocreateudpsock_nobind vumosetnoblocking[%s]\n", ErrText(errno).text);
    close(fd);
    return -1;
  }
  return fd;
}

int vumocreateudpsock_multicast_request(uint32_t local_ip, uint16_t local_port, uint32_t group,
                                        uint16_t port) {
  return MulticastRequest("vumocreateudpsock_multicast_request", local_ip, local_port, group, port,
                          VUMO_MULTICAST_TTL);
}

int vumocreateudpsock_multicast_request_with_ttl(uint32_t local_ip, uint16_t local_port,
                                                 uint32_t group, uint16_t port, uint8_t ttl) {
  return MulticastRequest("vumocreateudpsock_multicast_request_with_ttl", local_ip, local_port, group,
                          port, ttl);
}

// Strict form: a returned socket is a member of the group.
int vumocreateudpsock_multicast_response(uint32_t local_ip, uint32_t group, uint16_t port) {
  return MulticastResponse("vumocreateudpsock_multicast_response", true, local_ip, group, port);
}

// Lenient form: a valid socket does not prove that the join worked; that shows only in the log.
int vumocreateudpsock_try_join_multicast(uint32_t local_ip, uint16_t port, uint32_t group) {
  return MulticastResponse("vumocreateudpsock_try_join_multicast", false, local_ip, group, port);
}

bool vumoudpsock_join_multicast(int fd, uint32_t local_ip, uint32_t group) {
  if (fd < 0) {
    dbg("vumoudpsock_join_multicast fd invalid\n");
    return false;
  }
  group = FixGroup("vumoudpsock_join_multicast", group);
  ip_mreq req{};
  req.imr_multiaddr.s_addr = htonl(group);
  req.imr_interface.s_addr = htonl(LocalRule(local_ip));
  // The membership belongs to the socket and ends when it is closed, so there is no matching leave
  // step.
  if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) != 0) {
    dbg("vumoudpsock_join_multicast %s setsockopt[%s]\n", IpText(group).text, ErrText(errno).text);
    return false;
  }
  return true;
}

int vumosetnoblocking(int fd, int mode) { return vumo_setnonblock(fd, mode); }

bool vumoclosesock(int fd) {
  // A descriptor that was never opened counts as closed, so clean-up code can call this without
  // checking.
  if (fd < 0) return true;
  if (close(fd) != 0) {
    dbg("vumoclosesock close(fd)[%s]\n", ErrText(errno).text);
    return false;
  }
  return true;
}

int vumoselect(int fd, uint32_t* timeout_us) {
  if (fd < 0 || timeout_us == nullptr) {
    dbg("select error[%s]\n", ErrText(EBADF).text);
    return -1;
  }
  // The caller's value is replaced by the time left only when the result is 1; after 0 or -1 it
  // still holds the original timeout, so a loop must not expect it to have reached zero.
  uint32_t left = *timeout_us;
  int n = vumo_wait_fd(fd, VUMO_WAIT_READ, &left, true, nullptr);
  if (n < 0) {
    dbg("select error[%s]\n", ErrText(errno).text);
    return -1;
  }
  if (n == 0) return 0;
  // An error or hang-up counts as readable: the receive then reports it.
  *timeout_us = left;
  return 1;
}

int vumowaitforsend(int fd, uint32_t* timeout_us) {
  if (fd < 0 || timeout_us == nullptr) {
    dbg("vumowaitforsend[%s]\n", ErrText(EBADF).text);
    return -1;
  }
  uint32_t left = *timeout_us;
  int ready = 0;
  int n = vumo_wait_fd(fd, VUMO_WAIT_WRITE, &left, true, &ready);
  if (n < 0) {
    dbg("vumowaitforsend[%s]\n", ErrText(errno).text);
    return -1;
  }
  if (n == 0) return 0;
  // An error or hang-up without writability is reported as 0, the same as a timeout, and the
  // caller's timeout is left alone.
  if (!(ready & VUMO_WAIT_WRITE)) {
    dbg("*******************************************************************\n");
    return 0;
  }
  *timeout_us = left;
  return 1;
}

// Sends one whole framed message, waiting for room as often as needed. After a failure part of the
// message may already be on the stream and the result doesn't tell how much, so the connection
// can't carry further messages and should be closed.
int vumosendtcpmsg(int fd, const void* buf, int len) {
  if (fd < 0) {
    dbg("vumosendtcpmsg fd[%u] is invalid\n", static_cast<unsigned>(fd));
    return -1;
  }
  if (buf == nullptr) {
    dbg("vumosendtcpmsg fd %d sendbuf is invalid\n", fd);
    return -1;
  }
  // Below 4 bytes there is no length word to read.
  if (len < 4) {
    dbg("vumosendtcpmsg fd %d sendbuf_len[%d] is invalid\n", fd, len);
    return -1;
  }
  // The message must carry its own total length in the first word, the word included: a 300-byte
  // message starts with 00 00 01 2C. Bits outside the mask are ignored. A wrong length would make
  // the receiver lose the message boundaries, so nothing is sent.
  uint32_t framed = ReadBe32(buf) & VUMO_MSG_LEN_MASK;
  if (framed != static_cast<uint32_t>(len)) {
    dbg(RED "vumosendtcpmsg fd %d sendbuf_len msg_len invalid [%d]vs[%d]" RESET "\n", fd, len,
        static_cast<int>(framed));
    return -1;
  }
  const char* p = static_cast<const char*>(buf);
  int sent = 0;
  // Counts timeouts over the whole message, without a reset after progress: with send_timeouts at
  // 7, the seventh gives up even if bytes went out in between.
  unsigned timeouts = 0;
  while (sent < len) {
    // The wait gets a fresh limit on each pass.
    uint32_t wait = g_tuning.send_wait_us;
    int ready = 0;
    int n = vumo_wait_fd(fd, VUMO_WAIT_WRITE, &wait, false, &ready);
    if (n < 0) {
      dbg("vumosendtcpmsg fd %d in 2000ms, the tcpsocket %d is not ready for send msg\n", fd, fd);
      return -1;
    }
    if (n == 0) {
      if (++timeouts >= static_cast<unsigned>(g_tuning.send_timeouts)) {
        dbg("vumosendtcpmsg in 2000ms, the tcpsocket %d is not ready for send msg in %u times\n", fd,
            timeouts);
        return -1;
      }
      dbg("vumosendtcpmsg in 2000ms, the tcpsocket %d is not ready for send msg, try %u\n", fd, timeouts);
      continue;
    }
    // A stream socket may take only part of the data, so sending resumes at the offset reached.
    // MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE, which by
    // default would end the process.
    ssize_t r = send(fd, p + sent, len - sent, MSG_NOSIGNAL);
    if (r >= 0) {
      sent += static_cast<int>(r);
    } else if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
      vumousleep(g_tuning.pause_us);
    } else {
      dbg("vumosendtcpmsg fd %d send(peer)[%s]\n", fd, ErrText(errno).text);
      return -1;
    }
  }
  return 0;
}

// Reads the length word first and then exactly the rest, so it never takes bytes of the next
// message. After a -1 the position in the stream may be lost, and the connection should not be
// read further as messages.
int vumorecvtcpmsg(int fd, void* buf, int size) {
  if (fd < 0) {
    dbg("vumorecvtcpmsg fd[%d] is invalid\n", fd);
    return -1;
  }
  if (size <= 0 || buf == nullptr) {
    dbg("vumorecvtcpmsg fd %d recvbuf_len[%d] is invalid\n", fd, size);
    return -1;
  }
  uint8_t word[4];
  if (!RecvExact(fd, word, 4, 1)) return -1;
  uint32_t total = ReadBe32(word);
  // The total includes the word itself. The lower bound keeps the remaining count from going
  // negative, the upper one keeps the message inside the buffer: a total of 300 with size 1024
  // leaves 296 bytes to read, while 1025 is refused.
  if (total < 4 || total > static_cast<uint32_t>(size)) {
    dbg("vumorecvtcpmsg fd %d msg_total %d[%d] overflow\n", fd, static_cast<int>(total), size);
    return -1;
  }
  memcpy(buf, word, 4);
  // The 5 makes this part log as peer5 to peer8, so the log shows whether the word or the body
  // failed.
  if (!RecvExact(fd, static_cast<uint8_t*>(buf) + 4, static_cast<int>(total) - 4, 5)) return -1;
  dbg("vumorecvtcpmsg fd %d len %d\n", fd, static_cast<int>(total));
  return static_cast<int>(total);
}

// Returns whatever a single receive delivers, which can be part of a message or several together;
// the caller has to do the framing.
int vumorecvtcpmsg_raw(int fd, void* buf, int size) {
  if (fd < 0) {
    dbg("vumorecvtcpmsg_raw fd[%d] is invalid\n", fd);
    return -1;
  }
  if (size <= 0 || buf == nullptr) {
    dbg("vumorecvtcpmsg_raw fd %d len[%d] is invalid\n", fd, size);
    return -1;
  }
  return static_cast<int>(RecvOnce("vumorecvtcpmsg_raw", fd, buf, size, nullptr));
}

int vumosendudpmsg(int fd, const void* buf, int len, uint32_t peer_ip, uint16_t peer_port) {
  IpText peer(peer_ip);
  if (fd < 0) {
    dbg("vumosendudpmsg %s:%u fd[%d] is invalid\n", peer.text, peer_port, fd);
    return -1;
  }
  if (buf == nullptr) {
    dbg("vumosendudpmsg %s:%u sendbuf is invalid\n", peer.text, peer_port);
    return -1;
  }
  if (len < 0) {
    dbg("vumosendudpmsg %s:%u sendbuf_len[%d] is invalid\n", peer.text, peer_port, len);
    return -1;
  }
  if (peer_ip == 0 || peer_port == 0) {
    dbg("vumosendudpmsg %s:%u peer_ip[%u] or peer_port[%u] is invalid\n", peer.text, peer_port,
        peer_ip, peer_port);
    return -1;
  }
  sockaddr_in to = MakeAddr(peer_ip, peer_port);
  // One budget for the whole call, passed again to each wait, whereas vumosendtcpmsg renews its
  // limit on each pass. The pauses after a transient send error are not charged to it.
  uint32_t budget = g_tuning.udp_send_budget_us;
  const char* p = static_cast<const char*>(buf);
  int sent = 0;
  // With length 0 the loop is not entered: the call returns 0 and no datagram leaves.
  while (sent < len) {
    int ready = 0;
    if (vumo_wait_fd(fd, VUMO_WAIT_WRITE, &budget, true, &ready) <= 0 || !(ready & VUMO_WAIT_WRITE)) {
      dbg("vumosendudpmsg %s:%u in 6000ms, the udpsocket %d is not ready for send msg\n", peer.text,
          peer_port, fd);
      return -1;
    }
    ssize_t r = sendto(fd, p + sent, len - sent, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (r >= 0) {
      sent += static_cast<int>(r);
    } else if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
      vumousleep(g_tuning.pause_us);
    } else {
      dbg("vumosendudpmsg %s:%u sendto(peer)[%s]\n", peer.text, peer_port, ErrText(errno).text);
      return -1;
    }
  }
  return 0;
}

int vumorecvudpmsg(int fd, void* buf, int size, uint32_t* peer_ip, uint16_t* peer_port) {
  return RecvUdp("vumorecvudpmsg", true, fd, buf, size, peer_ip, peer_port);
}

int vumorecvudpmsg_raw(int fd, void* buf, int size, uint32_t* peer_ip, uint16_t* peer_port) {
  return RecvUdp("vumorecvudpmsg_raw", false, fd, buf, size, peer_ip, peer_port);
}

bool vumogethostbyname(const char* host, char* ip, ssize_t ip_size) {
  if (host == nullptr) {
    dbg("vumogethostbyname invalid name\n");
    return false;
  }
  if (ip == nullptr) {
    dbg("vumogethostbyname invalid ip\n");
    return false;
  }
  // 16 bytes hold the longest dotted address and its zero.
  if (ip_size < 16) {
    dbg("vumogethostbyname ip_size[%zd](<16) is invalid\n", ip_size);
    return false;
  }
  addrinfo hints{};
  // IPv6 results are asked for too, so that a host with only such addresses can be told apart in
  // the log from one that did not resolve. The stream type below keeps an address from being
  // listed once per socket type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  std::vector<platform::ResolvedAddress> found;
  int rc = platform::Resolve(host, nullptr, &hints, &found);
  if (rc != 0 || found.empty()) {
    dbg("vumogethostbyname for host %s failed: %s\n", host, rc != 0 ? gai_strerror(rc) : "no address");
    return false;
  }
  dbg("vumogethostbyname official name: %s\n", host);
  bool any_v4 = false;
  for (const platform::ResolvedAddress& a : found) {
    if (a.family != AF_INET) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(&a.address);
    // Each IPv4 result overwrites the one before, so with several addresses the caller gets the
    // last.
    vumo_inet_ntoa(ntohl(sin->sin_addr.s_addr), ip, static_cast<size_t>(ip_size));
    dbg("vumogethostbyname %s ip: %s\n", host, ip);
    any_v4 = true;
  }
  if (!any_v4) {
    // The list can't be empty here, as that case has already returned, so front() is valid.
    if (found.front().family == AF_INET6)
      dbg("vumogethostbyname for host %s At present we are only support IPV4\n", host);
    else
      dbg("vumogethostbyname get %s ip failed Unkonwn address type\n", host);
    return false;
  }
  return true;
}

// Finds the local address the system would use to reach the test address. Connecting a UDP socket
// sends nothing; it only makes the kernel choose a route and a local end, which getsockname then
// reads. Success therefore doesn't show that the peer is reachable.
bool vumogetlocaladdr(uint32_t* local_ip, uint16_t* local_port, uint32_t test_ip, uint16_t test_port) {
  if (test_ip == 0 || test_port == 0) {
    dbg("vumogetlocaladdr test_ip[%u] or test_port[%u] is invalid\n", test_ip, test_port);
    return false;
  }
  int fd = NewSocket(SOCK_DGRAM);
  if (fd < 0) {
    dbg("vumogetlocaladdr socket failed\n");
    return false;
  }
  sockaddr_in to = MakeAddr(test_ip, test_port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    dbg("vumogetlocaladdr connect failed\n");
    close(fd);
    return false;
  }
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    dbg("vumogetlocaladdr getsockname failed\n");
    close(fd);
    return false;
  }
  close(fd);
  if (local_ip != nullptr) *local_ip = ntohl(local.sin_addr.s_addr);
  // This port belonged to the probe socket, which is closed by now, so it is not reserved for the
  // caller.
  if (local_port != nullptr) *local_port = ntohs(local.sin_port);
  return true;
}

// Gives 1 for a valid address and 0 for null or other text. inet_pton wants all four decimal
// parts, so "10.0.1" gives 0. As -1 is also non-zero, compare the result with 1 instead of testing
// it as a truth value.
int string_is_a_valid_ipv4_address(const char* text) {
  if (text == nullptr) return 0;
  in_addr addr;
  int rc = inet_pton(AF_INET, text, &addr);
  if (rc < 0) {
    dbg("string_is_a_valid_ipv4_address EAFNOSUPPORT: %s\n", text);
    return -1;
  }
  return rc == 1 ? 1 : 0;
}

}  // extern "C"
