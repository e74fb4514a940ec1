/*
 * Checks that an interface's addresses and routes can be saved, damaged and put back. The larger
 * tests build a veth pair x0 and x1 with the ip tool in a new network namespace, save x0, harm it
 * with further ip commands, restore it and compare what the kernel then reports. IPv4 addresses
 * have a restore call of their own, which runs before the one for routes and IPv6 addresses. Each
 * restore is run twice to show that repeating it changes nothing. The namespace tests need root
 * and are skipped without it.
 */
#include "platform/ifstate.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/netif.h"
#include "platform/spawn.h"
#include "support/net_namespace.h"
#include "support/net_routes.h"

namespace {

using Names = std::set<std::string>;

int RunIp(const std::vector<std::string>& argv) {
  platform::SpawnOptions wait;
  // Waiting makes the commands run strictly one after another and gives the caller a result to
  // check.
  wait.wait = true;
  return platform::Spawn(argv, wait);
}

TEST(InterfaceState, UnknownInterfaceSavesNothing) {
  platform::InterfaceState state;
  // A leftover entry shows that a failed save also clears what the state held before.
  state.routes.push_back({1, 2, 3});
  EXPECT_EQ(platform::SaveInterfaceState("no-such-if0", &state), ENODEV);
  EXPECT_TRUE(state.routes.empty());
  EXPECT_TRUE(state.addresses.empty());
  EXPECT_EQ(platform::SaveInterfaceState("lo", nullptr), EINVAL);
  std::vector<std::string> failed;
  // An empty state has nothing to put back, which counts as success: the result is the number of
  // failures.
  EXPECT_EQ(platform::RestoreInterfaceState(state, true, &failed), 0);
  EXPECT_TRUE(failed.empty());
}

// x0 loses its link and has its address changed: what it routed comes back,
// in the main table and another one, IPv6 with its address; the route whose
// source address went away is reported; x1's route is not x0's business.
// Putting back twice changes nothing more.
TEST(InterfaceState, WhatALinkRestartTookComesBack) {
  // Namespaces need root; as root (this machine, CI) one that cannot be made fails.
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  ASSERT_EQ(vyrtest::NetNamespace::Unavailable(), "");
  const Names kStatic = {"10.3.0.0/24 via 10.4.0.254 metric 0", "10.4.0.0/24 metric 0"};
  const Names kIpv6 = {"fd00:3::/64 via fd00:4::fe", "fd00:9::/64 via fd00:4::fe"};
  for (bool ipv4Default : {true, false}) {
    SCOPED_TRACE(ipv4Default ? "with the IPv4 default route" : "without the IPv4 default route");
    // Each round gets an empty namespace, so the names x0 and x1 are free again and no route of
    // the last round is left.
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << strerror(errno);
    // The order counts: a route through a gateway is accepted only once the link is up and an
    // address makes the gateway reachable. "nodad" makes the IPv6 address usable at once, without
    // the wait for duplicate address detection.
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", "x0", "type", "veth", "peer", "name", "x1"},
             {"ip", "link", "set", "x0", "up"},
             {"ip", "link", "set", "x1", "up"},
             {"ip", "addr", "add", "10.4.0.5/24", "dev", "x0"},
             {"ip", "addr", "add", "fd00:4::5/64", "dev", "x0", "nodad"},
             {"ip", "route", "add", "default", "via", "10.4.0.1", "dev", "x0", "metric", "7"},
             {"ip", "route", "add", "10.3.0.0/24", "via", "10.4.0.254", "dev", "x0"},
             {"ip", "route", "add", "10.8.0.0/24", "via", "10.4.0.254", "dev", "x0", "src", "10.4.0.5"},
             {"ip", "-6", "route", "add", "fd00:3::/64", "via", "fd00:4::fe", "dev", "x0"},
             {"ip", "-6", "route", "add", "fd00:9::/64", "via", "fd00:4::fe", "dev", "x0", "table", "100"},
             {"ip", "route", "add", "10.20.0.0/16", "dev", "x1"},
         })
      ASSERT_EQ(RunIp(argv), 0) << argv[1] << " " << argv[2] << " " << argv[3];
    const Names x1 = vyrtest::Ipv4Routes("x1");

    platform::InterfaceState state;
    ASSERT_EQ(platform::SaveInterfaceState("x0", &state), 0);
    // The one entry is the IPv6 address fd00:4::5; IPv4 addresses are kept apart in ipv4Addresses.
    EXPECT_EQ(state.addresses.size(), 1u);
    // Taking the link down drops its routes and the IPv6 address but keeps the IPv4 address, so
    // that one is changed by hand from .5 to .9.
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"ip", "link", "set", "x0", "down"},
             {"ip", "link", "set", "x0", "up"},
             {"ip", "addr", "del", "10.4.0.5/24", "dev", "x0"},
             {"ip", "addr", "add", "10.4.0.9/24", "dev", "x0"},
         })
      ASSERT_EQ(RunIp(argv), 0) << argv[1] << " " << argv[2] << " " << argv[3];
    // Without this check the test would also pass if the restart had done no damage.
    ASSERT_EQ(vyrtest::Ipv4Routes("x0"), Names{"10.4.0.0/24 metric 0"}) << "the restart took nothing";

    Names want = kStatic;
    // With false passed to the restore, the saved default route must stay away while the other
    // routes still return.
    if (ipv4Default) want.insert("0.0.0.0/0 via 10.4.0.1 metric 7");
    for (int round = 0; round < 2; ++round) {
      std::vector<std::string> failed;
      EXPECT_EQ(platform::RestoreInterfaceState(state, ipv4Default, &failed), 1);
      EXPECT_EQ(failed, std::vector<std::string>{"route 10.8.0.0/24 via 10.4.0.254: Invalid argument"});
      EXPECT_EQ(vyrtest::Ipv4Routes("x0"), want);
      EXPECT_EQ(vyrtest::Ipv6Addresses("x0"), Names{"fd00:4::5"});
      EXPECT_EQ(vyrtest::Ipv6GatewayRoutes("x0"), kIpv6);
      EXPECT_EQ(vyrtest::Ipv4Routes("x1"), x1);
    }
  }
}

}  // namespace

namespace {

// x0's IPv4 addresses in the kernel's order, each with its kind.
std::vector<std::string> Ipv4Of(const std::string& name) {
  std::vector<platform::Adapter> adapters;
  EXPECT_EQ(platform::ListAdapters(&adapters), 0);
  std::vector<std::string> out;
  for (const platform::Adapter& a : adapters) {
    if (a.name != name) continue;
    for (const platform::Ipv4Entry& e : a.addresses) {
      out.push_back(e.address + "/" + e.mask + (e.leased() ? " leased" : " fixed"));
      if (e.leased()) {
        // Lifetimes count down from the 600 and 500 seconds given, so only upper bounds can be
        // checked.
        EXPECT_LE(e.validLifetime, 600u) << e.address;
        EXPECT_LE(e.preferredLifetime, e.validLifetime) << e.address;
      }
    }
  }
  return out;
}

// Whatever became of x0's IPv4 addresses (all gone, others added, a lease
// made fixed, one address moved to another subnet), they come back as they
// were saved, leases with their lifetimes and secondaries after their
// primary, and the routes with them; a second put-back changes nothing.
TEST(InterfaceState, Ipv4AddressesComeBackAsTheyWere) {
  // Namespaces need root; as root (this machine, CI) one that cannot be made fails.
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  ASSERT_EQ(vyrtest::NetNamespace::Unavailable(), "");
  // Each entry is a list of ip commands run between save and restore. The last is empty: restoring
  // an untouched interface must leave it as it is.
  const std::vector<std::vector<std::vector<std::string>>> harms = {
      {{"ip", "addr", "flush", "dev", "x0"}},
      {{"ip", "addr", "del", "10.4.0.5/24", "dev", "x0"}, {"ip", "addr", "add", "10.9.0.9/16", "dev", "x0"}},
      {{"ip", "addr", "change", "10.5.0.5/24", "dev", "x0", "valid_lft", "forever", "preferred_lft", "forever"}},
      {{"ip", "addr", "add", "10.4.0.77/24", "dev", "x0"}},
      {},
  };
  const std::vector<std::string> kSaved = {"10.4.0.5/255.255.255.0 fixed", "10.5.0.5/255.255.255.0 leased",
                                           "10.4.0.6/255.255.255.0 fixed"};
  for (size_t h = 0; h < harms.size(); ++h) {
    SCOPED_TRACE("harm " + std::to_string(h));
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << strerror(errno);
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", "x0", "type", "veth", "peer", "name", "x1"},
             {"ip", "link", "set", "x0", "up"},
             {"ip", "link", "set", "x1", "up"},
             {"ip", "addr", "add", "10.4.0.5/24", "dev", "x0"},
             {"ip", "addr", "add", "10.5.0.5/24", "dev", "x0", "valid_lft", "600", "preferred_lft", "500"},
             {"ip", "addr", "add", "10.4.0.6/24", "dev", "x0"},
             {"ip", "route", "add", "default", "via", "10.4.0.1", "dev", "x0"},
         })
      ASSERT_EQ(RunIp(argv), 0) << argv[3];
    ASSERT_EQ(Ipv4Of("x0"), kSaved);
    const Names routes = vyrtest::Ipv4Routes("x0");
    platform::InterfaceState saved;
    ASSERT_EQ(platform::SaveInterfaceState("x0", &saved), 0);
    EXPECT_EQ(saved.ipv4Addresses.size(), 3u);
    for (const auto& argv : harms[h]) ASSERT_EQ(RunIp(argv), 0) << argv[2];

    std::vector<std::string> failed;
    EXPECT_EQ(platform::RestoreIpv4Addresses(saved, &failed), 0);
    EXPECT_EQ(platform::RestoreInterfaceState(saved, true, &failed), 0);
    // front() is evaluated only when the check fails, so it is not called on an empty list.
    EXPECT_TRUE(failed.empty()) << failed.front();
    EXPECT_EQ(Ipv4Of("x0"), kSaved);
    EXPECT_EQ(vyrtest::Ipv4Routes("x0"), routes);
    EXPECT_EQ(platform::RestoreIpv4Addresses(saved, &failed), 0);
    EXPECT_EQ(Ipv4Of("x0"), kSaved);
  }
  // An interface that no longer exists is no error as long as the state holds no IPv4 address for
  // it.
  platform::InterfaceState gone;
  gone.ifname = "no-such-if0";
  std::vector<std::string> failed;
  EXPECT_EQ(platform::RestoreIpv4Addresses(gone, &failed), 0);
  EXPECT_TRUE(failed.empty());
}

}  // namespace
