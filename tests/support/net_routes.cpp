/*
 * Builds sets of text lines from the kernel's routing tables and interface list, filtered to one
 * interface. The two route readers parse /proc rows and pass raw addresses to the local formatting
 * helpers; the address reader walks the getifaddrs list. Nothing is kept between calls, and a
 * source that cannot be read gives an empty set, just as an interface without entries does.
 */
#include "support/net_routes.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

namespace vyrtest {
namespace {

// The bytes already lie in network order, so they are stored unswapped; a swap here would reverse
// the octets.
std::string Dotted(uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN];
  in_addr a{};
  a.s_addr = networkOrder;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::string Ipv6Text(const std::string& hex) {
  in6_addr a{};
  for (int i = 0; i < 16; ++i)
    a.s6_addr[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &a, text, sizeof text);
  return text;
}

}  // namespace

std::set<std::string> Ipv4Routes(const std::string& dev) {
  std::set<std::string> out;
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    uint32_t dst = 0, gw = 0, mask = 0;
    unsigned flags = 0, refs = 0, use = 0;
    int metric = 0;
    // The kernel prints the network-order values as native numbers.
    if (!(fields >> name >> std::hex >> dst >> gw >> flags >> std::dec >> refs >> use >> metric >> std::hex >>
          mask))
      continue;
    if (name != dev) continue;
    // Counting set bits needs no byte swap: a mask read as 00FFFFFF has 24 of them and gives /24.
    std::string text = Dotted(dst) + "/" + std::to_string(__builtin_popcount(mask));
    if (gw != 0) text += " via " + Dotted(gw);
    out.insert(text + " metric " + std::to_string(metric));
  }
  return out;
}

std::set<std::string> Ipv6GatewayRoutes(const std::string& dev) {
  std::set<std::string> out;
  std::ifstream in("/proc/net/ipv6_route");
  std::string dst, src, gw, name;
  unsigned dstLen = 0, srcLen = 0, metric = 0, refs = 0, use = 0, flags = 0;
  // std::hex stays set for the numeric columns after it. The source columns and counters are read
  // just to reach the name.
  while (in >> dst >> std::hex >> dstLen >> src >> srcLen >> gw >> metric >> refs >> use >> flags >> name) {
    if (name == dev && gw != std::string(32, '0'))
      out.insert(Ipv6Text(dst) + "/" + std::to_string(dstLen) + " via " + Ipv6Text(gw));
  }
  return out;
}

std::set<std::string> Ipv6Addresses(const std::string& dev) {
  std::set<std::string> out;
  ifaddrs* head = nullptr;
  if (getifaddrs(&head) != 0) return out;
  for (const ifaddrs* i = head; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET6 || dev != i->ifa_name) continue;
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text);
    if (std::string(text).rfind("fe80:", 0) != 0) out.insert(text);
  }
  freeifaddrs(head);
  return out;
}

}  // namespace vyrtest
