#pragma once
// IPAddress: the runtime's numeric IP address value (IPv4, IPv6 or
// unspecified) with comparisons, text forms and classification helpers.
// Families are the platform's AF_INET and AF_INET6 (0 = unspecified).
#include <netinet/in.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "StrivoExport.h"

struct addrinfo;

class STRIVO_API IPAddress {
 public:
  // Unspecified: family 0, all bytes zero.
  IPAddress();
  explicit IPAddress(const in_addr& ip4);
  explicit IPAddress(const in6_addr& ip6);
  // ip_in_host_byte_order is stored in network order.
  explicit IPAddress(uint32_t ip_in_host_byte_order);
  IPAddress(const IPAddress&) = default;
  IPAddress& operator=(const IPAddress&) = default;

  bool operator==(const IPAddress& other) const;
  bool operator!=(const IPAddress& other) const { return !(*this == other); }
  // Unspecified < IPv4 < IPv6; IPv4 by host-order value, IPv6 bytewise.
  bool operator<(const IPAddress& other) const;
  bool operator>(const IPAddress& other) const { return *this != other && !(*this < other); }

  int Family() const { return family_; }
  in_addr V4Bytes() const;
  in6_addr V6Bytes() const;
  // 4 for IPv4, 16 for IPv6, 0 otherwise.
  size_t ByteSize() const;
  // The IPv4 value in host order; 0 for other families.
  uint32_t V4HostOrder() const;
  // The standard text form; empty for the unspecified address.
  std::string ToText() const;
  // ToText, or with masking switched on (SetMaskSensitiveText) IPv4 with its
  // last part replaced by "x" and IPv6 cut to its first 48 bits.
  std::string ToMaskedText() const;
  // An IPv4-mapped IPv6 address as IPv4; otherwise a copy.
  IPAddress Unmapped() const;
  // IPv4 as its IPv4-mapped IPv6 form; otherwise a copy.
  IPAddress AsV6() const;

 private:
  int family_;
  uint8_t bytes_[16];
};

STRIVO_API std::ostream& operator<<(std::ostream& os, const IPAddress& ip);

// An IPv4 or IPv6 literal; otherwise out becomes unspecified and false.
STRIVO_API bool IPFromText(const std::string& text, IPAddress* out);
STRIVO_API bool IPFromAddrinfoEntry(const struct addrinfo* entry, IPAddress* out);
STRIVO_API bool IPIsAnyAddress(const IPAddress& ip);
// Exactly 127.0.0.1 or ::1.
STRIVO_API bool IPIsLoopbackAddress(const IPAddress& ip);
STRIVO_API bool IPIsPrivateAddress(const IPAddress& ip);
// 127/8, 10/8, 172.16/12, 192.168/16 and 169.254/16.
STRIVO_API bool IPv4IsPrivateHostOrder(uint32_t ip);
STRIVO_API bool IPIsUnspecified(const IPAddress& ip);
STRIVO_API bool IPIsV4MappedAddress(const IPAddress& ip);
STRIVO_API bool IPIsV4CompatibleAddress(const IPAddress& ip);
STRIVO_API bool IPIs6To4Address(const IPAddress& ip);
STRIVO_API bool IPIsTeredoAddress(const IPAddress& ip);
STRIVO_API bool IPIs6BoneAddress(const IPAddress& ip);
STRIVO_API bool IPIsSiteLocalAddress(const IPAddress& ip);
STRIVO_API bool IPIsUniqueLocalAddress(const IPAddress& ip);
STRIVO_API uint32_t IPHash(const IPAddress& ip);
// The address with every bit after the first length bits cleared; a negative
// length gives the unspecified address.
STRIVO_API IPAddress IPPrefix(const IPAddress& ip, int length);
// The prefix length of a net mask.
STRIVO_API int IPMaskBitCount(const IPAddress& mask);
// Preference of an address when choosing among several (higher is better).
STRIVO_API int IPPrecedence(const IPAddress& ip);
// Process-wide switch for ToMaskedText; off at start.
STRIVO_API void SetMaskSensitiveText(bool on);
