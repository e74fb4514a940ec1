#pragma once
// Network adapters (the IP Helper adapter list) from getifaddrs, the hardware
// address from SIOCGIFHWADDR and gateways from the routing table.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Adapter types with the numbers of the Windows adapter list.
inline constexpr int kIfTypeOther = 1;
inline constexpr int kIfTypeEthernet = 6;
inline constexpr int kIfTypePpp = 23;
inline constexpr int kIfTypeLoopback = 24;
inline constexpr int kIfTypeWireless = 71;

// The lifetime of an address that never runs out.
inline constexpr uint32_t kForeverLifetime = 0xFFFFFFFFu;

struct Ipv4Entry {
  std::string address;  // dotted text
  std::string mask;     // dotted text
  // Seconds left of a leased address, as the kernel reported them when the
  // list was read; kForeverLifetime for a permanent one.
  uint32_t validLifetime = kForeverLifetime;
  uint32_t preferredLifetime = kForeverLifetime;
  bool leased() const { return validLifetime != kForeverLifetime; }
};

struct Adapter {
  std::string name;  // interface name, e.g. "eth0"
  int type = kIfTypeOther;
  unsigned char mac[6] = {};
  int macLength = 0;                 // 6 for Ethernet-like adapters
  std::vector<Ipv4Entry> addresses;  // IPv4 only, in the system's order
  std::string gateway;               // default gateway through it, empty if none
  bool up = false;
  // An IPv4 address of it is leased (the kernel does not mark it permanent):
  // a DHCP client or the network manager keeps it.
  bool dhcp = false;
  // Made by the kernel with no hardware behind it (loopback, bridge, veth,
  // tunnel, tap, a container's link): sysfs names no device for it.
  bool software = false;
};

// The adapters in interface order. Returns 0, or an errno value with `out`
// empty when the list cannot be read. Any thread.
int ListAdapters(std::vector<Adapter>* out);

// Tests: replace the adapter list source; nullptr restores the system's.
using AdapterSource = std::function<int(std::vector<Adapter>* out)>;
void SetAdapterSource(AdapterSource source);

// Tests: the folder read for the interfaces' attributes instead of
// /sys/class/net, laid out the same (<name>/device, <name>/wireless); ""
// restores it.
void SetInterfaceSysDir(std::string dir);

// One IPv4 route of /proc/net/route; addresses in network byte order.
struct Route {
  std::string ifname;
  uint32_t destination = 0;
  uint32_t gateway = 0;
  uint32_t mask = 0;
  unsigned flags = 0;
  int metric = 0;
};
// Parses the text of /proc/net/route (header line first); malformed lines are
// skipped.
std::vector<Route> ParseRouteTable(std::string_view text);
// Reads this machine's routing table (the main table); empty when it cannot
// be read.
std::vector<Route> ReadRouteTable();
// Tests: replace the routing table source; nullptr restores the system's.
using RouteSource = std::function<std::vector<Route>()>;
void SetRouteSource(RouteSource source);
// The dotted gateway of the default route through `ifname` with the lowest
// metric; empty when there is none.
std::string DefaultGateway(const std::vector<Route>& routes, std::string_view ifname);

// The hardware address of an interface (SIOCGIFHWADDR). Returns false when the
// interface is unknown or has no 6-byte address.
bool ReadHardwareAddress(const char* ifname, unsigned char mac[6]);

// Names of the interfaces, in index order.
std::vector<std::string> InterfaceNames();

}  // namespace platform
