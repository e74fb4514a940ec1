// The device tree's cloud group: the account's cameras and NVRs under
// "P2PRemote", never stored, each NVR with the channels its channel
// description names, read through the cloud library from its loopback fake
// endpoint; their online icons, Device Refresh and the offline check.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DBMan.h"
#include "DeviceTreeCtrl.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "ZelkoraPullStream.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/ui/qt_test_app.h"
#include "support/fake_trace_viewer.h"
#include "livehost.h"
#include "support/tree_fakes.h"
#include "zelk_fake.h"

namespace {

// Feeds one description to the parser and asks it for present, nameless, oddly spaced and
// impossible numbers. The result alone isn't enough: the output string must also stay untouched on
// a miss.
TEST(ChannelName, TheExactNumbersEntryUpToItsObjectsEnd) {
  // Channel 12 stands before channel 1 on purpose: a search that stopped at the digit 1 would hit
  // it first and answer "twelve".
  const std::string json =
      R"({"list":[{"ChannelNumber":12,"DeviceName":"twelve"},{"ChannelNumber":1,"DeviceName":"one"},)"
      R"({"ChannelNumber":2,"Alias":"none"},{"ChannelNumber":3,"DeviceName":"three"},)"
      R"({"ChannelNumber": 4,"DeviceName":"spaced"}]})";
  struct Case {
    int channel;
    bool found;
    const char* name;  // "kept" when not found
  } cases[] = {
      {1, true, "one"},   {12, true, "twelve"}, {3, true, "three"},
      {2, false, "kept"},  // its object has no DeviceName; the next object's is not taken
      {4, false, "kept"},  // the number must follow the colon directly
      {5, false, "kept"}, {0, false, "kept"},   {-1, false, "kept"},
  };
  for (const Case& c : cases) {
    // Set afresh for each case, so a miss that still wrote to the output shows up as a changed
    // "kept", and a name found earlier can't leak into the next case.
    std::string name = "kept";
    EXPECT_EQ(DeviceTreeCtrl::ParseChannelName(json, c.channel, &name), c.found) << c.channel;
    EXPECT_EQ(name, c.name) << c.channel;
  }
}

// The defaults describe an online plain camera. Tests pass "GATEWAY" as category to get an NVR,
// and an online value other than 1 to get an offline device.
ZelkDeviceRecord Record(const char* id, const char* name, const char* display, const char* category = "",
                        int online = 1, const char* alt = "", const char* identity = "", const char* netType = "") {
  // The record starts as all zero bytes and the copies below stop one byte short of each array, so
  // every text field stays terminated; a longer text would be cut.
  ZelkDeviceRecord r{};
  std::strncpy(r.id, id, sizeof r.id - 1);
  std::strncpy(r.identity, identity, sizeof r.identity - 1);
  std::strncpy(r.netType, netType, sizeof r.netType - 1);
  std::strncpy(r.name, name, sizeof r.name - 1);
  std::strncpy(r.displayName, display, sizeof r.displayName - 1);
  std::strncpy(r.altName, alt, sizeof r.altName - 1);
  std::strncpy(r.category, category, sizeof r.category - 1);
  r.online = online;
  return r;
}

// The tree's shape: one line per item, indented by depth.
void Dump(QTreeWidgetItem* item, int depth, std::vector<std::string>& out) {
  out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString());
  for (int i = 0; i < item->childCount(); ++i) Dump(item->child(i), depth + 1, out);
}

// Gives each test a database, the cloud library logged in against its fake, and hooks that stand
// in for the login. The tests reach the tree's cloud data through two sources: devices_, the
// account's map as the login left it, and the fake's own list, which a Device Refresh reads.
class DeviceTreeCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // VYR_SOURCE_DIR must be set in the environment, since a std::string can't be built from the
    // null pointer getenv returns otherwise.
    const std::string res = std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/";
    // The pictures behind the icon numbers the tests expect, 802, 803 and 1086, and one language
    // file, are copied into the test's own resource folder.
    for (const char* file : {"lang/1033.lng", "icon/tree_802.png", "icon/tree_803.png", "icon/tree_1086.png"}) {
      std::filesystem::create_directories(std::filesystem::path(env_.res() + "/" + file).parent_path());
      std::filesystem::copy_file(res + file, env_.res() + "/" + file, std::filesystem::copy_options::overwrite_existing);
    }
    ResetLiveHost();
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
    Zelk_Stream_Init();
    fake_ = zelkfake_start();
    ASSERT_NE(fake_, nullptr);
    Oauth2SessionInfo info{};
    std::strcpy(info.openId, "open-1");
    ASSERT_EQ(Zelk_Stream_CreateSessionByOauth2(&info), 1);
    DeviceTreeCloud cloud;
    cloud.sessionCode = [] { return std::string("482957"); };
    cloud.loginUser = [] { return std::string("account"); };
    // Hands out the address of the fixture's own map, not a copy. The tree therefore sees what a
    // test puts into devices_ later, and a refresh's changes can be read back from it.
    cloud.devices = [this] { return &devices_; };
    SetDeviceTreeCloud(cloud);
    // Message texts are collected instead of shown, so no test waits for a user; the answer is
    // always true.
    SetLiveMessageBox([this](const std::string& text, bool) {
      boxes_.push_back(text);
      return true;
    });
  }
  // The hooks capture the fixture and are cleared first. The library is then shut down while its
  // endpoint still exists, and the fake is stopped last.
  void TearDown() override {
    SetLiveMessageBox({});
    SetDeviceTreeCloud({});
    Zelk_Stream_Exit();
    // gtest runs TearDown even when an assertion in SetUp failed, and then the fake may never have
    // been started.
    if (fake_) zelkfake_stop(fake_);
  }

  // The order of these members matters: files_ is built from env_, and destruction runs backwards,
  // so the database object goes before the files and the folder under it.
  ClientEnv env_;
  DbFiles files_{env_};
  CDBMan db_;
  ZelkFake* fake_ = nullptr;
  std::map<std::string, ZelkDeviceRecord> devices_;
  std::vector<std::string> boxes_;
};

// The shape of the tree with each device's icons: "label [normal/selected]".
void DumpIcons(QTreeWidgetItem* item, int depth, std::vector<std::string>& out) {
  std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString();
  // Icon 0 means the item has none and gets no bracket, as with the root and the cloud group. An
  // online camera reads "Porch [1086/803]", an offline one "Garage [802/803]".
  if (DeviceTreeCtrl::ItemIcon(item, false))
    line += " [" + std::to_string(DeviceTreeCtrl::ItemIcon(item, false)) + "/" +
            std::to_string(DeviceTreeCtrl::ItemIcon(item, true)) + "]";
  out.push_back(line);
  for (int i = 0; i < item->childCount(); ++i) DumpIcons(item->child(i), depth + 1, out);
}

std::vector<std::string> Shape(DeviceTreeCtrl* tree) {
  std::vector<std::string> out;
  DumpIcons(tree->GetRootItem(), 0, out);
  return out;
}

// The colour in the middle of the camera of an item's icon in a mode.
QColor IconColour(QTreeWidgetItem* item, QIcon::Mode mode) {
  return item->icon(0).pixmap(QSize(16, 16), mode).toImage().pixelColor(5, 8);
}

// Names four channels, but an item appears only for those that also have a sub-device in the fake:
// with "ch1" and "ch2" added, the tree shows two.
const char kFourChannels[] =
    R"({"Channels":[{"ChannelNumber":1,"DeviceName":"ch1"},{"ChannelNumber":2,"DeviceName":"ch2"},)"
    R"({"ChannelNumber":3,"DeviceName":"ch3"},{"ChannelNumber":4,"DeviceName":"ch4"}]})";

// Adds a tree loaded from the still empty database. LoadCloudDevices is left to each test, because
// devices_ and the fake must be filled before it.
class DeviceTreeCloudLoad : public DeviceTreeCloudTest {
 protected:
  void SetUp() override {
    DeviceTreeCloudTest::SetUp();
    page_ = std::make_unique<QWidget>();
    tree_ = new DeviceTreeCtrl(page_.get());
    tree_->SetLive(false);
    tree_->SetDatabase(&db_);
    tree_->LoadTree();
  }
  void TearDown() override {
    // The tree goes while the hooks, the library and the database are still there. Deleting it
    // also takes it off its parent page_, which would otherwise delete it a second time.
    delete tree_;
    DeviceTreeCloudTest::TearDown();
  }
  // A sub-device of the NVR in the fake's list.
  void AddChannel(const char* nvr, const char* id, const char* name, int online = 1) {
    // Only the name is filled in besides the id, for it is the name that gets matched with a
    // DeviceName of the channel description.
    const ZelkDeviceRecord sub = Record(id, name, "", "", online);
    zelkfake_add_device(fake_, nvr, &sub);
  }
  // With no parent given, the record joins the account's own list, the one a refresh asks for;
  // devices_ isn't touched by this.
  void AddListed(const ZelkDeviceRecord& r) { zelkfake_add_device(fake_, nullptr, &r); }

  std::unique_ptr<QWidget> page_;
  DeviceTreeCtrl* tree_ = nullptr;
};

TEST_F(DeviceTreeCloudLoad, OnlineDevicesShowTheOnlineIconAndAGatewayItsFourChannels) {
  devices_["dn-on"] = Record("CAM-ON", "dn-on", "Porch");
  devices_["dn-off"] = Record("CAM-OFF", "dn-off", "Garage", "", 0);
  devices_["dn-bare"] = Record("CAM-BARE", "dn-bare", "", "", 2);  // no name; 2 is not online
  devices_["dn-nvr"] = Record("NVR-4", "dn-nvr", "Recorder", "GATEWAY");
  AddChannel("NVR-4", "SUB-1", "ch1");
  AddChannel("NVR-4", "SUB-2", "ch2");
  AddChannel("NVR-4", "SUB-3", "ch3", 0);
  // Upper case here against "ch4" in the description: the match ignores letter case, so channel 4
  // is still expected.
  AddChannel("NVR-4", "SUB-4", "CH4");
  zelkfake_set_thing_reply(fake_, "NVR-4", "ChannelInfo", kFourChannels);
  ASSERT_EQ(tree_->LoadCloudDevices(false), 0);

  // The order is that of the map's keys, dn-bare, dn-nvr, dn-off, dn-on, not of the labels. A
  // device without a display name is labelled by address and port, "CAM-BARE:-1", and not by its
  // name. Channel 3 is grey under an online NVR, since a channel shows its own state.
  EXPECT_EQ(Shape(tree_), (std::vector<std::string>{"Device List", "  P2PRemote", "    CAM-BARE:-1 [802/803]",
                                                     "    Recorder [1086/803]", "      Channel 1 [1086/803]",
                                                     "      Channel 2 [1086/803]", "      Channel 3 [802/803]",
                                                     "      Channel 4 [1086/803]", "    Garage [802/803]",
                                                     "    Porch [1086/803]"}));
  QTreeWidgetItem* nvr = tree_->FindItemByAddress("NVR-4", -1);
  ASSERT_NE(nvr, nullptr);
  for (int n = 1; n <= 4; ++n) {
    const TreeItemData_IPCam* channel = DeviceTreeCtrl::CameraData(nvr->child(n - 1));
    ASSERT_NE(channel, nullptr);
    // For a channel of an NVR this field carries the channel number, not a count; the port -1 goes
    // with a cloud device.
    EXPECT_EQ(channel->row.subDeviceCount, n);
    EXPECT_EQ(channel->row.deviceAddress, "SUB-" + std::to_string(n));
    EXPECT_EQ(channel->row.devicePort, -1);
  }
  // Our pictures: green online, grey offline, light when selected.
  QTreeWidgetItem* on = tree_->FindItemByAddress("CAM-ON", -1);
  QTreeWidgetItem* off = tree_->FindItemByAddress("CAM-OFF", -1);
  EXPECT_EQ(IconColour(on, QIcon::Normal), QColor(39, 188, 122));
  EXPECT_EQ(IconColour(off, QIcon::Normal), QColor(150, 150, 150));
  EXPECT_EQ(IconColour(on, QIcon::Selected), QColor(235, 240, 245));
  EXPECT_EQ(IconColour(off, QIcon::Selected), QColor(235, 240, 245));
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM DeviceTable"), "0");
}

TEST_F(DeviceTreeCloudLoad, DeviceRefreshAddsAndUpdatesAndRemovesNothing) {
  devices_["dn-a"] = Record("CAM-A", "dn-a", "Alpha");
  devices_["dn-gone"] = Record("CAM-GONE", "dn-gone", "Gone");
  devices_["dn-nvr"] = Record("NVR-1", "dn-nvr", "Recorder", "GATEWAY", 0);
  AddChannel("NVR-1", "SUB-1", "ch1", 0);
  AddChannel("NVR-1", "SUB-2", "ch2", 0);
  zelkfake_set_thing_reply(fake_, "NVR-1", "ChannelInfo", kFourChannels);
  ASSERT_EQ(tree_->LoadCloudDevices(false), 0);
  // The channels get the offline icon from their own records here, as the NVR gets it from its
  // own.
  const std::vector<std::string> before = {
      "Device List",  "  P2PRemote", "    Alpha [1086/803]", "    Gone [1086/803]", "    Recorder [802/803]",
      "      Channel 1 [802/803]", "      Channel 2 [802/803]"};
  ASSERT_EQ(Shape(tree_), before);

  // The account now: Alpha offline, a wired camera that the login would have
  // left out, the NVR online with a third channel; "Gone" is not listed.
  AddListed(Record("CAM-A", "dn-a", "Alpha", "", 0));
  AddListed(Record("CAM-B", "dn-b", "Beta", "", 1, "", "", "NET_ETHERNET"));
  AddListed(Record("NVR-1", "dn-nvr", "Recorder", "GATEWAY", 1));
  AddChannel("NVR-1", "SUB-3", "ch3");
  // The first child of the root is the cloud group, so the command starts from there; afterwards
  // the root is expected to be the current item.
  tree_->SelectCaret(tree_->GetRootItem()->child(0));
  tree_->OnTreeCommand(tree_cmd::kDeviceRefresh);

  // Known items are updated where they stand and new ones are appended: Beta comes last although
  // its key dn-b sorts right after dn-a. Gone keeps its last known state. Channels 1 and 2 stay
  // grey, as their sub-devices are still offline.
  const std::vector<std::string> after = {"Device List",
                                          "  P2PRemote",
                                          "    Alpha [802/803]",
                                          "    Gone [1086/803]",
                                          "    Recorder [1086/803]",
                                          "      Channel 1 [802/803]",
                                          "      Channel 2 [802/803]",
                                          "      Channel 3 [1086/803]",
                                          "    Beta [1086/803]"};
  EXPECT_EQ(Shape(tree_), after);
  EXPECT_TRUE(boxes_.empty());
  // The three of the login plus Beta: the refresh wrote into the account's map as well as into the
  // tree.
  ASSERT_EQ(devices_.size(), 4u);
  EXPECT_EQ(devices_["dn-a"].online, 0);
  EXPECT_EQ(devices_["dn-nvr"].online, 1);
  EXPECT_EQ(devices_["dn-gone"].online, 1);
  EXPECT_STREQ(devices_["dn-b"].netType, "NET_ETHERNET");
  EXPECT_EQ(tree_->currentItem(), tree_->GetRootItem());

  // Again: nothing new, nothing twice.
  tree_->OnTreeCommand(tree_cmd::kDeviceRefresh);
  EXPECT_EQ(Shape(tree_), after);
  EXPECT_EQ(devices_.size(), 4u);
}

TEST_F(DeviceTreeCloudLoad, AFailingRefreshShowsTheLibrarysTextAndKeepsTheTree) {
  devices_["dn-a"] = Record("CAM-A", "dn-a", "Alpha");
  ASSERT_EQ(tree_->LoadCloudDevices(false), 0);
  const std::vector<std::string> before = Shape(tree_);
  AddListed(Record("CAM-B", "dn-b", "Beta"));
  // The fake answers the device list with status 500, and the text that comes with it has to reach
  // the user unchanged.
  zelkfake_fail(fake_, "devices", 500);
  tree_->OnTreeCommand(tree_cmd::kDeviceRefresh);
  EXPECT_EQ(boxes_, std::vector<std::string>{"scripted failure"});
  EXPECT_EQ(Shape(tree_), before);
  // Beta was on the fake's list, so a size of 1 shows that a failed refresh enters nothing in the
  // map.
  EXPECT_EQ(devices_.size(), 1u);
  // A lost connection: the library says why, in its own words.
  zelkfake_fail(fake_, "devices", 0);
  tree_->OnTreeCommand(tree_cmd::kDeviceRefresh);
  // Asserted rather than expected, because the next line indexes the second text.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_FALSE(boxes_[1].empty());
  EXPECT_EQ(Shape(tree_), before);
}

// An account with no devices still gets its (empty) cloud group, once.
TEST_F(DeviceTreeCloudLoad, NoCloudDevicesLeaveAnEmptyGroup) {
  ASSERT_EQ(tree_->LoadCloudDevices(false), 0);
  // The refresh finds the group made by the first load and must not add another beside it.
  tree_->OnTreeCommand(tree_cmd::kDeviceRefresh);
  EXPECT_EQ(Shape(tree_), (std::vector<std::string>{"Device List", "  P2PRemote"}));
}

// The offline check of a cloud camera being opened: its address is matched
// with "identity@name" of the account's records.
TEST_F(DeviceTreeCloudTest, AnOfflineCloudCameraStaysClosedAndLeavesThePaneFree) {
  ScopedRuntimeDir runtime;
  FakeTraceViewer viewer;
  // The viewer has to be listening before the checks below run, as the trace line they leave is
  // looked for afterwards.
  ASSERT_TRUE(viewer.listening());
  // The address to match is built from identity and name, "prod@dn-off"; the id "X" plays no part
  // in it.
  devices_["dn-off"] = Record("X", "dn-off", "Off", "", 0, "", "prod");
  devices_["dn-on"] = Record("Y", "dn-on", "On", "", 1, "", "prod");
  devices_["dn-two"] = Record("Z", "dn-two", "Two", "", 2, "", "prod");
  struct Case {
    const char* address;
    int port;
    bool offline;
  } cases[] = {
      {"prod@dn-off", -1, true},   {"prod@dn-two", -1, true},  // only 1 is online
      {"prod@dn-on", -1, false},   {"PROD@dn-off", -1, false},  // letter case counts: no record, opened
      {"dn-off", -1, false},       {"prod@dn-off", 554, false},  // a LAN camera is never checked
  };
  for (const Case& c : cases) {
    DeviceRow row;
    row.deviceType = "p2p_ipc";
    row.deviceAddress = c.address;
    row.devicePort = c.port;
    EXPECT_EQ(DeviceTreeCtrl::IsCloudCameraOffline(row), c.offline) << c.address << ":" << c.port;
  }
  EXPECT_NE(viewer.WaitForLine("VumoIPC OffLine，不必连接", 5000), "");

  auto page = std::make_unique<QWidget>();
  page->resize(800, 600);
  auto* tree = new DeviceTreeCtrl(page.get());
  tree->SetLive(false);
  auto* grid = new VideoWndFrame(page.get());
  grid->SetVideoWndCount(4);
  ASSERT_TRUE(grid->Create());
  grid->SetWindowMode(4);
  grid->resize(640, 480);
  tree->SetVideoWndFrame(grid);
  tree->LoadTree();
  RecordingDevice main(true), sub(false);
  auto camera = [&](const char* address) {
    DeviceRow row;
    row.deviceId = 0x70000100;
    row.deviceType = "p2p_ipc";
    row.deviceAddress = address;
    row.devicePort = -1;
    auto cam = std::make_unique<TreeItemData_IPCam>(row);
    cam->mDeviceId = row.deviceId;
    cam->mMainDevice = &main;
    cam->mSubDevice = &sub;
    return cam;
  };
  auto off = camera("prod@dn-off");
  tree->AddCameraItem(off.get(), tree->GetRootItem());
  // An offline camera isn't reported as an error: the result is 0 just as for the one that opens,
  // so the checks on the pane and the streams below carry the test.
  EXPECT_EQ(tree->OpenVideo(off.get(), true, true), 0);
  EXPECT_FALSE(off->IsShownInPane());
  // The value -1 is that of a pane no camera has taken, so the next camera can still use it.
  EXPECT_EQ(grid->GetVideoWndAt(0)->GetValue(0), -1);
  EXPECT_EQ(main.Count("SetVideoWindow(pane)") + sub.Count("SetVideoWindow(pane)"), 0);
  auto on = camera("prod@dn-on");
  tree->AddCameraItem(on.get(), tree->GetRootItem());
  EXPECT_EQ(tree->OpenVideo(on.get(), true, true), 0);
  EXPECT_TRUE(on->IsShownInPane());
  tree->CloseVideo(on.get());
  delete tree;
  // Both streams are locals of this test and not the cameras' to own, so the pointers are cleared
  // before the cameras are destroyed.
  for (auto* cam : {off.get(), on.get()}) cam->mMainDevice = cam->mSubDevice = nullptr;
}

TEST_F(DeviceTreeCloudTest, CamerasAndNvrsWithTheirNamedChannelsUnderTheCloudGroup) {
  ASSERT_EQ(DbFiles::Exec(files_.path(),
                          "INSERT INTO GroupTable(groupId,parentGroupId,groupName) VALUES(1,0,'Hall')"),
            "");
  devices_["dn-gate"] = Record("CAM-GATE", "dn-gate", "大门");
  // Without a display name the alternative name becomes the label; only when both are empty do
  // address and port take over.
  devices_["dn-alt"] = Record("CAM-ALT", "dn-alt", "", "", 0, "Alternative");
  devices_["dn-nvr"] = Record("NVR-1", "dn-nvr", "Recorder", "GATEWAY");
  // Two sub-devices named in the description (one in other letter case),
  // one named by no channel.
  const ZelkDeviceRecord subs[] = {Record("SUB-A", "ch-a", ""), Record("SUB-B", "CH-B", ""),
                                   Record("SUB-X", "ch-x", "")};
  for (const ZelkDeviceRecord& s : subs) zelkfake_add_device(fake_, "NVR-1", &s);
  // Channel 1 finds "CH-B" and so becomes SUB-B, channel 2 becomes SUB-A: the description sets the
  // order, not the list of sub-devices. Channel 3 has no DeviceName, so it gets no item and SUB-X
  // stays out.
  zelkfake_set_thing_reply(fake_, "NVR-1", "ChannelInfo",
                           R"({"Channels":[{"ChannelNumber":1,"DeviceName":"ch-b"},)"
                           R"({"ChannelNumber":2,"DeviceName":"ch-a"},{"ChannelNumber":3,"Alias":"x"}]})");

  auto page = std::make_unique<QWidget>();
  auto* tree = new DeviceTreeCtrl(page.get());
  tree->SetLive(false);
  tree->SetDatabase(&db_);
  ASSERT_EQ(tree->LoadTree(), 0);
  ASSERT_EQ(tree->LoadCloudDevices(), 0);

  // The cloud group first, above the stored group loaded before it.
  std::vector<std::string> shape;
  Dump(tree->GetRootItem(), 0, shape);
  EXPECT_EQ(shape,
            (std::vector<std::string>{"Device List", "  P2PRemote", "    Alternative", "    大门", "    Recorder",
                                      "      Channel 1", "      Channel 2", "  Hall"}));
  EXPECT_EQ(tree->currentItem(), tree->GetRootItem());

  QTreeWidgetItem* group = tree->GetRootItem()->child(0);
  // Cloud items have no database id, so they're numbered from the temporary range, which starts at
  // kFirstTemporaryId.
  EXPECT_GE(tree->ItemId(group), kFirstTemporaryId);
  QTreeWidgetItem* nvr = group->child(2);
  EXPECT_EQ(DeviceTreeCtrl::ItemKind(nvr), kTreeItemCloudNvr);
  ASSERT_NE(tree->GetNvrRow(nvr), nullptr);
  EXPECT_EQ(tree->GetNvrRow(nvr)->deviceType, "p2p_nvr");
  // Channel 0 stands for a camera of its own, outside any NVR.
  struct Want {
    QTreeWidgetItem* item;
    const char* address;
    int channel;
  } wants[] = {{group->child(0), "CAM-ALT", 0},
               {group->child(1), "CAM-GATE", 0},
               {nvr->child(0), "SUB-B", 1},
               {nvr->child(1), "SUB-A", 2}};
  for (const Want& w : wants) {
    const TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(w.item);
    ASSERT_NE(cam, nullptr) << w.address;
    EXPECT_EQ(cam->row.deviceType, "p2p_ipc");
    EXPECT_EQ(cam->row.deviceAddress, w.address);
    EXPECT_EQ(cam->row.devicePort, -1);
    // The user comes from the loginUser hook set in the fixture.
    EXPECT_EQ(cam->row.deviceUser, "account");
    EXPECT_EQ(cam->row.subDeviceCount, w.channel);
    EXPECT_GE(cam->mDeviceId, kFirstTemporaryId);
  }
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM DeviceTable"), "0");
  // The one row is "Hall"; the cloud group on screen has none.
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM GroupTable"), "1");

  // The delete command with the database leaves the cloud items alone.
  tree->SelectCaret(tree->GetRootItem());
  // With the root selected the command covers the whole tree: of two groups, "Hall" goes and the
  // cloud group stays with its three items, so the group pointer taken earlier is still good.
  tree->DeleteSelected(true);
  EXPECT_EQ(tree->GetRootItem()->childCount(), 1);
  EXPECT_EQ(group->childCount(), 3);
  delete tree;
}

TEST_F(DeviceTreeCloudTest, AnNvrWhoseChannelsCannotBeReadStandsAlone) {
  devices_["dn-nvr"] = Record("NVR-2", "dn-nvr", "Recorder", "GATEWAY");
  // Both sources of the channels fail, the description with status 500 and the sub-device list
  // with a lost connection. The load must still return 0 and show the NVR, only without children.
  zelkfake_fail(fake_, "thing.service", 500);
  zelkfake_fail(fake_, "subdevices", 0);
  auto page = std::make_unique<QWidget>();
  auto* tree = new DeviceTreeCtrl(page.get());
  tree->SetLive(false);
  tree->SetDatabase(&db_);
  tree->LoadTree();
  ASSERT_EQ(tree->LoadCloudDevices(), 0);
  std::vector<std::string> shape;
  Dump(tree->GetRootItem(), 0, shape);
  EXPECT_EQ(shape, (std::vector<std::string>{"Device List", "  P2PRemote", "    Recorder"}));
  delete tree;
}

}  // namespace
