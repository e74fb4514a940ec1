#pragma once
// What a network interface loses when its link goes down: every route
// through it and its fixed IPv6 addresses (IPv4 addresses stay, and the
// kernel makes their prefix and local routes again by itself). Read from the
// kernel as it reports them and put back as they were, so a restart of the
// link, or taking all its IPv4 addresses off, costs the user nothing else.
// Putting back needs CAP_NET_ADMIN. Any thread.
#include <string>
#include <vector>

namespace platform {

struct InterfaceState {
  std::string ifname;
  // The kernel's messages (RTM_NEWADDR, RTM_NEWROUTE) as dumped, in order.
  std::vector<std::vector<unsigned char>> addresses;
  std::vector<std::vector<unsigned char>> routes;
  // Every IPv4 address, leased ones with their lifetimes, in the kernel's
  // order (primaries first), for RestoreIpv4Addresses.
  std::vector<std::vector<unsigned char>> ipv4Addresses;
};

// Reads the state of `ifname`: its routes of both families in every table
// but the local one, except those the kernel and router advertisements make,
// and its IPv6 addresses that are fixed and not link-local. 0, or an errno
// value (ENODEV for an unknown interface) with `out` empty.
int SaveInterfaceState(const std::string& ifname, InterfaceState* out);

// Puts back each saved address, then each saved route, that is missing; one
// that is there already is left as it is. With ipv4Default false the IPv4
// default routes of the main table stay out (new ones took their place).
// Returns how many could not be put back, each described in `failed`
// ("route 10.3.0.0/24 via 10.4.0.254: Network is unreachable").
int RestoreInterfaceState(const InterfaceState& state, bool ipv4Default, std::vector<std::string>* failed);

// Gives the interface back the IPv4 addresses it had when saved: every one
// it has now is removed (which takes the IPv4 routes through it along; put
// them back with RestoreInterfaceState afterwards), then each saved one is
// added in the saved order, a leased one with the lifetime it had left.
// Returns how many could not be removed or added, each described in `failed`.
int RestoreIpv4Addresses(const InterfaceState& state, std::vector<std::string>* failed);

}  // namespace platform
