#include "platform/ifstate.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/spawn.h"
#include "support/net_namespace.h"
#include "support/net_routes.h"

namespace {

using Names = std::set<std::string>;

int RunIp(const std::vector<std::string>& argv) {
  platform::SpawnOptions wait;
  wait.wait = true;
  return platform::Spawn(argv, wait);
}

TEST(InterfaceState, UnknownInterfaceSavesNothing) {
  platform::InterfaceState state;
  state.routes.push_back({1, 2, 3});
  EXPECT_EQ(platform::SaveInterfaceState("no-such-if0", &state), ENODEV);
  EXPECT_TRUE(state.routes.empty());
  EXPECT_TRUE(state.addresses.empty());
  EXPECT_EQ(platform::SaveInterfaceState("lo", nullptr), EINVAL);
  std::vector<std::string> failed;
  EXPECT_EQ(platform::RestoreInterfaceState(state, true, &failed), 0);
  EXPECT_TRUE(failed.empty());
}

// x0 loses its link and has its address changed: what it routed comes back,
// in the main table and another one, IPv6 with its address; the route whose
// source address went away is reported; x1's route is not x0's business.
// Putting back twice changes nothing more.
TEST(InterfaceState, WhatALinkRestartTookComesBack) {
  if (std::string why = vyrtest::NetNamespace::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Names kStatic = {"10.3.0.0/24 via 10.4.0.254 metric 0", "10.4.0.0/24 metric 0"};
  const Names kIpv6 = {"fd00:3::/64 via fd00:4::fe", "fd00:9::/64 via fd00:4::fe"};
  for (bool ipv4Default : {true, false}) {
    SCOPED_TRACE(ipv4Default ? "with the IPv4 default route" : "without the IPv4 default route");
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << strerror(errno);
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
    EXPECT_EQ(state.addresses.size(), 1u);
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"ip", "link", "set", "x0", "down"},
             {"ip", "link", "set", "x0", "up"},
             {"ip", "addr", "del", "10.4.0.5/24", "dev", "x0"},
             {"ip", "addr", "add", "10.4.0.9/24", "dev", "x0"},
         })
      ASSERT_EQ(RunIp(argv), 0) << argv[1] << " " << argv[2] << " " << argv[3];
    ASSERT_EQ(vyrtest::Ipv4Routes("x0"), Names{"10.4.0.0/24 metric 0"}) << "the restart took nothing";

    Names want = kStatic;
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
