#pragma once
// Socket address value: a numeric IPv4/IPv6 address or a host name still to be
// resolved, with a port. Copied, compared and hashed; never shared.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "StrivoExport.h"
#include "ipaddress.h"

class STRIVO_API SocketAddress {
 public:
  SocketAddress();
  SocketAddress(const std::string& hostname, int port);
  SocketAddress(uint32_t ip_as_host_order_integer, int port);
  SocketAddress(const IPAddress& ip, int port);
  SocketAddress(const SocketAddress& addr);
  SocketAddress& operator=(const SocketAddress& addr);

  void Clear();
  bool IsNil() const;
  bool IsComplete() const;

  // A literal address text sets the address too; a name leaves it unspecified.
  // The port stays.
  void SetIP(const std::string& hostname);
  void SetIP(uint32_t ip_as_host_order_integer);
  void SetIP(const IPAddress& ip);
  // After a look-up: the address changes, the name stays.
  void SetResolvedIP(uint32_t ip_as_host_order_integer);
  void SetResolvedIP(const IPAddress& ip);
  // 0..65535; other values are a caller error (asserted) and keep the low 16 bits.
  void SetPort(int port);
  void SetScopeID(int id) { scope_id_ = id; }

  const std::string& hostname() const { return hostname_; }
  uint32_t ip() const;
  int family() const { return ip_.Family(); }
  const IPAddress& ipaddr() const { return ip_; }
  uint16_t port() const { return port_; }
  int scope_id() const { return scope_id_; }
  bool literal() const { return literal_; }

  std::string HostAsURIString() const;
  std::string HostAsSensitiveURIString() const;
  std::string PortAsString() const;
  // "10.0.0.1:554", "[::1]:80", "nvr:8000".
  std::string ToString() const;
  std::string ToSensitiveString() const;
  // "host:port" or "[v6]:port". False, with nothing changed, for an empty
  // text, a text without a port separator, an unclosed "[", or a port above
  // 65535.
  bool FromString(const std::string& str);

  bool IsAnyIP() const;
  bool IsAny() const { return IsAnyIP(); }
  bool IsLoopbackIP() const;
  bool IsPrivateIP() const;
  bool IsUnresolvedIP() const;
  bool IsUnresolved() const { return IsUnresolvedIP(); }

  bool operator==(const SocketAddress& addr) const;
  bool operator!=(const SocketAddress& addr) const { return !(*this == addr); }
  bool operator<(const SocketAddress& addr) const;
  bool EqualIPs(const SocketAddress& addr) const;
  bool EqualPorts(const SocketAddress& addr) const;
  size_t Hash() const;

  // AF_INET only.
  bool FromSockAddr(const sockaddr_in& saddr);
  // Zeroes *saddr; fills it for IPv4 (family AF_UNSPEC otherwise).
  void ToSockAddr(sockaddr_in* saddr) const;
  // Returns the size filled in: 16 for IPv4, 28 for IPv6, 0 otherwise.
  size_t ToSockAddrStorage(sockaddr_storage* saddr) const;
  // Always an IPv6 structure (IPv4 mapped) for a numeric address.
  size_t ToDualStackSockAddrStorage(sockaddr_storage* saddr) const;

 private:
  size_t ToSockAddrStorageHelper(sockaddr_storage* saddr, const IPAddress& ip) const;

  std::string hostname_;
  IPAddress ip_;
  uint16_t port_;
  int scope_id_;
  bool literal_;
};

STRIVO_API std::ostream& operator<<(std::ostream& os, const SocketAddress& addr);

STRIVO_API bool SocketAddressFromSockAddrStorage(const sockaddr_storage& saddr, SocketAddress* out);
STRIVO_API SocketAddress EmptySocketAddressWithFamily(int family);

STRIVO_API std::string IPToString(uint32_t ip_in_host_order);
STRIVO_API std::string IPToSensitiveString(uint32_t ip_in_host_order);
STRIVO_API bool StringToIP(const std::string& str, uint32_t* ip_in_host_order);
STRIVO_API uint32_t StringToIP(const std::string& str);
STRIVO_API bool StringToIP(const std::string& str, IPAddress* out);

// Looks the name up (IPv4 only, AI_ADDRCONFIG) through platform::Resolve and
// keeps the entries of `family` (AF_UNSPEC: all). 0 on success, the
// getaddrinfo code on failure, -1 when addresses is null.
STRIVO_API int ResolveHostname(const std::string& hostname, int family, std::vector<IPAddress>* addresses);
