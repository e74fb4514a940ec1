/*
 * Builds the adapter list from three kernel interfaces: getifaddrs for names, state, hardware and
 * IPv4 addresses, a netlink dump for address lifetimes, and the routing table for gateways.
 * ListAdapters calls either a replacement source or SystemAdapters, which merges the per-address
 * entries into one Adapter per name and then makes a second pass for gateways, leases and the
 * software mark. The replaceable sources and the sysfs folder share one mutex, held just long
 * enough to copy a pointer or build a path. ReadHardwareAddress and InterfaceNames ask the kernel
 * directly and ignore the replacement sources.
 */
#include "platform/netif.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <linux/if_addr.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <sstream>

namespace platform {
namespace {

constexpr unsigned kRouteUp = 0x1;       // RTF_UP
constexpr unsigned kRouteGateway = 0x2;  // RTF_GATEWAY

// Not recursive: SysPath and ReadRouteTable lock it themselves, so it must not be held across a
// call to either, nor while a source runs.
std::mutex g_sourceMutex;
// Shared so that a reader which copied the pointer keeps the function alive while another thread
// replaces it. Null means the system's own list.
std::shared_ptr<AdapterSource> g_source;     // guarded by g_sourceMutex
std::shared_ptr<RouteSource> g_routeSource;  // guarded by g_sourceMutex
std::string g_sysDir = "/sys/class/net";     // guarded by g_sourceMutex

std::string SysPath(const std::string& name, const char* attribute) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  return g_sysDir + "/" + name + "/" + attribute;
}

std::string Dotted(const in_addr& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof(text));
  return text;
}

// The Ethernet case takes g_sourceMutex through SysPath, so callers must not hold it.
int TypeFromHardware(const std::string& name, unsigned short hatype) {
  switch (hatype) {
    case ARPHRD_ETHER: {
      // Wireless adapters are Ethernet-framed; the system marks them in sysfs.
      return access(SysPath(name, "wireless").c_str(), F_OK) == 0 ? kIfTypeWireless : kIfTypeEthernet;
    }
    case ARPHRD_LOOPBACK: return kIfTypeLoopback;
    case ARPHRD_PPP: return kIfTypePpp;
    default: return kIfTypeOther;
  }
}

// getifaddrs gives one entry per address, so the same name comes up several times and must land in
// one Adapter. The pointer lasts only until the next push_back on the list.
Adapter* FindOrAdd(std::vector<Adapter>* list, const char* name) {
  for (Adapter& a : *list)
    if (a.name == name) return &a;
  list->push_back(Adapter{});
  list->back().name = name;
  return &list->back();
}

// The IPv4 addresses that are not permanent (they have a lifetime, as leased
// addresses do), by interface index and dotted address, with their valid and
// preferred seconds left; empty when the kernel cannot be asked.
using LeaseMap = std::map<std::pair<int, std::string>, std::pair<uint32_t, uint32_t>>;
// Sends one dump request and reads replies until the kernel says done, reports an error or recv
// gives nothing. What was collected up to then is returned.
LeaseMap LeasedAddresses() {
  LeaseMap leased;
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return leased;
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ifa_family = AF_INET;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    close(fd);
    return leased;
  }
  // Aligned because the received bytes are read in place as nlmsghdr.
  alignas(nlmsghdr) char buffer[16384];
  bool done = false;
  while (!done) {
    // A dump may span several datagrams, and each may carry several messages, hence the two nested
    // loops.
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (h->nlmsg_type != RTM_NEWADDR) continue;
      const auto* body = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
      // The header field has room for 8 flag bits only; the IFA_FLAGS attribute below replaces it
      // when present.
      uint32_t flags = body->ifa_flags;
      // Starts as forever, so an address that comes without IFA_CACHEINFO counts as permanent and
      // is left out.
      ifa_cacheinfo life{kForeverLifetime, kForeverLifetime, 0, 0};
      in_addr local{}, address{};
      bool hasLocal = false, hasAddress = false;
      int attrLeft = static_cast<int>(IFA_PAYLOAD(h));
      for (const rtattr* a = IFA_RTA(body); RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft)) {
        // The full flags word, where the kernel gives one.
        if (a->rta_type == IFA_FLAGS && RTA_PAYLOAD(a) >= sizeof(uint32_t))
          std::memcpy(&flags, RTA_DATA(a), sizeof flags);
        if (a->rta_type == IFA_CACHEINFO && RTA_PAYLOAD(a) >= sizeof life)
          std::memcpy(&life, RTA_DATA(a), sizeof life);
        if (a->rta_type == IFA_LOCAL && RTA_PAYLOAD(a) >= sizeof local) {
          std::memcpy(&local, RTA_DATA(a), sizeof local);
          hasLocal = true;
        }
        if (a->rta_type == IFA_ADDRESS && RTA_PAYLOAD(a) >= sizeof address) {
          std::memcpy(&address, RTA_DATA(a), sizeof address);
          hasAddress = true;
        }
      }
      // The kernel marks exactly the addresses without a lifetime permanent.
      if ((flags & IFA_F_PERMANENT) != 0 || life.ifa_valid == kForeverLifetime || (!hasLocal && !hasAddress))
        continue;
      // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL our own, so the
      // local one wins. SystemAdapters looks up the same index and dotted text, so both sides must
      // format with Dotted.
      leased[{static_cast<int>(body->ifa_index), Dotted(hasLocal ? local : address)}] = {life.ifa_valid,
                                                                                        life.ifa_prefered};
    }
  }
  close(fd);
  return leased;
}

int SystemAdapters(std::vector<Adapter>* out) {
  ifaddrs* head = nullptr;
  // A zero return would read as success, so EIO stands in when errno was not set.
  if (getifaddrs(&head) != 0) return errno != 0 ? errno : EIO;
  for (const ifaddrs* ifa = head; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_name == nullptr) continue;
    Adapter* a = FindOrAdd(out, ifa->ifa_name);
    a->up = a->up || (ifa->ifa_flags & IFF_UP) != 0;
    // An entry without an address still had to pass the two lines above, so that the interface is
    // listed with its up state.
    if (ifa->ifa_addr == nullptr) continue;
    if (ifa->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
      a->type = TypeFromHardware(a->name, ll->sll_hatype);
      // Only a 6-byte address fits mac; with another length macLength stays 0.
      if (ll->sll_halen == 6) {
        std::memcpy(a->mac, ll->sll_addr, 6);
        a->macLength = 6;
      }
    } else if (ifa->ifa_addr->sa_family == AF_INET) {
      Ipv4Entry entry;
      entry.address = Dotted(reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr);
      if (ifa->ifa_netmask != nullptr)
        entry.mask = Dotted(reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr);
      a->addresses.push_back(entry);
    }
  }
  freeifaddrs(head);
  // Routes and leases are read once, after all entries are merged, and serve every adapter in the
  // pass below.
  std::vector<Route> routes = ReadRouteTable();
  const LeaseMap leased = LeasedAddresses();
  for (Adapter& a : *out) {
    a.gateway = DefaultGateway(routes, a.name);
    // Gives 0 when the interface has gone meanwhile. Kernel indexes start at 1, so no lease
    // matches then.
    const int index = static_cast<int>(if_nametoindex(a.name.c_str()));
    a.dhcp = false;
    for (Ipv4Entry& entry : a.addresses) {
      const auto lease = leased.find({index, entry.address});
      if (lease == leased.end()) continue;
      entry.validLifetime = lease->second.first;
      // Preferred time never exceeds valid time: with 600 s valid and a preferred value of
      // forever, 600 is stored.
      entry.preferredLifetime = std::min(lease->second.second, lease->second.first);
      a.dhcp = true;
    }
    // A bus device (PCI, USB, virtio ...) stands behind every adapter but
    // those the kernel makes up.
    a.software = access(SysPath(a.name, "device").c_str(), F_OK) != 0;
  }
  return 0;
}

}  // namespace

int ListAdapters(std::vector<Adapter>* out) {
  if (out == nullptr) return EINVAL;
  out->clear();
  std::shared_ptr<AdapterSource> source;
  {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    // Only the pointer is copied under the lock; the source runs after it is released.
    source = g_source;
  }
  int rc = source ? (*source)(out) : SystemAdapters(out);
  // A source may fail after adding some adapters; a partial list is not handed out.
  if (rc != 0) out->clear();
  return rc;
}

void SetAdapterSource(AdapterSource source) {
  // An empty function becomes a null pointer, which selects the system's list. A ListAdapters call
  // already under way finishes with the source it copied.
  auto next = source ? std::make_shared<AdapterSource>(std::move(source)) : nullptr;
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_source = std::move(next);
}

std::vector<Route> ParseRouteTable(std::string_view text) {
  std::vector<Route> routes;
  std::istringstream in{std::string(text)};
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (header) {
      header = false;
      continue;
    }
    // IFNAMSIZ is 16, so this holds 64 bytes: the 63 characters the %63s below may store and the
    // closing zero. Lines where fewer than eight fields convert are dropped.
    char name[IFNAMSIZ * 4] = {};
    unsigned dest = 0, gateway = 0, flags = 0, refcnt = 0, use = 0, mask = 0;
    int metric = 0;
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    if (std::sscanf(line.c_str(), "%63s %x %x %x %u %u %d %x", name, &dest, &gateway, &flags, &refcnt,
                    &use, &metric, &mask) != 8)
      continue;
    // The kernel prints the addresses as native-endian numbers of the
    // network-order values.
    routes.push_back(Route{name, dest, gateway, mask, flags, metric});
  }
  return routes;
}

void SetInterfaceSysDir(std::string dir) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_sysDir = dir.empty() ? "/sys/class/net" : std::move(dir);
}

void SetRouteSource(RouteSource source) {
  auto next = source ? std::make_shared<RouteSource>(std::move(source)) : nullptr;
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_routeSource = std::move(next);
}

std::vector<Route> ReadRouteTable() {
  std::shared_ptr<RouteSource> source;
  {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    source = g_routeSource;
  }
  if (source) return (*source)();
  std::ifstream file("/proc/net/route");
  if (!file) return {};
  std::stringstream text;
  text << file.rdbuf();
  return ParseRouteTable(text.str());
}

std::string DefaultGateway(const std::vector<Route>& routes, std::string_view ifname) {
  const Route* best = nullptr;
  for (const Route& r : routes) {
    // A default route has both destination and mask zero; a zero destination with another mask
    // does not count.
    if (r.ifname != ifname || r.destination != 0 || r.mask != 0) continue;
    if ((r.flags & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) continue;
    // Strictly lower, so the earlier route wins a tie: metrics 600, 100, 100 pick the second.
    if (best == nullptr || r.metric < best->metric) best = &r;
  }
  if (best == nullptr) return {};
  in_addr a{};
  // Already in network order, so no byte swap: on a little-endian machine the field 04030201 gives
  // the octets 1, 2, 3, 4.
  a.s_addr = best->gateway;
  return Dotted(a);
}

bool ReadHardwareAddress(const char* ifname, unsigned char mac[6]) {
  // A name of IFNAMSIZ or more characters would leave no room for the closing zero, which comes
  // from the zeroed ifreq below.
  if (ifname == nullptr || mac == nullptr || std::strlen(ifname) >= IFNAMSIZ) return false;
  // The socket carries no traffic; the ioctl merely needs one as a handle.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq req{};
  std::memcpy(req.ifr_name, ifname, std::strlen(ifname));
  bool ok = ioctl(fd, SIOCGIFHWADDR, &req) == 0;
  close(fd);
  if (!ok) return false;
  unsigned short family = req.ifr_hwaddr.sa_family;
  // Loopback and tunnels answer the ioctl too, but with another family; they are refused and mac
  // stays untouched.
  if (family != ARPHRD_ETHER && family != ARPHRD_IEEE802) return false;
  std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
  return true;
}

std::vector<std::string> InterfaceNames() {
  std::vector<std::string> names;
  struct if_nameindex* list = if_nameindex();
  if (list == nullptr) return names;
  // The list ends with an entry of index 0 and a null name. Names are copied because the list is
  // freed below.
  for (const struct if_nameindex* i = list; i->if_index != 0 && i->if_name != nullptr; ++i)
    names.emplace_back(i->if_name);
  if_freenameindex(list);
  return names;
}

}  // namespace platform
