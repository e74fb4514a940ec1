/*
 * Checks the network settings of the client in two layers: the functions that parse addresses and
 * masks, rewrite resolver lines and build the list of "ip" commands, and the dialog that applies
 * them. The NetworkText tests call the functions directly with made-up adapters and routes.
 * NetworkDlgTest supplies adapters, routes, process starts and message boxes through hooks, so the
 * commands are recorded and compared as argument lists instead of being run. The resolver file and
 * the helper program are paths in the test folder.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DeviceStateChanger.h"
#include "LangMan.h"
#include "MiniNetworkDlg.h"
#include "MsgBox.h"
#include "NetworkApply.h"
#include "client/support/client_env.h"
#include "client/ui/qt_test_app.h"
#include "platform/netif.h"
#include "platform/spawn.h"

namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

TEST(NetworkText, DottedAddressesAndMasks) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {{"192.168.1.20", true, 0xC0A80114}, {"10..1.", true, 0x0A000100}, {"", true, 0},
               {"...", true, 0},                   {"256.1.1.1", false, 0},       {"1.2.3", false, 0},
               {"1.2.3.4.5", false, 0},            {"a.b.c.d", false, 0},         {"99999999999.1.1.1", false, 0}};
  for (const Case& c : cases) {
    // Starts from a value no case expects, so a parser that succeeds without writing its result is
    // noticed.
    uint32_t v = 0xDEAD;
    EXPECT_EQ(ParseDotted(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The prefix is the number of leading one bits; a mask with a one after a zero has none and
  // gives -1. Mask 0 gives 0 here, although IsAddressMask refuses it.
  EXPECT_EQ(MaskPrefix(0xFFFFFF00), 24);
  EXPECT_EQ(MaskPrefix(0xFFFFFFFF), 32);
  EXPECT_EQ(MaskPrefix(0), 0);
  EXPECT_EQ(MaskPrefix(0xFF00FF00), -1);  // 255.0.255.0
  EXPECT_EQ(MaskPrefix(0x00FFFFFF), -1);
  EXPECT_EQ(DottedText(0xC0A80114), "192.168.1.20");
}

// The new servers take the place of the first nameserver line, later ones are dropped even when
// indented, and the other lines keep their order. Without such a line the servers go to the end.
// The last case shows that the keyword has to match as a whole word.
TEST(NetworkText, NameServerLinesReplacedOthersKept) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"# made by hand\nsearch lan\nnameserver 1.1.1.1\noptions edns0\n  nameserver 8.8.4.4\n",
       "# made by hand\nsearch lan\nnameserver 10.0.0.53\nnameserver 10.0.0.54\noptions edns0\n"},
      {"search lan\n", "search lan\nnameserver 10.0.0.53\nnameserver 10.0.0.54\n"},
      {"", "nameserver 10.0.0.53\nnameserver 10.0.0.54\n"},
      {"nameservers-are-not-this 1\n", "nameservers-are-not-this 1\nnameserver 10.0.0.53\nnameserver 10.0.0.54\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceNameServers(c.before, {"10.0.0.53", "10.0.0.54"}), c.after) << c.before;
}

// Just the interface and the metric differ between these routes, as the place of the new route
// depends on nothing else here.
platform::Route DefaultRoute(const char* ifname, int metric) {
  platform::Route r;
  r.ifname = ifname;
  r.gateway = 0x0100000A;
  r.flags = 0x3;  // up, gateway
  r.metric = metric;
  return r;
}

// The new default route goes behind every other adapter's, or where the
// adapter's own was; it never replaces another adapter's.
TEST(NetworkText, DefaultRouteKeepsItsPlace) {
  // With two routes of its own, 600 and 50, the adapter keeps the lower metric, 50. Without one it
  // goes behind the highest of the others: 600 + 1 = 601, even though eth2 has 0. With no default
  // route at all the metric is 0.
  struct Case {
    const char* what;
    std::vector<platform::Route> routes;
    const char* metric;
  } cases[] = {
      {"no default route at all", {}, "0"},
      {"the adapter's own", {DefaultRoute("eth1", 100), DefaultRoute("eth9", 600), DefaultRoute("eth9", 50)}, "50"},
      {"behind the others", {DefaultRoute("eth1", 100), DefaultRoute("wlan0", 600), DefaultRoute("eth2", 0)}, "601"},
  };
  platform::Adapter eth;
  eth.name = "eth9";
  eth.up = true;
  eth.addresses = {{"10.1.0.5", "255.255.255.0"}};
  NetworkChange change;
  change.ip = 0x0A010009;
  change.mask = 0xFFFFFF00;
  change.gateway = 0x0A0100FE;
  for (const Case& c : cases) {
    const std::vector<NetworkStep> steps = BuildNetworkSteps(eth, change, c.routes);
    ASSERT_FALSE(steps.empty()) << c.what;
    // The route is the last step, since its gateway can be reached only once the new address is in
    // place.
    EXPECT_EQ(steps.back().argv,
              (Argv{"ip", "route", "append", "default", "via", "10.1.0.254", "dev", "eth9", "metric", c.metric}))
        << c.what;
  }
}

// Each address comes back as the kind it was: a leased one with the lifetime
// it has left, the new one leased only when asked and the first was leased.
TEST(NetworkText, AddressesKeepTheirKind) {
  // The adapter is up and no gateway is given, so there are four steps: two removals, then the new
  // first address at index 2 and the untouched second one at index 3. The lease of 500 and 400
  // seconds passes to the new address only if the first was leased and keepLease is set; the third
  // case asks for it on a fixed address and gets none.
  platform::Adapter eth;
  eth.name = "eth9";
  eth.up = true;
  platform::Ipv4Entry leased{"10.1.0.5", "255.255.255.0", 500, 400};
  platform::Ipv4Entry fixed{"10.2.0.5", "255.255.0.0"};
  struct Case {
    std::vector<platform::Ipv4Entry> addresses;
    bool keepLease;
    Argv fresh;
    Argv kept;
  } cases[] = {
      {{leased, fixed}, true, {"ip", "addr", "add", "10.1.0.9/24", "dev", "eth9", "valid_lft", "500", "preferred_lft", "400"},
       {"ip", "addr", "add", "10.2.0.5/16", "dev", "eth9"}},
      {{leased, fixed}, false, {"ip", "addr", "add", "10.1.0.9/24", "dev", "eth9"},
       {"ip", "addr", "add", "10.2.0.5/16", "dev", "eth9"}},
      {{fixed, leased}, true, {"ip", "addr", "add", "10.1.0.9/24", "dev", "eth9"},
       {"ip", "addr", "add", "10.1.0.5/24", "dev", "eth9", "valid_lft", "500", "preferred_lft", "400"}},
  };
  NetworkChange change;
  change.ip = 0x0A010009;
  change.mask = 0xFFFFFF00;
  for (const Case& c : cases) {
    eth.addresses = c.addresses;
    change.leased = c.keepLease;
    const std::vector<NetworkStep> steps = BuildNetworkSteps(eth, change, {});
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[2].argv, c.fresh);
    EXPECT_EQ(steps[3].argv, c.kept);
  }
  // No step is built for a zero mask, one with a gap, or one with only its low bits set, so the
  // old addresses are not removed for the sake of an unusable one.
  for (uint32_t mask : {0u, 0xFF00FF00u, 0x000000FFu}) {
    change.mask = mask;
    EXPECT_TRUE(BuildNetworkSteps(eth, change, {}).empty()) << mask;
    EXPECT_FALSE(IsAddressMask(mask)) << mask;
  }
  EXPECT_TRUE(IsAddressMask(0xFFFFFFFF));
  EXPECT_TRUE(IsAddressMask(0x80000000));
}

// The hooks are set outside the fixture and hold its this pointer, so TearDown removes them all. A
// test changes adapters_, settings_ or failing_ before it builds the dialog or presses OK, and
// reads spawned_ and shown_ afterwards.
class NetworkDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    fs::create_directories(env_.res() + "/lang");
    fs::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/lang/1033.lng",
                  env_.res() + "/lang/1033.lng");
    lang_.LoadLanguages(1033);
    settings_.resolverFile = env_.root() + "/resolv.conf";
    settings_.helperProgram = env_.root() + "/netcardtool";
    ClientEnv::WriteFile(settings_.resolverFile, "search lan\nnameserver 10.9.9.9\n");
    platform::Adapter eth;
    eth.name = "eth9";
    eth.type = platform::kIfTypeEthernet;
    const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xE5};
    std::copy(mac, mac + 6, eth.mac);
    eth.macLength = 6;
    eth.addresses = {{"10.1.0.5", "255.255.255.0"}, {"10.2.0.5", "255.255.0.0"}};
    eth.gateway = "10.1.0.1";
    // The adapter is down, so applying a change begins with a single "up"; one test sets it up to
    // see "down" and "up".
    eth.up = false;
    platform::Adapter lo;
    lo.name = "lo";
    lo.type = platform::kIfTypeLoopback;
    lo.addresses = {{"127.0.0.1", "255.0.0.0"}};
    // Loopback comes first on purpose, to show that it is skipped. Tests rely on the Ethernet
    // adapter being adapters_[1].
    adapters_ = {lo, eth};
    platform::SetAdapterSource([this](std::vector<platform::Adapter>* out) {
      *out = adapters_;
      return adapterError_;
    });
    platform::SetRouteSource(
        [] { return std::vector<platform::Route>{DefaultRoute("eth1", 100), DefaultRoute("eth9", 20)}; });
    platform::SetSpawnHook([this](const Argv& argv, const platform::SpawnOptions&) {
      spawned_.push_back(argv);
      // The command is recorded before its result is decided, so a failing one is counted too.
      // failing_ is compared with the second word, such as "link" or "addr"; a command of one
      // word, the helper's, succeeds.
      return argv.size() > 1 && argv[1] == failing_ ? 2 : 0;
    });
    SetMessageBoxHook([this](const QString& text, QMessageBox::StandardButtons) {
      shown_.push_back(text.toStdString());
      return QMessageBox::Ok;
    });
  }
  void TearDown() override {
    platform::SetAdapterSource(nullptr);
    platform::SetRouteSource(nullptr);
    platform::SetSpawnHook({});
    SetMessageBoxHook({});
  }
  static void Set(QWidget* dlg, const char* id, const char* text) { dlg->findChild<QLineEdit*>(id)->setText(text); }
  static QString Text(QWidget* dlg, const char* id) { return dlg->findChild<QLineEdit*>(id)->text(); }
  static void Ok(QWidget* dlg) { QTest::mouseClick(dlg->findChild<QPushButton*>("1"), Qt::LeftButton); }

  ClientEnv env_;
  CLangMan lang_;
  NetworkSettings settings_;
  std::vector<platform::Adapter> adapters_;
  int adapterError_ = 0;
  std::vector<Argv> spawned_;
  std::string failing_;
  std::vector<std::string> shown_;
};

// Changes address, gateway and name server, and expects the full list of commands. Ticking the
// DHCP box has no effect: the new address is added without a lifetime.
TEST_F(NetworkDlgTest, ShowsTheAdapterAndAppliesToItOnly) {
  CMiniNetworkDlg dlg(nullptr, lang_, settings_);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Network Setting");
  auto* list = dlg.findChild<QComboBox*>("1147");
  ASSERT_EQ(list->count(), 1);  // no loopback
  EXPECT_EQ(list->itemText(0), "eth9");
  EXPECT_EQ(Text(&dlg, "1103"), "10.1.0.5");
  EXPECT_EQ(Text(&dlg, "1104"), "255.255.255.0");
  EXPECT_EQ(Text(&dlg, "1105"), "10.1.0.1");
  EXPECT_EQ(Text(&dlg, "1102"), "10.9.9.9");
  EXPECT_EQ(Text(&dlg, "1101"), "00:1A:2B:C3:D4:E5");
  EXPECT_FALSE(dlg.findChild<QCheckBox*>("1127")->isChecked());  // fixed addresses
  dlg.findChild<QCheckBox*>("1127")->setChecked(true);  // never applied

  Set(&dlg, "1103", "10.1.0.9");
  Set(&dlg, "1105", "10.1.0.254");
  Set(&dlg, "1102", "10.0.0.53");
  Ok(&dlg);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(shown_.empty());
  // Addresses are removed from the last to the first and added again with the new one in front, so
  // it is again the adapter's first address. The metric 20 is that of eth9's own default route
  // from the route hook.
  const std::vector<Argv> want = {
      {"ip", "link", "set", "dev", "eth9", "up"},  // the restart of the first device: it was down
      {"ip", "addr", "del", "10.2.0.5/16", "dev", "eth9"},
      {"ip", "addr", "del", "10.1.0.5/24", "dev", "eth9"},
      {"ip", "addr", "add", "10.1.0.9/24", "dev", "eth9"},
      {"ip", "addr", "add", "10.2.0.5/16", "dev", "eth9"},
      {"ip", "route", "append", "default", "via", "10.1.0.254", "dev", "eth9", "metric", "20"},
  };
  EXPECT_EQ(spawned_, want);  // no helper: its file does not exist
  EXPECT_EQ(ClientEnv::ReadFile(settings_.resolverFile), "search lan\nnameserver 10.0.0.53\n");
}

// The spawn count shows where the work stopped. The full run is one link, four address and one
// route command, so a failing route is the 6th; a failing "addr" is the 2nd, right after the link.
// An invalid mask is refused before the first command.
TEST_F(NetworkDlgTest, FailuresShowAMessageAndKeepTheDialogOpen) {
  struct Case {
    const char* failing;
    const char* mask;
    const char* message;
    size_t spawns;
  } cases[] = {
      {"route", "255.255.255.0", "Fail to process: default route via 10.1.0.1", 6},
      {"link", "255.255.255.0", "Fail to process: enable eth9", 1},
      {"addr", "255.255.255.0", "Fail to process: remove 10.2.0.5", 2},
      {"", "255.0.255.0", "Invalid data", 0},
      {"", "0.0.0.0", "Invalid data", 0},
      {"", "0.0.0.255", "Invalid data", 0},
      {"", "300.0.0.0", "Invalid data", 0},
  };
  for (const Case& c : cases) {
    spawned_.clear();
    shown_.clear();
    failing_ = c.failing;
    const std::string before = ClientEnv::ReadFile(settings_.resolverFile);
    CMiniNetworkDlg dlg(nullptr, lang_, settings_);
    dlg.show();
    Set(&dlg, "1104", c.mask);
    Ok(&dlg);
    EXPECT_TRUE(dlg.isVisible()) << c.message;
    EXPECT_NE(dlg.result(), QDialog::Accepted) << c.message;
    EXPECT_EQ(shown_, std::vector<std::string>{c.message});
    EXPECT_EQ(spawned_.size(), c.spawns) << c.message;
    EXPECT_EQ(ClientEnv::ReadFile(settings_.resolverFile), before) << c.message;
  }
}

// A resolver file that cannot be written stops the change before any step.
TEST_F(NetworkDlgTest, AnUnwritableResolverFileChangesNothing) {
  settings_.resolverFile = env_.root() + "/no/such/folder/resolv.conf";
  CMiniNetworkDlg dlg(nullptr, lang_, settings_);
  dlg.show();
  Set(&dlg, "1102", "10.0.0.53");
  Ok(&dlg);
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  // The message names the file, so the user can see which path could not be written.
  EXPECT_EQ(shown_, std::vector<std::string>{"Fail to process: write " + settings_.resolverFile});
  EXPECT_TRUE(spawned_.empty());
}

TEST_F(NetworkDlgTest, BlankDnsAndAbsentResolverFileAndHelper) {
  ClientEnv::WriteFile(settings_.helperProgram, "#!/bin/sh\n");
  // The adapter is up now, so the restart takes two commands, and with the helper file present its
  // start is the last one.
  adapters_[1].up = true;
  {
    CMiniNetworkDlg dlg(nullptr, lang_, settings_);
    dlg.show();
    Set(&dlg, "1102", "");
    Set(&dlg, "1105", "");  // no gateway: no route step
    Ok(&dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // A blank name server leaves the resolver file as it was and does not remove the existing
    // line.
    EXPECT_EQ(ClientEnv::ReadFile(settings_.resolverFile), "search lan\nnameserver 10.9.9.9\n");
    ASSERT_GE(spawned_.size(), 3u);
    EXPECT_EQ(spawned_.back(), Argv{settings_.helperProgram});
    // The first device restarts; it is up, so nothing else brings it up.
    EXPECT_EQ(spawned_[0], (Argv{"ip", "link", "set", "dev", "eth9", "down"}));
    EXPECT_EQ(spawned_[1], (Argv{"ip", "link", "set", "dev", "eth9", "up"}));
    for (size_t i = 2; i < spawned_.size(); ++i) {
      const Argv& a = spawned_[i];
      if (a.size() < 2) continue;  // the helper alone has no second word
      EXPECT_NE(a[1], "route");
      EXPECT_NE(a[1], "link");
    }
  }
  fs::remove(settings_.resolverFile);
  CMiniNetworkDlg dlg(nullptr, lang_, settings_);
  dlg.show();
  EXPECT_EQ(Text(&dlg, "1102"), "0.0.0.0");
  Set(&dlg, "1102", "10.0.0.53");
  Ok(&dlg);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(ClientEnv::ReadFile(settings_.resolverFile), "nameserver 10.0.0.53\n");
}

// The dialog has one field for a name server. The second comes from the settings and is written
// after it even when the user edits nothing.
TEST_F(NetworkDlgTest, SecondNameServerComesFromTheSettings) {
  settings_.secondNameServer = "10.0.0.99";
  CMiniNetworkDlg dlg(nullptr, lang_, settings_);
  dlg.show();
  Ok(&dlg);
  EXPECT_EQ(ClientEnv::ReadFile(settings_.resolverFile), "search lan\nnameserver 10.9.9.9\nnameserver 10.0.0.99\n");
}

// An empty adapter list and a failed query, here with error 13, look the same to the user: zeros
// in the address field, and OK closes the dialog without a command or a message.
TEST_F(NetworkDlgTest, NoAdapterAtAll) {
  for (int error : {0, 13}) {
    adapters_.clear();
    adapterError_ = error;
    CMiniNetworkDlg dlg(nullptr, lang_, settings_);
    dlg.show();
    EXPECT_EQ(dlg.findChild<QComboBox*>("1147")->count(), 0);
    EXPECT_EQ(Text(&dlg, "1103"), "0.0.0.0");
    Ok(&dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(spawned_.empty());
    EXPECT_TRUE(shown_.empty());
  }
}

// The added adapter is third in adapters_ but has index 1 in the dialog, because loopback is not
// listed.
TEST_F(NetworkDlgTest, DhcpShowsWhetherTheShownAdapterHasALeasedAddress) {
  platform::Adapter leased = adapters_[1];
  leased.name = "wlan3";
  leased.dhcp = true;
  adapters_.push_back(leased);
  CMiniNetworkDlg dlg(nullptr, lang_, settings_);
  dlg.show();
  auto* dhcp = dlg.findChild<QCheckBox*>("1127");
  EXPECT_FALSE(dhcp->isChecked());
  dlg.findChild<QComboBox*>("1147")->setCurrentIndex(1);
  EXPECT_TRUE(dhcp->isChecked());
  dlg.findChild<QComboBox*>("1147")->setCurrentIndex(0);
  EXPECT_FALSE(dhcp->isChecked());
}

// SetDeviceEnabled returns true only when the state was switched. It gives false both when the
// device is already in that state, without running a command, and when the command fails; in the
// latter case the entry keeps its old state.
TEST_F(NetworkDlgTest, DeviceStateChangerSwitchesOnlyAChange) {
  NetDeviceEntry entry{3, "eth9", true, false};
  EXPECT_FALSE(DeviceStateChanger::SetDeviceEnabled(entry, false));  // already down
  EXPECT_TRUE(spawned_.empty());
  EXPECT_TRUE(DeviceStateChanger::SetDeviceEnabled(entry, true));
  EXPECT_FALSE(entry.disabled);
  EXPECT_EQ(spawned_, (std::vector<Argv>{{"ip", "link", "set", "dev", "eth9", "up"}}));
  failing_ = "link";
  EXPECT_FALSE(DeviceStateChanger::SetDeviceEnabled(entry, false));
  EXPECT_FALSE(entry.disabled);
}

}  // namespace
