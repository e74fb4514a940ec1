/*
 * Checks the network interface layer against fixed text and substitute sources with known answers,
 * and against the adapters of the machine the tests run on. Route text goes through
 * ParseRouteTable and DefaultGateway then searches the resulting list, so that part needs no
 * network. The adapter tests change process-wide settings, the sysfs folder and the adapter
 * source, and undo that before they end because later tests in the same process list adapters too.
 */
#include "platform/netif.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

// Shaped like /proc/net/route: little-endian hex of network-order addresses.
const char kRoutes[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
    "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
    "wlan0\t00000000\t0200000A\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"
    "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
    "garbage line\n";

TEST(Netif, ParsesRouteTableAndPicksDefaultGateway) {
  std::vector<platform::Route> routes = platform::ParseRouteTable(kRoutes);
  // Seven lines go in and five routes come out: the header and the garbage line are skipped
  // without failing the parse.
  ASSERT_EQ(routes.size(), 5u);
  EXPECT_EQ(routes[1].ifname, "eth0");
  EXPECT_EQ(routes[1].destination, inet_addr("192.168.1.0"));
  EXPECT_EQ(routes[1].mask, inet_addr("255.255.255.0"));
  EXPECT_EQ(platform::DefaultGateway(routes, "eth0"), "192.168.1.1");
  EXPECT_EQ(platform::DefaultGateway(routes, "wlan0"), "10.0.0.2");  // lowest metric
  EXPECT_EQ(platform::DefaultGateway(routes, "tun0"), "");           // no gateway flag
  EXPECT_EQ(platform::DefaultGateway(routes, "eth1"), "");
  EXPECT_TRUE(platform::ParseRouteTable("").empty());
}

TEST(Netif, ListsThisMachinesAdapters) {
  std::vector<platform::Adapter> adapters;
  ASSERT_EQ(platform::ListAdapters(&adapters), 0);
  bool loopback = false;
  for (const platform::Adapter& a : adapters) {
    if (a.type != platform::kIfTypeLoopback) continue;
    loopback = true;
    ASSERT_FALSE(a.addresses.empty());
    EXPECT_EQ(a.addresses[0].address, "127.0.0.1");
    EXPECT_EQ(a.addresses[0].mask, "255.0.0.0");
    EXPECT_TRUE(a.up);
  }
  EXPECT_TRUE(loopback);
  std::vector<std::string> names = platform::InterfaceNames();
  EXPECT_EQ(names.size(), adapters.size());
  unsigned char mac[6];
  EXPECT_FALSE(platform::ReadHardwareAddress("lo", mac));  // not an Ethernet address
  EXPECT_FALSE(platform::ReadHardwareAddress("no-such-if0", mac));
  EXPECT_FALSE(platform::ReadHardwareAddress("a-name-far-too-long-for-an-interface", mac));
  EXPECT_FALSE(platform::ReadHardwareAddress(nullptr, mac));
  EXPECT_NE(platform::ListAdapters(nullptr), 0);
}

// Sysfs names a device for every adapter with hardware behind it.
TEST(Netif, AnAdapterWithoutADeviceIsSoftware) {
  vyrtest::TempDir sys("vyr-sysnet");
  // A device entry under lo makes the loopback look like hardware. Removing it further down flips
  // the answer, so the folder has to be looked at again for a new listing.
  std::filesystem::create_directories(sys.Path("lo/device"));
  platform::SetInterfaceSysDir(sys.path());
  auto loopbackIsSoftware = [] {
    std::vector<platform::Adapter> adapters;
    EXPECT_EQ(platform::ListAdapters(&adapters), 0);
    for (const platform::Adapter& a : adapters)
      if (a.name == "lo") return a.software;
    ADD_FAILURE() << "no lo";
    return false;
  };
  EXPECT_FALSE(loopbackIsSoftware());
  std::filesystem::remove_all(sys.Path("lo"));
  EXPECT_TRUE(loopbackIsSoftware());
  platform::SetInterfaceSysDir("");
  EXPECT_TRUE(loopbackIsSoftware());  // the real one: the kernel made it up
}

TEST(Netif, SourceCanBeReplaced) {
  platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
    platform::Adapter a;
    a.name = "eth7";
    a.type = platform::kIfTypeEthernet;
    out->push_back(a);
    return 0;
  });
  std::vector<platform::Adapter> adapters;
  EXPECT_EQ(platform::ListAdapters(&adapters), 0);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].name, "eth7");
  // This source adds an entry and then fails: its code 5 must reach the caller, and neither the
  // half-built list nor eth7 from the earlier call may remain.
  platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
    out->push_back(platform::Adapter{});
    return 5;
  });
  EXPECT_EQ(platform::ListAdapters(&adapters), 5);
  EXPECT_TRUE(adapters.empty());
  platform::SetAdapterSource(nullptr);
}

}  // namespace
