/*
 * Sends an ICMP echo request over IPv4 or IPv6 and waits for its answer. The constructor opens a
 * socket per family, and Echo() fails at once for a family that has none. Echo() sets the options
 * on the chosen socket, then EchoOn() empties it, sends, and reads until a matching answer, an
 * error or the deadline. Calls on one object share sockets and the sequence counter, so they must
 * run one after another.
 */
#include "platform/icmp.h"

#include <fcntl.h>
#include <netinet/icmp6.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/clock.h"

namespace platform {
namespace {

std::atomic<bool> g_unavailable{false};
std::atomic<uint16_t> g_ident{0};

// An ICMP socket of the family: datagram first (no privilege needed), raw as
// the fallback. -1 when neither opens.
int OpenIcmp(int family, bool* raw) {
  if (g_unavailable.load()) return -1;
  const int proto = family == AF_INET ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6);
  int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, proto);
  *raw = false;
  if (fd < 0) {
    fd = socket(family, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, proto);
    *raw = true;
  }
  if (fd < 0) return -1;
  if (fd <= 2) {  // never hand out the standard descriptors
    // Takes the lowest free descriptor from 3 up. If that fails, fd becomes -1 and the caller sees
    // a socket that did not open.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
  }
  if (fd >= 0 && family == AF_INET6 && *raw) {
    // Only echo replies and the errors that concern us.
    icmp6_filter filter;
    // Block everything first, then let single types through; the reverse order would wipe out the
    // passes.
    ICMP6_FILTER_SETBLOCKALL(&filter);
    ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
    ICMP6_FILTER_SETPASS(ICMP6_PACKET_TOO_BIG, &filter);
    ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
    setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
  }
  return fd;
}

uint16_t Checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  // Sums big-endian 16-bit words; an odd last byte counts as the high half of a word. The bytes 08
  // 00 00 00 00 01 00 01 sum to 0x0802, giving the checksum 0xF7FD.
  for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += static_cast<uint32_t>(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

int ErrnoStatus(int err) {
  if (err == EMSGSIZE) return kIpPacketTooBig;
  if (err == EHOSTUNREACH || err == ENETUNREACH) return kIpGeneralFailure;
  return kIpGeneralFailure;
}

}  // namespace

// The flag is read when a socket is opened, so pingers that already exist keep theirs.
void SetIcmpUnavailableForTest(bool unavailable) { g_unavailable.store(unavailable); }

// The counter sets apart pingers within one process: the multiplier is odd, so the products differ
// until the 16-bit counter wraps.
IcmpPinger::IcmpPinger() : ident_(static_cast<uint16_t>(getpid() ^ (g_ident.fetch_add(1) * 0x9E37))) {
  fd4_ = OpenIcmp(AF_INET, &raw4_);
  fd6_ = OpenIcmp(AF_INET6, &raw6_);
}

IcmpPinger::~IcmpPinger() {
  if (fd4_ >= 0) close(fd4_);
  if (fd6_ >= 0) close(fd6_);
}

int IcmpPinger::Echo(int family, const void* address, const void* payload, size_t size, uint32_t timeout_ms,
                     uint8_t ttl, bool dont_fragment, void* reply, size_t reply_size) {
  int fd;
  bool raw;
  int ttl_value = ttl;
  if (family == AF_INET && fd4_ >= 0) {
    fd = fd4_;
    raw = raw4_;
    // With DO the kernel refuses a packet larger than the path MTU with EMSGSIZE, which
    // ErrnoStatus() turns into kIpPacketTooBig.
    int pmtu = dont_fragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
    setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl_value, sizeof ttl_value);
  } else if (family == AF_INET6 && fd6_ >= 0) {
    fd = fd6_;
    raw = raw6_;
    int pmtu = dont_fragment ? IPV6_PMTUDISC_DO : IPV6_PMTUDISC_DONT;
    setsockopt(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &pmtu, sizeof pmtu);
    setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl_value, sizeof ttl_value);
  } else {
    return kIpGeneralFailure;
  }
  return EchoOn(fd, raw, family, address, payload, size, timeout_ms, reply, reply_size);
}

int IcmpPinger::EchoOn(int fd, bool raw, int family, const void* address, const void* payload, size_t size,
                       uint32_t timeout_ms, void* reply, size_t reply_size) {
  // Replies of earlier, timed-out requests are stale now.
  uint8_t drain[512];
  // recv also reports and clears errors queued by earlier requests, so EMSGSIZE and ECONNREFUSED
  // keep the loop going; EAGAIN on an empty socket ends it.
  while (recv(fd, drain, sizeof drain, MSG_DONTWAIT) >= 0 || errno == EMSGSIZE || errno == ECONNREFUSED) {
  }

  const uint16_t seq = ++seq_;
  std::vector<uint8_t> packet(8 + size);
  packet[0] = family == AF_INET ? ICMP_ECHO : ICMP6_ECHO_REQUEST;
  packet[1] = 0;
  Put16(&packet[4], ident_);  // a datagram socket puts its own identifier here
  Put16(&packet[6], seq);
  if (size) memcpy(&packet[8], payload, size);
  // Must come after the other fields and the payload are in place, while the checksum bytes are
  // still zero. The ICMPv6 sum also covers the IP addresses.
  if (family == AF_INET) Put16(&packet[2], Checksum(packet.data(), packet.size()));  // ICMPv6: the kernel's job

  sockaddr_storage to{};
  socklen_t tolen;
  if (family == AF_INET) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&to);
    sin->sin_family = AF_INET;
    memcpy(&sin->sin_addr, address, sizeof(in_addr));
    tolen = sizeof(sockaddr_in);
  } else {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&to);
    sin6->sin6_family = AF_INET6;
    memcpy(&sin6->sin6_addr, address, sizeof(in6_addr));
    tolen = sizeof(sockaddr_in6);
  }
  if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), tolen) < 0) {
    return ErrnoStatus(errno);
  }

  // The deadline is fixed once, so interrupted polls and unrelated packets do not lengthen the
  // wait.
  const uint64_t deadline = NowMs() + timeout_ms;
  std::vector<uint8_t> in(65536 + 64);
  for (;;) {
    uint64_t now = NowMs();
    if (now >= deadline) return kIpRequestTimedOut;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(deadline - now));
    if (n == 0) return kIpRequestTimedOut;
    if (n < 0) {
      if (errno == EINTR) continue;
      return kIpGeneralFailure;
    }
    ssize_t got = recv(fd, in.data(), in.size(), 0);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return ErrnoStatus(errno);  // a queued error of the datagram socket (EMSGSIZE …)
    }
    const uint8_t* icmp = in.data();
    size_t len = static_cast<size_t>(got);
    if (family == AF_INET && raw) {  // raw IPv4 sockets see the IP header
      if (len < 20) continue;
      // The low four bits give the header length in 32-bit words: 0x45 means 5 * 4 = 20 bytes.
      size_t ihl = static_cast<size_t>(in[0] & 0x0F) * 4;
      if (len < ihl + 8) continue;
      icmp += ihl;
      len -= ihl;
    }
    if (len < 8) continue;
    const uint8_t type = icmp[0];
    const bool echo_reply = family == AF_INET ? type == ICMP_ECHOREPLY : type == ICMP6_ECHO_REPLY;
    if (echo_reply) {
      // The identifier is compared on raw sockets, which also receive replies meant for other
      // programs. A datagram socket has replaced ours with its own, so there the sequence number
      // decides.
      if (Get16(icmp + 6) != seq || (raw && Get16(icmp + 4) != ident_)) continue;
      // Copies the ICMP header together with the payload, cut to the caller's buffer.
      if (reply && reply_size) memcpy(reply, icmp, len < reply_size ? len : reply_size);
      return kIpSuccess;
    }
    // On a datagram socket, errors arrive through a failing recv above, not as packets.
    if (!raw) continue;
    // An error about one of our requests quotes its header: the IP header of
    // the request (IPv4: variable, IPv6: 40 bytes) behind the 8-byte ICMP header.
    size_t inner = 8;
    if (family == AF_INET) {
      if (len < inner + 20) continue;
      // A quoted 20-byte IPv4 header makes inner 28, so the request's identifier is at offset 32
      // and its sequence number at 34.
      inner += static_cast<size_t>(icmp[inner] & 0x0F) * 4;
    } else {
      inner += 40;
    }
    if (len < inner + 8 || Get16(icmp + inner + 4) != ident_ || Get16(icmp + inner + 6) != seq) continue;
    if (family == AF_INET) {
      // Other unreachable codes do not end the wait; the loop reads on until a reply or the
      // deadline.
      if (type == ICMP_DEST_UNREACH && icmp[1] == ICMP_FRAG_NEEDED) return kIpPacketTooBig;
      if (type == ICMP_TIME_EXCEEDED) return kIpTtlExpiredTransit;
    } else {
      if (type == ICMP6_PACKET_TOO_BIG) return kIpPacketTooBig;
      if (type == ICMP6_TIME_EXCEEDED) return kIpTtlExpiredTransit;
    }
  }
}

}  // namespace platform
