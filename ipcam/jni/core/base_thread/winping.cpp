/*
 * Sends a single echo request through the platform pinger and reduces its status code to a
 * PingResult. The constructor opens the pinger and small first buffers; Ping checks its arguments,
 * enlarges the buffers where needed, then picks the address form by family. Payload and reply
 * buffers are kept between calls, so repeated pings of the same size allocate nothing.
 */
#include "winping.h"

#include <sys/socket.h>

#include <cstring>

#include "debugtrace.h"
#include "nethelpers.h"
#include "platform/icmp.h"

WinPing::WinPing() {
  pinger_ = std::make_unique<platform::IcmpPinger>();
  // IPv4 is required: returning here leaves valid_ false and the buffers null, and Ping then
  // refuses to send.
  if (!pinger_->valid4()) {
    CDT_ASSERT(!"no ICMP socket");
    return;
  }
  if (IsIPv6Available() && !pinger_->valid6()) {
    // As with a missing IPv6 handle: noted, IPv4 pings still work.
    CDT_TRACE(3)("%s", "WinPing: no ICMPv6 socket");
  }
  dlen_ = 0;
  rlen_ = EchoReplySize(dlen_, AF_INET);
  // The extra byte keeps the array from being empty. With dlen_ at 0, the first accepted ping
  // allocates and fills a real payload.
  data_.reset(new uint8_t[dlen_ + 1]);
  reply_.reset(new uint8_t[rlen_]);
  valid_ = true;
}

WinPing::~WinPing() = default;

uint32_t WinPing::EchoReplySize(uint32_t data_size, int family) {
  if (family == AF_INET) return 28 + (data_size > 8 ? data_size : 8);
  if (family == AF_INET6) return 52 + data_size;
  return 0;
}

WinPing::PingResult WinPing::ResultFromStatus(int status) {
  switch (status) {
    case platform::kIpSuccess: return PR_OK;
    case platform::kIpPacketTooBig: return PR_TOO_LARGE;
    case platform::kIpRequestTimedOut: return PR_TIMED_OUT;
    default:
      CDT_TRACE(3)("WinPing: echo failed,status=%d", status);
      return PR_FAILED;
  }
}

WinPing::PingResult WinPing::Ping(IPAddress ip, uint32_t data_size, uint32_t timeout_millis, uint8_t ttl,
                                  bool allow_fragments) {
  if (data_size == 0 || timeout_millis == 0 || ttl == 0) {
    CDT_ASSERT(!"bad ping arguments");
    return PR_BAD_ARGUMENTS;
  }
  CDT_ASSERT(IsValid());
  if (!IsValid()) return PR_FAILED;  // a caller error; nothing to send with

  const uint32_t reply_size = EchoReplySize(data_size, ip.Family());
  // A smaller payload later sends just the front of the larger buffer, which is already filled.
  if (data_size > dlen_) {
    data_.reset(new uint8_t[data_size]);
    memset(data_.get(), 'z', data_size);
    dlen_ = data_size;
  }
  // The first buffer holds 28 + 8 = 36 bytes, so an IPv4 ping of 100 bytes, needing 128, replaces
  // it.
  if (reply_size > rlen_) {
    reply_.reset(new uint8_t[reply_size]);
    rlen_ = reply_size;
  }

  int status;
  if (ip.Family() == AF_INET) {
    in_addr a = ip.V4Bytes();
    status = pinger_->Echo(AF_INET, &a, data_.get(), data_size, timeout_millis, ttl, !allow_fragments,
                           reply_.get(), reply_size);
  } else if (ip.Family() == AF_INET6) {
    in6_addr a = ip.V6Bytes();
    status = pinger_->Echo(AF_INET6, &a, data_.get(), data_size, timeout_millis, ttl, !allow_fragments,
                           reply_.get(), reply_size);
  } else {
    status = platform::kIpGeneralFailure;  // nothing sent
  }
  return ResultFromStatus(status);
}
