// Runs the network dialog against real interfaces in a network namespace of
// its own: the whole executable moves into it, so this machine's network is
// never touched. Needs root; skipped otherwise.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LangMan.h"
#include "MiniNetworkDlg.h"
#include "MsgBox.h"
#include "client/support/client_env.h"
#include "client/ui/qt_test_app.h"
#include "platform/netif.h"
#include "platform/spawn.h"

namespace {

namespace fs = std::filesystem;

int RunIp(const std::vector<std::string>& argv) {
  platform::SpawnOptions wait;
  wait.wait = true;
  return platform::Spawn(argv, wait);
}

const platform::Adapter* Find(const std::vector<platform::Adapter>& list, const std::string& name) {
  for (const platform::Adapter& a : list) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

bool HasRoute(const std::string& ifname, const char* destination) {
  in_addr want{};
  inet_pton(AF_INET, destination, &want);
  for (const platform::Route& r : platform::ReadRouteTable())
    if (r.ifname == ifname && r.destination == want.s_addr) return true;
  return false;
}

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
  ~DialogEnv() { SetMessageBoxHook({}); }

  ClientEnv env;
  CLangMan lang;
  std::vector<std::string> shown;
  NetworkSettings settings;
};

TEST(NetworkNamespace, OkRewritesTheShownAdapter) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  if (!platform::FindProgram("ip")) GTEST_SKIP() << "no ip program";
  if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "cannot make a network namespace";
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
  EXPECT_EQ(ClientEnv::ReadFile(settings.resolverFile), "search lan\nnameserver 10.0.0.53\noptions ndots:1\n");
}

// The dialog shows which adapter holds a leased address (one with a
// lifetime) as DHCP, and OK restarts the first network device (its routes go
// down with it) before the new address and route go on.
TEST(NetworkNamespace, LeasedAddressesShowAsDhcpAndOkRestartsTheFirstDevice) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  if (!platform::FindProgram("ip")) GTEST_SKIP() << "no ip program";
  if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "cannot make a network namespace";
  ASSERT_EQ(RunIp({"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"}), 0);
  std::vector<std::string> order;
  for (const std::string& n : platform::InterfaceNames())
    if (n != "lo") order.push_back(n);
  // Some kernels put fallback tunnels into every namespace: then the pair is
  // not the whole list this test is about.
  if (order.size() != 2) GTEST_SKIP() << "the namespace holds devices of its own";
  const std::string first = order[0];
  const std::string other = order[1];
  for (const std::string& n : order) ASSERT_EQ(RunIp({"ip", "link", "set", n, "up"}), 0);
  ASSERT_EQ(RunIp({"ip", "addr", "add", "10.4.0.5/24", "dev", first}), 0);
  ASSERT_EQ(RunIp({"ip", "addr", "add", "10.5.0.5/24", "dev", other, "valid_lft", "600", "preferred_lft", "600"}), 0);
  ASSERT_EQ(RunIp({"ip", "route", "add", "10.3.0.0/24", "dev", first}), 0);  // gone with a restart

  DialogEnv d("nameserver 10.9.9.9\n");
  // Shows `name`, checks its DHCP box, sets address and gateway and presses OK.
  auto apply = [&](const std::string& name, bool dhcp, const char* ip, const char* gateway) {
    CMiniNetworkDlg dlg(nullptr, d.lang, d.settings);
    dlg.show();
    auto* list = dlg.findChild<QComboBox*>("1147");
    list->setCurrentIndex(list->findText(QString::fromStdString(name)));
    EXPECT_EQ(dlg.findChild<QCheckBox*>("1127")->isChecked(), dhcp) << name;
    dlg.findChild<QLineEdit*>("1103")->setText(ip);
    dlg.findChild<QLineEdit*>("1105")->setText(gateway);
    QTest::mouseClick(dlg.findChild<QPushButton*>("1"), Qt::LeftButton);
    EXPECT_EQ(d.shown, std::vector<std::string>{});
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  };

  apply(other, true, "10.5.0.9", "10.5.0.1");
  EXPECT_FALSE(HasRoute(first, "10.3.0.0")) << "the first device was not restarted";
  std::vector<platform::Adapter> after;
  ASSERT_EQ(platform::ListAdapters(&after), 0);
  const platform::Adapter* a = Find(after, first);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->up);
  ASSERT_EQ(a->addresses.size(), 1u);
  EXPECT_EQ(a->addresses[0].address, "10.4.0.5");
  const platform::Adapter* b = Find(after, other);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->addresses.size(), 1u);
  EXPECT_EQ(b->addresses[0].address, "10.5.0.9");
  EXPECT_FALSE(b->dhcp) << "a fixed address now";
  EXPECT_EQ(platform::DefaultGateway(platform::ReadRouteTable(), other), "10.5.0.1");

  // The shown adapter is the first device: its new route outlives the restart.
  apply(first, false, "10.4.0.9", "10.4.0.1");
  EXPECT_EQ(platform::DefaultGateway(platform::ReadRouteTable(), first), "10.4.0.1");
}

}  // namespace
