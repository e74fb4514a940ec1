#pragma once
// One ICMP echo request at a time to an IPv4 or IPv6 address, with a chosen
// payload size, time-out, time-to-live and a don't-fragment switch. The socket
// layer probes the path MTU with it (ttl 1, fragments forbidden). Used by one
// thread at a time: Ping replaces its buffers without a lock and blocks for up
// to the time-out.
#include <cstdint>
#include <memory>

#include "StrivoExport.h"
#include "ipaddress.h"

namespace platform {
class IcmpPinger;
}

class STRIVO_API WinPing {
 public:
  enum PingResult {
    PR_FAILED = 0,         // the request failed for another reason
    PR_BAD_ARGUMENTS = 1,  // payload size, time-out or ttl was 0
    PR_TOO_LARGE = 2,      // the packet is too big to go unfragmented (11009)
    PR_TIMED_OUT = 3,      // no answer within the time-out (11010)
    PR_OK = 4,             // an echo reply arrived
  };

  // Never fails visibly; IsValid is false when no ICMP socket could be opened
  // (no privilege for raw sockets and unprivileged ping not allowed).
  WinPing();
  ~WinPing();
  WinPing(const WinPing&) = delete;
  WinPing& operator=(const WinPing&) = delete;

  bool IsValid() const { return valid_; }

  PingResult Ping(IPAddress ip, uint32_t data_size, uint32_t timeout_millis, uint8_t ttl, bool allow_fragments);

  // 28 + max(8, payload) for IPv4, 52 + payload for IPv6, 0 otherwise.
  static uint32_t EchoReplySize(uint32_t data_size, int family);
  // The result for an IP status code of the echo layer (0 success, 11009,
  // 11010, others).
  static PingResult ResultFromStatus(int status);

  // Tests: the payload buffer as the last ping left it.
  const uint8_t* payload_for_test() const { return data_.get(); }
  uint32_t payload_size_for_test() const { return dlen_; }

 private:
  std::unique_ptr<platform::IcmpPinger> pinger_;
  std::unique_ptr<uint8_t[]> data_;  // 'z' bytes; only grows
  uint32_t dlen_ = 0;
  std::unique_ptr<uint8_t[]> reply_;
  uint32_t rlen_ = 0;
  bool valid_ = false;
};
