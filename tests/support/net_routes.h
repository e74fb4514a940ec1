#pragma once
// What the kernel of the calling thread's network namespace routes through
// one interface, read from /proc as text that tests compare whole.
#include <set>
#include <string>

namespace vyrtest {

// The IPv4 routes of the main table through `dev`, as "dst/len via gw metric
// m" ("dst/len metric m" for a route without gateway).
std::set<std::string> Ipv4Routes(const std::string& dev);
// The IPv6 routes of every table through `dev` that have a gateway, as
// "dst/len via gw".
std::set<std::string> Ipv6GatewayRoutes(const std::string& dev);
// The IPv6 addresses of `dev` but the link-local ones.
std::set<std::string> Ipv6Addresses(const std::string& dev);

}  // namespace vyrtest
