/*
 * Holds a network endpoint as a host name, an IP address, a port and a scope id, and converts it
 * to and from text and the sockaddr structures. Setting a host by text keeps the text and tries to
 * parse it as an address; when that fails the address stays unspecified until SetResolvedIP fills
 * it in under the same name. Comparisons go by address and port, and let the name decide only for
 * any-addresses. The free functions at the end parse plain addresses and look names up, without
 * touching a SocketAddress.
 */
#include "socketaddress.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdlib>
#include <cstring>

#include "debugtrace.h"
#include "platform/resolve.h"

SocketAddress::SocketAddress() { Clear(); }

SocketAddress::SocketAddress(const std::string& hostname, int port) {
  Clear();
  SetIP(hostname);
  SetPort(port);
}

SocketAddress::SocketAddress(uint32_t ip_as_host_order_integer, int port) {
  Clear();
  SetIP(IPAddress(ip_as_host_order_integer));
  SetPort(port);
}

SocketAddress::SocketAddress(const IPAddress& ip, int port) {
  Clear();
  SetIP(ip);
  SetPort(port);
}

SocketAddress::SocketAddress(const SocketAddress& addr) { *this = addr; }

SocketAddress& SocketAddress::operator=(const SocketAddress& addr) {
  hostname_ = addr.hostname_;
  ip_ = addr.ip_;
  port_ = addr.port_;
  scope_id_ = addr.scope_id_;
  literal_ = addr.literal_;
  return *this;
}

void SocketAddress::Clear() {
  hostname_.clear();
  literal_ = false;
  ip_ = IPAddress();
  port_ = 0;
  scope_id_ = 0;
}

bool SocketAddress::IsNil() const { return hostname_.empty() && IPIsUnspecified(ip_) && port_ == 0; }

bool SocketAddress::IsComplete() const { return !IPIsAnyAddress(ip_) && port_ != 0; }

// The text is kept even when it parses as an address; literal_ records that case, so that printing
// uses the parsed address instead of the text.
void SocketAddress::SetIP(const std::string& hostname) {
  hostname_ = hostname;
  literal_ = IPFromText(hostname, &ip_);
  // Drops the address of an earlier host, which would otherwise stay behind under the new name and
  // hide that it is unresolved.
  if (!literal_) ip_ = IPAddress();
  scope_id_ = 0;
}

void SocketAddress::SetIP(uint32_t ip_as_host_order_integer) { SetIP(IPAddress(ip_as_host_order_integer)); }

void SocketAddress::SetIP(const IPAddress& ip) {
  hostname_.clear();
  literal_ = false;
  ip_ = ip;
  scope_id_ = 0;
}

void SocketAddress::SetResolvedIP(uint32_t ip_as_host_order_integer) {
  SetResolvedIP(IPAddress(ip_as_host_order_integer));
}

// Unlike SetIP this keeps hostname_ and literal_, so a resolved endpoint still prints its name.
void SocketAddress::SetResolvedIP(const IPAddress& ip) {
  ip_ = ip;
  scope_id_ = 0;
}

void SocketAddress::SetPort(int port) {
  // The range is the caller's duty; the cast below keeps only the low 16 bits.
  CDT_ASSERT(port >= 0 && port <= 65535);
  port_ = static_cast<uint16_t>(port);
}

uint32_t SocketAddress::ip() const { return ip_.V4HostOrder(); }

std::string SocketAddress::HostAsURIString() const {
  if (!literal_ && !hostname_.empty()) return hostname_;
  // The brackets keep the colons of an IPv6 address apart from the one ToString puts before the
  // port.
  if (ip_.Family() == AF_INET6) return "[" + ip_.ToText() + "]";
  return ip_.ToText();
}

// Masks numeric addresses only; a host name comes out in full.
std::string SocketAddress::HostAsSensitiveURIString() const {
  if (!literal_ && !hostname_.empty()) return hostname_;
  if (ip_.Family() == AF_INET6) return "[" + ip_.ToMaskedText() + "]";
  return ip_.ToMaskedText();
}

std::string SocketAddress::PortAsString() const { return std::to_string(port_); }

std::string SocketAddress::ToString() const { return HostAsURIString() + ":" + PortAsString(); }

std::string SocketAddress::ToSensitiveString() const { return HostAsSensitiveURIString() + ":" + PortAsString(); }

namespace {
// The digits strtoul takes from the start of text (empty: 0); false above 65535.
bool ParsePort(const std::string& text, int* port) {
  // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would be
  // taken for a failure.
  errno = 0;
  char* end = nullptr;
  unsigned long value = strtoul(text.c_str(), &end, 10);
  // "70000" fails here, and so does "-1", which strtoul wraps to a huge unsigned value. "80x"
  // passes as 80, since parsing stops at the first non-digit.
  if (errno == ERANGE || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}
}  // namespace

// Takes "host:port" or "[host]:port". The port is parsed before either setter runs, so a false
// return leaves the object unchanged. A host that is no literal address is accepted as a name
// still to be resolved.
bool SocketAddress::FromString(const std::string& str) {
  if (str.empty()) return false;
  int port = 0;
  if (str[0] == '[') {
    std::string::size_type closebracket = str.rfind(']');
    if (closebracket == std::string::npos) return false;  // no address was taken: not a success
    // Searching from the bracket skips the colons inside the address. In "[::]:80" the bracket is
    // at 3 and the colon at 4, so the host is the 2 characters from position 1.
    std::string::size_type colon = str.find(':', closebracket);
    if (colon == std::string::npos || colon <= closebracket) return false;
    if (!ParsePort(str.substr(colon + 1), &port)) return false;
    SetPort(port);
    SetIP(str.substr(1, closebracket - 1));
    return true;
  }
  // The host ends at the first colon, so an IPv6 address has to come in brackets.
  std::string::size_type pos = str.find(':');
  if (pos == std::string::npos) return false;
  if (!ParsePort(str.substr(pos + 1), &port)) return false;
  SetPort(port);
  SetIP(str.substr(0, pos));
  return true;
}

std::ostream& operator<<(std::ostream& os, const SocketAddress& addr) { return os << addr.ToString(); }

bool SocketAddress::IsAnyIP() const { return IPIsAnyAddress(ip_); }

bool SocketAddress::IsLoopbackIP() const {
  // The name counts only while the address is an any-address; a specific address decides alone.
  return IPIsLoopbackAddress(ip_) || (IPIsAnyAddress(ip_) && hostname_ == "localhost");
}

bool SocketAddress::IsPrivateIP() const { return IPIsPrivateAddress(ip_); }

bool SocketAddress::IsUnresolvedIP() const { return IPIsUnspecified(ip_) && !literal_ && !hostname_.empty(); }

bool SocketAddress::operator==(const SocketAddress& addr) const { return EqualIPs(addr) && EqualPorts(addr); }

// Orders by address, then by name for any-addresses, then by port. These are the fields operator==
// compares, so both must change together.
bool SocketAddress::operator<(const SocketAddress& addr) const {
  if (ip_ != addr.ip_) return ip_ < addr.ip_;
  // Any-addresses are told apart by their names.
  if (IPIsAnyAddress(addr.ip_) && hostname_ != addr.hostname_) return hostname_ < addr.hostname_;
  return port_ < addr.port_;
}

bool SocketAddress::EqualIPs(const SocketAddress& addr) const {
  return ip_ == addr.ip_ && (!IPIsAnyAddress(ip_) || hostname_ == addr.hostname_);
}

bool SocketAddress::EqualPorts(const SocketAddress& addr) const { return port_ == addr.port_; }

// The name is left out, which keeps equal objects on equal hashes; any-addresses that differ only
// by name simply collide.
size_t SocketAddress::Hash() const {
  size_t h = 0;
  h ^= IPHash(ip_);
  // Puts the port in both 16-bit halves: 80 (0x50) becomes 0x00500050.
  h ^= static_cast<size_t>(port_) | (static_cast<size_t>(port_) << 16);
  return h;
}

bool SocketAddress::FromSockAddr(const sockaddr_in& saddr) {
  if (saddr.sin_family != AF_INET) return false;
  SetIP(ntohl(saddr.sin_addr.s_addr));
  SetPort(ntohs(saddr.sin_port));
  literal_ = false;
  return true;
}

void SocketAddress::ToSockAddr(sockaddr_in* saddr) const {
  memset(saddr, 0, sizeof(*saddr));
  // A sockaddr_in has no room for an IPv6 address, so the result is all zero with AF_UNSPEC, and
  // the caller has to check the family.
  if (ip_.Family() != AF_INET) {
    saddr->sin_family = AF_UNSPEC;
    return;
  }
  saddr->sin_family = AF_INET;
  saddr->sin_port = htons(port_);
  if (IPIsAnyAddress(ip_))
    saddr->sin_addr.s_addr = INADDR_ANY;
  else
    saddr->sin_addr = ip_.V4Bytes();
}

// Returns the length of the structure written, as socket calls expect it, or 0 when the family is
// neither IPv4 nor IPv6. The address is a parameter so that the dual-stack variant can pass a
// converted one while port and scope id still come from this object.
size_t SocketAddress::ToSockAddrStorageHelper(sockaddr_storage* addr, const IPAddress& ip) const {
  memset(addr, 0, sizeof(sockaddr_storage));
  addr->ss_family = static_cast<sa_family_t>(ip.Family());
  if (addr->ss_family == AF_INET6) {
    auto* saddr = reinterpret_cast<sockaddr_in6*>(addr);
    saddr->sin6_addr = ip.V6Bytes();
    saddr->sin6_port = htons(port_);
    saddr->sin6_scope_id = static_cast<uint32_t>(scope_id_);
    return sizeof(sockaddr_in6);
  }
  if (addr->ss_family == AF_INET) {
    auto* saddr = reinterpret_cast<sockaddr_in*>(addr);
    saddr->sin_addr = ip.V4Bytes();
    saddr->sin_port = htons(port_);
    return sizeof(sockaddr_in);
  }
  return 0;
}

size_t SocketAddress::ToSockAddrStorage(sockaddr_storage* addr) const { return ToSockAddrStorageHelper(addr, ip_); }

size_t SocketAddress::ToDualStackSockAddrStorage(sockaddr_storage* addr) const {
  return ToSockAddrStorageHelper(addr, ip_.AsV6());
}

bool SocketAddressFromSockAddrStorage(const sockaddr_storage& addr, SocketAddress* out) {
  if (!out) return false;
  if (addr.ss_family == AF_INET) {
    const auto* saddr = reinterpret_cast<const sockaddr_in*>(&addr);
    *out = SocketAddress(IPAddress(saddr->sin_addr), ntohs(saddr->sin_port));
    return true;
  }
  if (addr.ss_family == AF_INET6) {
    const auto* saddr = reinterpret_cast<const sockaddr_in6*>(&addr);
    *out = SocketAddress(IPAddress(saddr->sin6_addr), ntohs(saddr->sin6_port));
    // Has to follow the assignment, because the constructor sets the scope id to 0.
    out->SetScopeID(static_cast<int>(saddr->sin6_scope_id));
    return true;
  }
  return false;
}

SocketAddress EmptySocketAddressWithFamily(int family) {
  if (family == AF_INET) return SocketAddress(IPAddress(INADDR_ANY), 0);
  if (family == AF_INET6) return SocketAddress(IPAddress(in6addr_any), 0);
  return SocketAddress();
}

std::string IPToString(uint32_t ip_in_host_order) { return IPAddress(ip_in_host_order).ToText(); }

std::string IPToSensitiveString(uint32_t ip_in_host_order) { return IPAddress(ip_in_host_order).ToMaskedText(); }

bool StringToIP(const std::string& str, uint32_t* ip_in_host_order) {
  in_addr addr;
  if (str.find('\0') != std::string::npos) return false;  // inet_pton stops at a NUL
  if (inet_pton(AF_INET, str.c_str(), &addr) <= 0) return false;
  if (ip_in_host_order) *ip_in_host_order = ntohl(addr.s_addr);
  return true;
}

// Gives 0 for unparsable text, the same value as for the IPv4 any-address; use the bool overload
// to tell them apart.
uint32_t StringToIP(const std::string& str) {
  uint32_t ip = 0;
  StringToIP(str, &ip);
  return ip;
}

// Tries IPv4 first, then IPv6. The output is written only on success and may be null for a mere
// syntax check.
bool StringToIP(const std::string& str, IPAddress* out) {
  if (str.find('\0') != std::string::npos) return false;
  in_addr addr4;
  if (inet_pton(AF_INET, str.c_str(), &addr4) > 0) {
    if (out) *out = IPAddress(addr4);
    return true;
  }
  in6_addr addr6;
  if (inet_pton(AF_INET6, str.c_str(), &addr6) > 0) {
    if (out) *out = IPAddress(addr6);
    return true;
  }
  return false;
}

// Returns 0 or the resolver's error code, and -1 for a null list. The list is emptied first, so a
// failed lookup leaves no old entries in it.
int ResolveHostname(const std::string& hostname, int family, std::vector<IPAddress>* addresses) {
  if (!addresses) return -1;
  addresses->clear();
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  // IPv4 only, whatever family is asked for.
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_ADDRCONFIG;
  std::vector<platform::ResolvedAddress> result;
  int ret = platform::Resolve(hostname.c_str(), nullptr, &hints, &result);
  if (ret != 0) return ret;
  for (const platform::ResolvedAddress& entry : result) {
    // The requested family only filters the results, so a return of 0 can come with an empty list.
    if (family != AF_UNSPEC && entry.family != family) continue;
    if (entry.address.ss_family == AF_INET) {
      addresses->push_back(IPAddress(reinterpret_cast<const sockaddr_in*>(&entry.address)->sin_addr));
    } else if (entry.address.ss_family == AF_INET6) {
      addresses->push_back(IPAddress(reinterpret_cast<const sockaddr_in6*>(&entry.address)->sin6_addr));
    }
  }
  return 0;
}
