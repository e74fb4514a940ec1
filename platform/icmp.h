#pragma once
// ICMP echo (ping) for IPv4 and IPv6. Uses the unprivileged ICMP datagram
// sockets where the system allows them (net.ipv4.ping_group_range) and raw
// sockets otherwise (which need CAP_NET_RAW). Results are the IP status codes
// of the Windows echo functions, so callers compare the same numbers.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr int kIpSuccess = 0;
inline constexpr int kIpPacketTooBig = 11009;
inline constexpr int kIpRequestTimedOut = 11010;
inline constexpr int kIpTtlExpiredTransit = 11013;
inline constexpr int kIpGeneralFailure = 11050;

// One pinger for one thread at a time.
class IcmpPinger {
 public:
  IcmpPinger();  // opens what it can; see valid4/valid6
  ~IcmpPinger();
  IcmpPinger(const IcmpPinger&) = delete;
  IcmpPinger& operator=(const IcmpPinger&) = delete;

  bool valid4() const { return fd4_ >= 0; }
  bool valid6() const { return fd6_ >= 0; }

  // Sends one echo request carrying `payload` (size bytes) to the address
  // (in_addr in network order for AF_INET, in6_addr for AF_INET6) and waits up
  // to timeout_ms for its reply. ttl is the time-to-live / hop limit; with
  // dont_fragment the packet is never fragmented (path MTU discovery "do"), so
  // a packet above the path MTU gives kIpPacketTooBig. The reply's bytes (ICMP
  // header first) are copied into `reply` up to reply_size. Returns
  // kIpSuccess, kIpPacketTooBig, kIpRequestTimedOut, kIpTtlExpiredTransit or
  // kIpGeneralFailure (also for a family that is not open).
  int Echo(int family, const void* address, const void* payload, size_t size, uint32_t timeout_ms, uint8_t ttl,
           bool dont_fragment, void* reply, size_t reply_size);

 private:
  int EchoOn(int fd, bool raw, int family, const void* address, const void* payload, size_t size,
             uint32_t timeout_ms, void* reply, size_t reply_size);

  int fd4_ = -1;
  int fd6_ = -1;
  bool raw4_ = false;
  bool raw6_ = false;
  uint16_t ident_;
  uint16_t seq_ = 0;
};

// Tests: pretend that no ICMP socket can be opened (an unprivileged machine).
void SetIcmpUnavailableForTest(bool unavailable);

}  // namespace platform
