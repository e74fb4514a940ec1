// Runs the network dialog against real interfaces in a network namespace of
// its own: the test's thread moves into it, so this machine's network is
// never touched. Skipped only where no network namespace can be made.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "DeviceStateChanger.h"
#include "LangMan.h"
#include "MiniNetworkDlg.h"
#include "MsgBox.h"
#include "client/support/client_env.h"
#include "client/ui/qt_test_app.h"
#include "platform/netif.h"
#include "platform/spawn.h"
#include "support/net_namespace.h"
#include "support/net_routes.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;
using vyrtest::Ipv4Routes;
using vyrtest::Ipv6Addresses;
using vyrtest::Ipv6GatewayRoutes;

int RunIp(const std::vector<std::string>& argv) {
  platform::SpawnOptions wait;
  wait.wait = true;
  return platform::Spawn(argv, wait);
}

// Moves this thread into a fresh network namespace; false (with the test
// failed) where namespaces can be made but this one could not.
bool EnterFreshNamespace() {
  if (unshare(CLONE_NEWNET) == 0) return true;
  ADD_FAILURE() << "unshare: " << strerror(errno);
  return false;
}

const platform::Adapter* Find(const std::vector<platform::Adapter>& list, const std::string& name) {
  for (const platform::Adapter& a : list) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

std::string Dotted(uint32_t networkOrder) {
  in_addr a{};
  a.s_addr = networkOrder;
  return inet_ntoa(a);
}

// Tells which links of this namespace were switched off while it listened.
class LinkDownWatch {
 public:
  LinkDownWatch() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE)) {
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  }
  ~LinkDownWatch() { close(fd_); }
  // The kernel tells before `ip` returns, so everything is queued by now.
  Names Down() const {
    Names down;
    alignas(nlmsghdr) char buffer[65536];
    ssize_t n;
    while ((n = recv(fd_, buffer, sizeof buffer, 0)) > 0) {
      int left = static_cast<int>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type != RTM_NEWLINK) continue;
        const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
        if ((link->ifi_flags & IFF_UP) != 0) continue;
        char name[IF_NAMESIZE] = {};
        if (if_indextoname(static_cast<unsigned>(link->ifi_index), name) != nullptr) down.insert(name);
      }
    }
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << "link events lost: " << strerror(errno);
    return down;
  }

 private:
  int fd_;
};

// The dialog's surroundings: the English pack, a resolver file of its own
// with the given text, and the message boxes it shows.
struct DialogEnv {
  explicit DialogEnv(const std::string& resolver) {
    EnsureQtApp();
    fs::create_directories(env.res() + "/lang");
    fs::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/lang/1033.lng",
                  env.res() + "/lang/1033.lng");
    lang.LoadLanguages(1033);
    SetMessageBoxHook([this](const QString& text, QMessageBox::StandardButtons) {
      shown.push_back(text.toStdString());
      return QMessageBox::Ok;
    });
    settings.resolverFile = env.root() + "/resolv.conf";
    settings.helperProgram = env.root() + "/netcardtool";
    ClientEnv::WriteFile(settings.resolverFile, resolver);
  }
  ~DialogEnv() {
    SetMessageBoxHook({});
    platform::SetInterfaceSysDir("");
  }

  ClientEnv env;
  CLangMan lang;
  std::vector<std::string> shown;
  NetworkSettings settings;
};

TEST(NetworkNamespace, OkRewritesTheShownAdapter) {
  // Namespaces need root; as root (this machine, CI) one that cannot be made fails.
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  ASSERT_EQ(vyrtest::NetNamespace::Unavailable(), "");
  ASSERT_TRUE(EnterFreshNamespace());
  // The peer stays up so the test side has a carrier; v0 starts down.
  ASSERT_EQ(RunIp({"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"}), 0);
  ASSERT_EQ(RunIp({"ip", "link", "set", "v1", "up"}), 0);
  ASSERT_EQ(RunIp({"ip", "addr", "add", "10.1.0.5/24", "dev", "v0"}), 0);
  ASSERT_EQ(RunIp({"ip", "addr", "add", "10.2.0.5/16", "dev", "v0"}), 0);

  DialogEnv d("search lan\nnameserver 10.9.9.9\noptions ndots:1\n");
  const NetworkSettings& settings = d.settings;
  const std::vector<std::string>& shown = d.shown;

  CMiniNetworkDlg dlg(nullptr, d.lang, settings);
  dlg.show();
  auto* list = dlg.findChild<QComboBox*>("1147");
  const int v0 = list->findText("v0");
  ASSERT_GE(v0, 0);
  EXPECT_EQ(list->findText("lo"), -1);
  list->setCurrentIndex(v0);
  EXPECT_EQ(dlg.findChild<QLineEdit*>("1103")->text(), "10.1.0.5");
  dlg.findChild<QLineEdit*>("1103")->setText("10.1.0.9");
  dlg.findChild<QLineEdit*>("1105")->setText("10.1.0.1");
  dlg.findChild<QLineEdit*>("1102")->setText("10.0.0.53");
  QTest::mouseClick(dlg.findChild<QPushButton*>("1"), Qt::LeftButton);
  EXPECT_EQ(shown, std::vector<std::string>{});
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  std::vector<platform::Adapter> after;
  ASSERT_EQ(platform::ListAdapters(&after), 0);
  const platform::Adapter* a = Find(after, "v0");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->up);
  ASSERT_EQ(a->addresses.size(), 2u);
  EXPECT_EQ(a->addresses[0].address, "10.1.0.9");
  EXPECT_EQ(a->addresses[0].mask, "255.255.255.0");
  EXPECT_EQ(a->addresses[1].address, "10.2.0.5");
  EXPECT_EQ(a->addresses[1].mask, "255.255.0.0");
  EXPECT_EQ(platform::DefaultGateway(platform::ReadRouteTable(), "v0"), "10.1.0.1");
  EXPECT_EQ(ClientEnv::ReadFile(settings.resolverFile),
            "search lan\nnameserver 10.0.0.53\noptions ndots:1\n");
}

// Loopback, bridges and veth pairs have no hardware behind them: none is a
// network device the dialog may restart. Sysfs is mounted afresh so that it
// shows this namespace's interfaces.
TEST(NetworkNamespace, AdaptersTheKernelMakesUpAreNoNetworkDevices) {
  // Namespaces need root; as root (this machine, CI) one that cannot be made fails.
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  ASSERT_EQ(vyrtest::NetNamespace::Unavailable(), "");
  ASSERT_TRUE(EnterFreshNamespace());
  ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
  vyrtest::TempDir sys("vyr-sysfs");
  ASSERT_EQ(mount("sysfs", sys.path().c_str(), "sysfs", 0, nullptr), 0) << strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() {
      platform::SetInterfaceSysDir("");
      umount2(at.c_str(), MNT_DETACH);
    }
  } unmount{sys.path()};
  platform::SetInterfaceSysDir(sys.Path("class/net"));
  ASSERT_EQ(RunIp({"ip", "link", "add", "br0", "type", "bridge"}), 0);
  ASSERT_EQ(RunIp({"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"}), 0);
  ASSERT_TRUE(fs::exists(sys.Path("class/net/v0"))) << "sysfs shows another namespace";

  std::vector<platform::Adapter> adapters;
  ASSERT_EQ(platform::ListAdapters(&adapters), 0);
  for (const char* name : {"lo", "br0", "v0", "v1"}) {
    const platform::Adapter* a = Find(adapters, name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_TRUE(a->software) << name;
  }
  std::vector<NetDeviceEntry> devices;
  DeviceStateChanger::EnumNetDevices(devices);
  for (const NetDeviceEntry& e : devices) ADD_FAILURE() << e.name << " listed as a network device";
}

// A PC with a bridge (made first, so ahead of the others), its main adapter
// a0 (default route, a static route, an IPv6 address and route) and a camera
// adapter a1 (a leased address and a static route), both with hardware
// behind them (in `sys`); the LAN namespace holds their gateways and a far
// host 10.99.0.1. The calling thread is in the PC's fresh namespace.
::testing::AssertionResult MakePcAndLan(vyrtest::NetNamespace& lan, const vyrtest::TempDir& sys) {
  if (unshare(CLONE_NEWNET) != 0) return ::testing::AssertionFailure() << "unshare: " << strerror(errno);
  if (std::string why = lan.Create(); !why.empty()) return ::testing::AssertionFailure() << why;
  const std::vector<std::vector<std::string>> pc = {
      {"ip", "link", "add", "br0", "type", "bridge"},
      {"ip", "link", "add", "a0", "type", "veth", "peer", "name", "l0", "netns", lan.Path()},
      {"ip", "link", "add", "a1", "type", "veth", "peer", "name", "l1", "netns", lan.Path()},
      {"ip", "link", "set", "br0", "up"},
      {"ip", "link", "set", "a0", "up"},
      {"ip", "link", "set", "a1", "up"},
      {"ip", "addr", "add", "10.7.0.5/24", "dev", "br0"},
      {"ip", "addr", "add", "10.4.0.5/24", "dev", "a0"},
      {"ip", "addr", "add", "fd00:4::5/64", "dev", "a0", "nodad"},
      {"ip", "addr", "add", "10.5.0.5/24", "dev", "a1", "valid_lft", "600", "preferred_lft", "600"},
      {"ip", "route", "add", "default", "via", "10.4.0.1", "dev", "a0"},
      {"ip", "route", "add", "10.3.0.0/24", "via", "10.4.0.254", "dev", "a0"},
      {"ip", "-6", "route", "add", "fd00:3::/64", "via", "fd00:4::fe", "dev", "a0"},
      {"ip", "route", "add", "10.6.0.0/16", "via", "10.5.0.1", "dev", "a1"},
  };
  for (const auto& argv : pc)
    if (RunIp(argv) != 0) return ::testing::AssertionFailure() << argv[1] << " " << argv[2] << " " << argv[3];
  const std::vector<std::vector<std::string>> far = {{"ip", "addr", "add", "10.4.0.1/24", "dev", "l0"},
                                                     {"ip", "addr", "add", "10.4.0.2/24", "dev", "l0"},
                                                     {"ip", "addr", "add", "10.5.0.1/24", "dev", "l1"},
                                                     {"ip", "addr", "add", "10.99.0.1/32", "dev", "lo"},
                                                     {"ip", "link", "set", "l0", "up"},
                                                     {"ip", "link", "set", "l1", "up"}};
  for (const auto& argv : far)
    if (!lan.Run(argv)) return ::testing::AssertionFailure() << "lan: " << argv[3];
  for (const char* hw : {"a0", "a1"}) fs::create_directories(sys.Path(std::string(hw) + "/device"));
  return ::testing::AssertionSuccess();
}

// The source address the far host sees a datagram of the PC come from, or
// "" when none arrives.
std::string FarHostSees(const vyrtest::NetNamespace& lan) {
  int far = -1;
  EXPECT_TRUE(lan.In([&] {
    far = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(40999);
    inet_pton(AF_INET, "10.99.0.1", &at.sin_addr);
    EXPECT_EQ(bind(far, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  }));
  const int pcSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(40999);
  inet_pton(AF_INET, "10.99.0.1", &to.sin_addr);
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  // A datagram may wait for the gateway's address to be resolved; one a
  // second keeps trying while that happens.
  const bool arrived = vyrtest::WaitUntil([&] {
    sendto(pcSocket, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{far, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) return false;
    char byte;
    return recvfrom(far, &byte, 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) == 1;
  });
  close(pcSocket);
  close(far);
  return arrived ? Dotted(from.sin_addr.s_addr) : "";
}

// The IPv4 addresses of an adapter in order, each with its mask and kind.
std::vector<std::string> Ipv4Addresses(const std::string& name) {
  std::vector<platform::Adapter> adapters;
  EXPECT_EQ(platform::ListAdapters(&adapters), 0);
  std::vector<std::string> out;
  if (const platform::Adapter* a = Find(adapters, name)) {
    for (const platform::Ipv4Entry& e : a->addresses)
      out.push_back(e.address + "/" + e.mask + (e.leased() ? " leased" : " fixed"));
  }
  return out;
}

// OK on each adapter: the edited one alone is restarted (never the bridge),
// every route it had is back but what the new values replace, the PC still
// reaches the far host through a0, and the new address is leased only while
// a leased adapter keeps DHCP ticked.
TEST(NetworkNamespace, OkRestartsOnlyTheEditedAdapterAndKeepsEveryRoute) {
  // Namespaces need root; as root (this machine, CI) one that cannot be made fails.
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  ASSERT_EQ(vyrtest::NetNamespace::Unavailable(), "");
  const Names kA0Static = {"10.3.0.0/24 via 10.4.0.254 metric 0", "10.4.0.0/24 metric 0"};
  const Names kA1Before = {"10.5.0.0/24 metric 0", "10.6.0.0/16 via 10.5.0.1 metric 0"};
  struct Case {
    const char* edit;
    const char* ip;
    const char* gateway;
    bool untickDhcp;
    Names restarted;
    const char* a0Default;  // after an edit of a0; else a0 keeps its routes
    const char* a1Default;
    const char* from;  // the far host sees this source
    bool leased;       // the edited adapter's new address
  } cases[] = {
      {"a0", "10.4.0.9", "10.4.0.2", false, {"a0"}, "0.0.0.0/0 via 10.4.0.2 metric 0", nullptr, "10.4.0.9", false},
      {"a0", "10.4.0.9", "10.4.0.1", false, {"a0"}, "0.0.0.0/0 via 10.4.0.1 metric 0", nullptr, "10.4.0.9", false},
      {"a0", "10.4.0.5", "", false, {"a0"}, "0.0.0.0/0 via 10.4.0.1 metric 0", nullptr, "10.4.0.5", false},
      {"a1", "10.5.0.9", "10.5.0.1", false, {"a1"}, nullptr, "0.0.0.0/0 via 10.5.0.1 metric 1", "10.4.0.5", true},
      {"a1", "10.5.0.9", "", false, {"a1"}, nullptr, nullptr, "10.4.0.5", true},
      {"a1", "10.5.0.9", "", true, {"a1"}, nullptr, nullptr, "10.4.0.5", false},
      {"br0", "10.7.0.9", "10.7.0.1", false, {}, nullptr, nullptr, "10.4.0.5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " gateway " + c.gateway + (c.untickDhcp ? " DHCP unticked" : ""));
    vyrtest::NetNamespace lan;
    vyrtest::TempDir sys("vyr-sysnet");
    ASSERT_TRUE(MakePcAndLan(lan, sys));
    DialogEnv d("nameserver 10.9.9.9\n");
    platform::SetInterfaceSysDir(sys.path());
    const Names a0Before = Ipv4Routes("a0");
    const Names a1Before = Ipv4Routes("a1");
    Names a0Start = kA0Static;
    a0Start.insert("0.0.0.0/0 via 10.4.0.1 metric 0");
    ASSERT_EQ(a0Before, a0Start);
    ASSERT_EQ(a1Before, kA1Before);

    LinkDownWatch watch;
    {
      CMiniNetworkDlg dlg(nullptr, d.lang, d.settings);
      dlg.show();
      auto* list = dlg.findChild<QComboBox*>("1147");
      ASSERT_EQ(list->findText("lo"), -1);
      list->setCurrentIndex(list->findText(c.edit));
      ASSERT_EQ(list->currentText(), c.edit);
      auto* dhcp = dlg.findChild<QCheckBox*>("1127");
      EXPECT_EQ(dhcp->isChecked(), std::string(c.edit) == "a1");  // leased
      if (c.untickDhcp) dhcp->setChecked(false);
      dlg.findChild<QLineEdit*>("1103")->setText(c.ip);
      dlg.findChild<QLineEdit*>("1105")->setText(c.gateway);
      QTest::mouseClick(dlg.findChild<QPushButton*>("1"), Qt::LeftButton);
      EXPECT_EQ(d.shown, std::vector<std::string>{});
      EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(watch.Down(), c.restarted);

    Names a0 = kA0Static;
    if (c.a0Default != nullptr) a0.insert(c.a0Default);
    EXPECT_EQ(Ipv4Routes("a0"), c.a0Default != nullptr ? a0 : a0Before);
    Names a1 = kA1Before;  // a new address in the same subnet
    if (c.a1Default != nullptr) a1.insert(c.a1Default);
    EXPECT_EQ(Ipv4Routes("a1"), a1);
    EXPECT_EQ(Ipv6Addresses("a0"), Names{"fd00:4::5"});
    EXPECT_EQ(Ipv6GatewayRoutes("a0"), Names{"fd00:3::/64 via fd00:4::fe"});
    std::vector<platform::Adapter> after;
    ASSERT_EQ(platform::ListAdapters(&after), 0);
    const platform::Adapter* edited = Find(after, c.edit);
    ASSERT_NE(edited, nullptr);
    ASSERT_FALSE(edited->addresses.empty());
    EXPECT_EQ(edited->addresses[0].address, c.ip);
    EXPECT_TRUE(edited->up);
    EXPECT_EQ(edited->addresses[0].leased(), c.leased) << "the kind the operator chose";
    EXPECT_EQ(edited->dhcp, c.leased);
    if (c.leased) {
      EXPECT_LE(edited->addresses[0].validLifetime, 600u);
      EXPECT_GT(edited->addresses[0].validLifetime, 0u);
    }
    const platform::Adapter* camera = Find(after, "a1");
    ASSERT_NE(camera, nullptr);
    if (std::string(c.edit) != "a1") {
      EXPECT_TRUE(camera->dhcp) << "the lease of an adapter not edited";
    }
    EXPECT_EQ(FarHostSees(lan), c.from) << "the far host is cut off, or sees another source";
  }
}

// A step that fails, or values that are refused, leave the PC with every
// address (of its kind) and route it had: a gateway outside the new subnet,
// a mask of 0.0.0.0, on the fixed main adapter (with a second address) and
// on the leased camera adapter. The dialog stays open and says why.
TEST(NetworkNamespace, AFailedStepLeavesEveryAddressAndRouteAsItWas) {
  // Namespaces need root; as root (this machine, CI) one that cannot be made fails.
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  ASSERT_EQ(vyrtest::NetNamespace::Unavailable(), "");
  struct Case {
    const char* edit;
    const char* ip;
    const char* mask;
    const char* gateway;
    const char* dns;
    const char* message;
  } cases[] = {
      {"a0", "10.4.0.9", "255.255.255.0", "10.8.0.1", "10.0.0.53", "Fail to process: default route via 10.8.0.1"},
      {"a1", "10.8.0.9", "255.255.255.0", "10.5.0.1", "10.0.0.53", "Fail to process: default route via 10.5.0.1"},
      {"a0", "10.4.0.9", "0.0.0.0", "10.4.0.1", "10.0.0.53", "Invalid data"},
      {"a0", "10.4.0.9", "255.255.0.255", "10.4.0.1", "10.0.0.53", "Invalid data"},
      {"a1", "10.5.0.9", "255.255.255.0", "10.8.0.1", "", "Fail to process: default route via 10.8.0.1"},
      {"a1", "10.5.0.9", "0.0.0.0", "", "", "Invalid data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " " + c.ip + "/" + c.mask + " via " + c.gateway);
    vyrtest::NetNamespace lan;
    vyrtest::TempDir sys("vyr-sysnet");
    ASSERT_TRUE(MakePcAndLan(lan, sys));
    ASSERT_EQ(RunIp({"ip", "addr", "add", "10.4.0.6/24", "dev", "a0"}), 0);  // a second address
    DialogEnv d("nameserver 10.9.9.9\n");
    platform::SetInterfaceSysDir(sys.path());
    const std::vector<std::string> a0Addresses = Ipv4Addresses("a0");
    const std::vector<std::string> a1Addresses = Ipv4Addresses("a1");
    ASSERT_EQ(a0Addresses, (std::vector<std::string>{"10.4.0.5/255.255.255.0 fixed", "10.4.0.6/255.255.255.0 fixed"}));
    ASSERT_EQ(a1Addresses, std::vector<std::string>{"10.5.0.5/255.255.255.0 leased"});
    const Names a0Routes = Ipv4Routes("a0");
    const Names a1Routes = Ipv4Routes("a1");
    ASSERT_EQ(a0Routes.count("0.0.0.0/0 via 10.4.0.1 metric 0"), 1u);

    CMiniNetworkDlg dlg(nullptr, d.lang, d.settings);
    dlg.show();
    auto* list = dlg.findChild<QComboBox*>("1147");
    list->setCurrentIndex(list->findText(c.edit));
    ASSERT_EQ(list->currentText(), c.edit);
    dlg.findChild<QLineEdit*>("1103")->setText(c.ip);
    dlg.findChild<QLineEdit*>("1104")->setText(c.mask);
    dlg.findChild<QLineEdit*>("1105")->setText(c.gateway);
    dlg.findChild<QLineEdit*>("1102")->setText(c.dns);
    QTest::mouseClick(dlg.findChild<QPushButton*>("1"), Qt::LeftButton);
    EXPECT_EQ(d.shown, std::vector<std::string>{c.message});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    EXPECT_EQ(Ipv4Addresses("a0"), a0Addresses);
    EXPECT_EQ(Ipv4Addresses("a1"), a1Addresses);
    EXPECT_EQ(Ipv4Routes("a0"), a0Routes);
    EXPECT_EQ(Ipv4Routes("a1"), a1Routes);
    EXPECT_EQ(Ipv6Addresses("a0"), Names{"fd00:4::5"});
    EXPECT_EQ(Ipv6GatewayRoutes("a0"), Names{"fd00:3::/64 via fd00:4::fe"});
    EXPECT_EQ(ClientEnv::ReadFile(d.settings.resolverFile), "nameserver 10.9.9.9\n");
    EXPECT_EQ(FarHostSees(lan), "10.4.0.5") << "the PC's way out is gone";
  }
}

}  // namespace
