/*
 * Holds an IP address as a family plus sixteen bytes in network order, and builds comparison, text
 * conversion and classification on that form. An IPv4 address uses the first four bytes and leaves
 * the others zero. Code that does arithmetic converts to host order first and back afterwards,
 * while prefix tests compare the stored bytes directly. Values do not change in place: masking and
 * IPv4/IPv6 conversion return new addresses. The one piece of shared state is an atomic switch
 * that shortens addresses in masked text.
 */
#include "ipaddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

#include "byteorder.h"
#include "nethelpers.h"

namespace {

std::atomic<bool> g_maskSensitiveText{false};

constexpr uint8_t kV4MappedPrefix[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
constexpr uint8_t kV4CompatPrefix[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t k6To4Prefix[] = {0x20, 0x02};
constexpr uint8_t kTeredoPrefix[] = {0x20, 0x01, 0x00, 0x00};
constexpr uint8_t k6BonePrefix[] = {0x3F, 0xFE};

// N comes from the table itself, so the compared length always fits it. The family is not looked
// at: an IPv4 or unspecified address is compared by its zero-padded bytes.
template <size_t N>
bool HasPrefix(const IPAddress& ip, const uint8_t (&prefix)[N]) {
  const in6_addr a = ip.V6Bytes();
  return std::memcmp(a.s6_addr, prefix, N) == 0;
}

// Returns the word as stored, in network order; callers that need its numeric value apply
// NetToHost32. index must be 0 to 3. memcpy avoids any alignment or aliasing assumption about the
// byte array.
uint32_t WordAt(const in6_addr& a, int index) {
  uint32_t w;
  std::memcpy(&w, a.s6_addr + 4 * index, 4);
  return w;
}

void SetWordAt(in6_addr* a, int index, uint32_t w) { std::memcpy(a->s6_addr + 4 * index, &w, 4); }

}  // namespace

IPAddress::IPAddress() : family_(0), bytes_{} {}

IPAddress::IPAddress(const in_addr& ip4) : family_(AF_INET), bytes_{} {
  std::memcpy(bytes_, &ip4, 4);
}

IPAddress::IPAddress(const in6_addr& ip6) : family_(AF_INET6), bytes_{} {
  std::memcpy(bytes_, &ip6, 16);
}

IPAddress::IPAddress(uint32_t ip_in_host_byte_order) : family_(AF_INET), bytes_{} {
  const uint32_t net = HostToNet32(ip_in_host_byte_order);
  std::memcpy(bytes_, &net, 4);
}

bool IPAddress::operator==(const IPAddress& other) const {
  if (family_ != other.family_) return false;
  if (family_ == AF_INET) return std::memcmp(bytes_, other.bytes_, 4) == 0;
  if (family_ == AF_INET6) return std::memcmp(bytes_, other.bytes_, 16) == 0;
  return family_ == 0;
}

bool IPAddress::operator<(const IPAddress& other) const {
  if (family_ != other.family_) {
    if (family_ == 0) return true;
    return family_ == AF_INET && other.family_ == AF_INET6;
  }
  if (family_ == AF_INET) return V4HostOrder() < other.V4HostOrder();
  if (family_ == AF_INET6) return std::memcmp(bytes_, other.bytes_, 16) < 0;
  return false;
}

// Copies the first four bytes whatever the family is, so check Family first; V4HostOrder does that
// check itself.
in_addr IPAddress::V4Bytes() const {
  in_addr a;
  std::memcpy(&a, bytes_, 4);
  return a;
}

in6_addr IPAddress::V6Bytes() const {
  in6_addr a;
  std::memcpy(&a, bytes_, 16);
  return a;
}

size_t IPAddress::ByteSize() const {
  if (family_ == AF_INET) return 4;
  if (family_ == AF_INET6) return 16;
  return 0;
}

uint32_t IPAddress::V4HostOrder() const {
  if (family_ != AF_INET) return 0;
  return GetBigEndian32(bytes_);
}

std::string IPAddress::ToText() const {
  if (family_ != AF_INET && family_ != AF_INET6) return std::string();
  char buf[65] = {};
  if (!AddressToText(family_, bytes_, buf, sizeof(buf))) return std::string();
  return std::string(buf);
}

std::string IPAddress::ToMaskedText() const {
  if (!g_maskSensitiveText.load(std::memory_order_relaxed)) return ToText();
  if (family_ == AF_INET) {
    const std::string text = ToText();
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos) return std::string();
    return text.substr(0, dot) + ".x";
  }
  // 2001:db8:1:2::5 becomes 2001:db8:1::. An IPv4-mapped address has only zeros in its first 48
  // bits, so it becomes "::" and shows nothing of the IPv4 part.
  if (family_ == AF_INET6) return IPPrefix(*this, 48).ToText();
  return std::string();
}

IPAddress IPAddress::Unmapped() const {
  if (family_ == AF_INET6 && IPIsV4MappedAddress(*this)) {
    in_addr v4;
    // The IPv4 address sits in the last four bytes, after the twelve prefix bytes; AsV6 writes the
    // same layout.
    std::memcpy(&v4, bytes_ + 12, 4);
    return IPAddress(v4);
  }
  return *this;
}

IPAddress IPAddress::AsV6() const {
  if (family_ != AF_INET) return *this;
  in6_addr v6{};
  std::memcpy(v6.s6_addr, kV4MappedPrefix, sizeof(kV4MappedPrefix));
  std::memcpy(v6.s6_addr + 12, bytes_, 4);
  return IPAddress(v6);
}

std::ostream& operator<<(std::ostream& os, const IPAddress& ip) { return os << ip.ToText(); }

bool IPFromText(const std::string& text, IPAddress* out) {
  if (!out) return false;
  // inet_pton reads up to the first NUL: "1.2.3.4\0junk" is no address.
  if (text.find('\0') != std::string::npos) {
    *out = IPAddress();
    return false;
  }
  in_addr v4;
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    *out = IPAddress(v4);
    return true;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    *out = IPAddress(v6);
    return true;
  }
  *out = IPAddress();
  return false;
}

// Unlike IPFromText, a failure leaves *out untouched. Only the address is taken; port and IPv6
// scope are dropped.
bool IPFromAddrinfoEntry(const struct addrinfo* entry, IPAddress* out) {
  if (!entry || !entry->ai_addr || !out) return false;
  if (entry->ai_addr->sa_family == AF_INET) {
    sockaddr_in sa;
    std::memcpy(&sa, entry->ai_addr, sizeof(sa));
    *out = IPAddress(sa.sin_addr);
    return true;
  }
  if (entry->ai_addr->sa_family == AF_INET6) {
    sockaddr_in6 sa;
    std::memcpy(&sa, entry->ai_addr, sizeof(sa));
    *out = IPAddress(sa.sin6_addr);
    return true;
  }
  return false;
}

bool IPIsAnyAddress(const IPAddress& ip) {
  if (ip.Family() == AF_INET) return ip.V4HostOrder() == 0;
  if (ip.Family() == AF_INET6) {
    const in6_addr a = ip.V6Bytes();
    return IN6_IS_ADDR_UNSPECIFIED(&a) != 0;
  }
  return false;
}

bool IPIsLoopbackAddress(const IPAddress& ip) {
  if (ip.Family() == AF_INET) return ip.V4HostOrder() == 0x7F000001u;
  if (ip.Family() == AF_INET6) {
    const in6_addr a = ip.V6Bytes();
    return IN6_IS_ADDR_LOOPBACK(&a) != 0;
  }
  return false;
}

bool IPIsPrivateAddress(const IPAddress& ip) {
  if (ip.Family() == AF_INET) return IPv4IsPrivateHostOrder(ip.V4HostOrder());
  if (ip.Family() == AF_INET6) {
    const in6_addr a = ip.V6Bytes();
    return (a.s6_addr[0] == 0xFE && a.s6_addr[1] == 0x80) || IPIsLoopbackAddress(ip);
  }
  return false;
}

bool IPv4IsPrivateHostOrder(uint32_t ip) {
  return (ip >> 24) == 127 || (ip >> 24) == 10 || (ip >> 20) == 0xAC1 || (ip >> 16) == 0xC0A8 ||
         (ip >> 16) == 0xA9FE;
}

bool IPIsUnspecified(const IPAddress& ip) { return ip.Family() == 0; }

// This test and those below do not check the family, so rule out IPv4 and unspecified addresses
// first, as IPPrecedence does. The unspecified address, for one, matches the all-zero compatible
// prefix.
bool IPIsV4MappedAddress(const IPAddress& ip) { return HasPrefix(ip, kV4MappedPrefix); }
bool IPIsV4CompatibleAddress(const IPAddress& ip) { return HasPrefix(ip, kV4CompatPrefix); }
bool IPIs6To4Address(const IPAddress& ip) { return HasPrefix(ip, k6To4Prefix); }
bool IPIsTeredoAddress(const IPAddress& ip) { return HasPrefix(ip, kTeredoPrefix); }
bool IPIs6BoneAddress(const IPAddress& ip) { return HasPrefix(ip, k6BonePrefix); }

bool IPIsSiteLocalAddress(const IPAddress& ip) {
  const in6_addr a = ip.V6Bytes();
  return a.s6_addr[0] == 0xFE && a.s6_addr[1] >= 0xC0;
}

bool IPIsUniqueLocalAddress(const IPAddress& ip) {
  const in6_addr a = ip.V6Bytes();
  return a.s6_addr[0] == 0xFC || a.s6_addr[0] == 0xFD;
}

// Combines the words as stored, so the value depends on the machine's byte order and should not be
// saved or sent. Addresses that compare equal hash equal; different ones may collide.
uint32_t IPHash(const IPAddress& ip) {
  if (ip.Family() == AF_INET) {
    const in_addr a = ip.V4Bytes();
    uint32_t w;
    std::memcpy(&w, &a, 4);
    return w;
  }
  if (ip.Family() == AF_INET6) {
    const in6_addr a = ip.V6Bytes();
    return WordAt(a, 0) ^ WordAt(a, 1) ^ WordAt(a, 2) ^ WordAt(a, 3);
  }
  return 0;
}

IPAddress IPPrefix(const IPAddress& ip, int length) {
  if (length < 0) return IPAddress();
  if (ip.Family() == AF_INET) {
    if (length >= 32) return ip;
    if (length == 0) return IPAddress(0u);
    // 64-bit shift: shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = static_cast<uint32_t>(0xFFFFFFFFull << (32 - length));
    return IPAddress(ip.V4HostOrder() & mask);
  }
  if (ip.Family() == AF_INET6) {
    if (length >= 128) return ip;
    in6_addr a = ip.V6Bytes();
    if (length == 0) return IPAddress(in6_addr{});
    const int index = length / 32;
    // Counts the low bits to clear in the word where the prefix ends, from 1 to 32. For length 48,
    // index is 1 and inner 16, so the mask is 0xFFFF0000. For length 64, index is 2 and inner 32,
    // so that word is cleared whole.
    const int inner = 32 - length % 32;
    const uint32_t mask = static_cast<uint32_t>(0xFFFFFFFFull << inner);
    SetWordAt(&a, index, HostToNet32(NetToHost32(WordAt(a, index)) & mask));
    for (int i = index + 1; i < 4; ++i) SetWordAt(&a, i, 0);
    return IPAddress(a);
  }
  return IPAddress();
}

// Expects a contiguous mask. The result is the position of the last set bit in the first word that
// is not all ones; gaps before that bit are not noticed.
int IPMaskBitCount(const IPAddress& mask) {
  uint32_t word = 0;
  int bits = 0;
  if (mask.Family() == AF_INET) {
    word = mask.V4HostOrder();
  } else if (mask.Family() == AF_INET6) {
    const in6_addr a = mask.V6Bytes();
    int i = 0;
    while (i < 4 && WordAt(a, i) == 0xFFFFFFFFu) ++i;
    bits = 32 * i;
    word = i < 4 ? NetToHost32(WordAt(a, i)) : 0;
  } else {
    return 0;
  }
  // __builtin_ctz is undefined for 0, so this return has to come first. It also serves masks
  // ending on a word boundary: an IPv6 /64 arrives with bits 64 and word 0.
  if (word == 0) return bits;
  return bits + 32 - __builtin_ctz(word);
}

int IPPrecedence(const IPAddress& ip) {
  if (ip.Family() == AF_INET) return 30;
  if (ip.Family() != AF_INET6) return 0;
  // Order matters: ::1 also starts with twelve zero bytes, so testing the compatible prefix first
  // would rank loopback 1 instead of 60.
  if (IPIsLoopbackAddress(ip)) return 60;
  if (IPIsUniqueLocalAddress(ip)) return 50;
  if (IPIsV4MappedAddress(ip)) return 30;
  if (IPIs6To4Address(ip)) return 20;
  if (IPIsTeredoAddress(ip)) return 10;
  if (IPIsV4CompatibleAddress(ip)) return 1;
  if (IPIsSiteLocalAddress(ip) || IPIs6BoneAddress(ip)) return 1;
  return 40;
}

// Relaxed order is enough because the flag guards no other data; a thread already formatting may
// still use the old setting.
void SetMaskSensitiveText(bool on) { g_maskSensitiveText.store(on, std::memory_order_relaxed); }
