// The program in process, logged in to the cloud account against the loopback
// login server and the streaming library's fake: the console's tree shows
// the account's cameras and NVR channels under "P2PRemote" with their online
// icons, the online camera shown and the offline one kept closed, Device Refresh from the tree's menu
// adds a camera the account gained, and the cloud list timer notices an
// expired session.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTreeWidget>
#include <cstring>
#include <string>
#include <vector>

#include "ConsolePage.h"
#include "DeviceTreeCtrl.h"
#include "TreeItemData_IPCam.h"
#include "VideoWndFrame.h"
#include "app_env.h"
#include "client/support/pump_until.h"
#include "client/ui/qt_test_app.h"
#include "support/fake_trace_viewer.h"
#include "nimbrix/support/nimbrix_env.h"
#include "platform/qt/qtwinmsg.h"

namespace {

using clienttest::PumpUntil;

constexpr char kOffline[] = "VumoIPC OffLine，不必连接";

ZelkDeviceRecord Device(const char* identity, const char* name, const char* display, int online,
                        const char* category = "") {
  ZelkDeviceRecord r;
  std::memset(&r, 0, sizeof r);
  // The platform's device ids read "identity@name".
  std::snprintf(r.id, sizeof r.id, "%s@%s", identity, name);
  std::strncpy(r.identity, identity, sizeof r.identity - 1);
  std::strncpy(r.name, name, sizeof r.name - 1);
  std::strncpy(r.displayName, display, sizeof r.displayName - 1);
  std::strncpy(r.netType, "NET_WIFI", sizeof r.netType - 1);
  std::strncpy(r.category, category, sizeof r.category - 1);
  r.online = online;
  return r;
}

// "label [icon]" per item below from, indented by depth.
void Dump(QTreeWidgetItem* item, int depth, std::vector<std::string>& out) {
  std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString();
  if (const int icon = DeviceTreeCtrl::ItemIcon(item, false)) line += " [" + std::to_string(icon) + "]";
  out.push_back(line);
  for (int i = 0; i < item->childCount(); ++i) Dump(item->child(i), depth + 1, out);
}

int CountLines(const FakeTraceViewer& viewer, const std::string& needle) {
  int n = 0;
  for (const std::string& line : viewer.Lines()) n += line.find(needle) != std::string::npos;
  return n;
}

// The command of the menu's item with that text (0 when none or greyed).
int ChooseByText(QMenu* menu, const char* text) {
  for (QAction* a : menu->actions())
    if (a->text() == QLatin1String(text) && a->isEnabled()) return a->data().toInt();
  return 0;
}

class CloudConsoleProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    ASSERT_TRUE(nimbrix_.ok());
    ASSERT_TRUE(viewer_.listening());
    nimbrix_.server().SetReply(NimbrixEnv::SuccessReply("open-1"));
    const ZelkDeviceRecord listed[] = {Device("prod", "dn-porch", "Porch", 1),
                                       Device("prod", "dn-shed", "Shed", 0),
                                       Device("prod", "dn-nvr", "Recorder", 1, "GATEWAY")};
    for (const ZelkDeviceRecord& r : listed) zelkfake_add_device(nimbrix_.fake(), nullptr, &r);
    const ZelkDeviceRecord channels[] = {Device("prod", "ch-a", "", 1), Device("prod", "ch-b", "", 0)};
    for (const ZelkDeviceRecord& r : channels) zelkfake_add_device(nimbrix_.fake(), "prod@dn-nvr", &r);
    zelkfake_set_thing_reply(nimbrix_.fake(), "prod@dn-nvr", "ChannelInfo",
                             R"({"Channels":[{"ChannelNumber":1,"DeviceName":"ch-a"},)"
                             R"({"ChannelNumber":2,"DeviceName":"ch-b"}]})");
    app_.RememberLogin("user=13800000000\npassword=pw\nautoLoginCloud=1\n[Settings]\nlcid=1033\n");
  }
  void TearDown() override {
    DeviceTreeCtrl::SetMenuHook({});
    theApp.ExitInstance();
  }

  void Start() {
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_NE(theApp.mConsolePage, nullptr);
    ASSERT_TRUE(PumpUntil([] { return theApp.mConsolePage->FirstStartDone(); }, 60000));
    EXPECT_EQ(theApp.mLoginUser, "13800000000");
    tree_ = theApp.mConsolePage->GetDeviceTree();
    ASSERT_NE(tree_, nullptr);
  }
  std::vector<std::string> CloudGroup() {
    std::vector<std::string> out;
    if (QTreeWidgetItem* group = tree_->FindTopItemByText("P2PRemote")) Dump(group, 0, out);
    return out;
  }
  // The tree's menu on the item, its command chosen by text.
  void RunTreeMenu(QTreeWidgetItem* item, const char* command) {
    DeviceTreeCtrl::SetMenuHook([command](QMenu* menu) { return ChooseByText(menu, command); });
    tree_->SelectCaret(item);
    const QPoint at = tree_->visualItemRect(item).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, tree_->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree_->viewport(), &menu);
  }

  AppEnv app_;
  NimbrixEnv nimbrix_;
  FakeTraceViewer viewer_;
  DeviceTreeCtrl* tree_ = nullptr;
};

TEST_F(CloudConsoleProgram, TheTreeShowsTheAccountRefreshesItAndKeepsOfflineCamerasClosed) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(CloudGroup(), (std::vector<std::string>{"P2PRemote", "  Recorder [1086]", "    Channel 1 [1086]",
                                                    "    Channel 2 [802]", "  Porch [1086]", "  Shed [802]"}));
  for (const char* id : {"prod@dn-porch", "prod@dn-shed", "prod@ch-a", "prod@ch-b"}) {
    const TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree_->FindItemByAddress(id, -1));
    ASSERT_NE(cam, nullptr) << id;
    EXPECT_EQ(cam->row.deviceType, "p2p_ipc") << id;
    EXPECT_EQ(cam->row.deviceUser, "13800000000") << id;
    EXPECT_GE(cam->mDeviceId, kFirstTemporaryId) << id;
  }

  // The first start's Connect All shows the online camera and holds the
  // offline one back; a double click on it does the same, its pane free.
  TreeItemData_IPCam* porch = DeviceTreeCtrl::CameraData(tree_->FindItemByAddress("prod@dn-porch", -1));
  TreeItemData_IPCam* shed = DeviceTreeCtrl::CameraData(tree_->FindItemByAddress("prod@dn-shed", -1));
  EXPECT_TRUE(porch->IsShownInPane());
  EXPECT_FALSE(shed->IsShownInPane());
  ASSERT_NE(viewer_.WaitForLine(kOffline, 5000), "");
  const int before = CountLines(viewer_, kOffline);
  tree_->SelectCaret(tree_->FindItemByAddress("prod@dn-shed", -1));
  tree_->OnNMDblclk();
  ASSERT_TRUE(PumpUntil([&] { return CountLines(viewer_, kOffline) == before + 1; }));
  EXPECT_FALSE(shed->IsShownInPane());
  for (int i = 0; i < tree_->GetVideoWndFrame()->GetVideoWndCount(); ++i)
    EXPECT_NE(tree_->GetVideoWndFrame()->GetVideoWndAt(i)->GetValue(0), shed->mDeviceId) << i;
  EXPECT_TRUE(porch->IsShownInPane());

  // The account gains a camera; Device Refresh on the cloud group adds it.
  const ZelkDeviceRecord second = Device("prod", "dn-gate", "Gate", 1);
  zelkfake_add_device(nimbrix_.fake(), nullptr, &second);
  RunTreeMenu(tree_->FindTopItemByText("P2PRemote"), "Device Refresh");
  EXPECT_EQ(CloudGroup(), (std::vector<std::string>{"P2PRemote", "  Recorder [1086]", "    Channel 1 [1086]",
                                                    "    Channel 2 [802]", "  Porch [1086]", "  Shed [802]",
                                                    "  Gate [1086]"}));
  EXPECT_EQ(theApp.mCloudDevices.size(), 4u);
  EXPECT_TRUE(app_.boxes.empty());

  // The minute's list query after the session expired: the alert.
  zelkfake_expire_sessions(nimbrix_.fake());
  platform::PostMessage(platform::qt::FindWindowFor(theApp.mConsolePage), platform::WM_TIMER,
                        console_timer::kCloudList, 0);
  EXPECT_TRUE(PumpUntil([&] {
    for (const std::string& a : app_.alerts)
      if (a == "P2P user kicked，you have to login again.") return true;
    return false;
  }));
}

}  // namespace
