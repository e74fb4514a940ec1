// The device tree's cloud group: the account's cameras and NVRs under
// "P2PRemote", never stored, each NVR with the channels its channel
// description names, read through the cloud library from its loopback fake
// endpoint.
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
#include "ZelkoraPullStream.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "zelk_fake.h"

namespace {

TEST(ChannelName, TheExactNumbersEntryUpToItsObjectsEnd) {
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
    std::string name = "kept";
    EXPECT_EQ(DeviceTreeCtrl::ParseChannelName(json, c.channel, &name), c.found) << c.channel;
    EXPECT_EQ(name, c.name) << c.channel;
  }
}

ZelkDeviceRecord Record(const char* id, const char* name, const char* display, const char* category = "",
                        int online = 1, const char* alt = "") {
  ZelkDeviceRecord r{};
  std::strncpy(r.id, id, sizeof r.id - 1);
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

class DeviceTreeCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    std::filesystem::create_directories(env_.res() + "/lang");
    std::filesystem::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/lang/1033.lng",
                               env_.res() + "/lang/1033.lng",
                               std::filesystem::copy_options::overwrite_existing);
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
    cloud.devices = [this] { return &devices_; };
    SetDeviceTreeCloud(cloud);
  }
  void TearDown() override {
    SetDeviceTreeCloud({});
    Zelk_Stream_Exit();
    if (fake_) zelkfake_stop(fake_);
  }

  ClientEnv env_;
  DbFiles files_{env_};
  CDBMan db_;
  ZelkFake* fake_ = nullptr;
  std::map<std::string, ZelkDeviceRecord> devices_;
};

TEST_F(DeviceTreeCloudTest, CamerasAndNvrsWithTheirNamedChannelsUnderTheCloudGroup) {
  ASSERT_EQ(DbFiles::Exec(files_.path(),
                          "INSERT INTO GroupTable(groupId,parentGroupId,groupName) VALUES(1,0,'Hall')"),
            "");
  devices_["dn-gate"] = Record("CAM-GATE", "dn-gate", "大门");
  devices_["dn-alt"] = Record("CAM-ALT", "dn-alt", "", "", 0, "Alternative");
  devices_["dn-nvr"] = Record("NVR-1", "dn-nvr", "Recorder", "GATEWAY");
  // Two sub-devices named in the description (one in other letter case),
  // one named by no channel.
  const ZelkDeviceRecord subs[] = {Record("SUB-A", "ch-a", ""), Record("SUB-B", "CH-B", ""),
                                   Record("SUB-X", "ch-x", "")};
  for (const ZelkDeviceRecord& s : subs) zelkfake_add_device(fake_, "NVR-1", &s);
  zelkfake_set_thing_reply(fake_, "NVR-1", "ChannelInfo",
                           R"({"Channels":[{"ChannelNumber":1,"DeviceName":"ch-b"},)"
                           R"({"ChannelNumber":2,"DeviceName":"ch-a"},{"ChannelNumber":3,"Alias":"x"}]})");

  auto page = std::make_unique<QWidget>();
  auto* tree = new DeviceTreeCtrl(page.get());
  tree->SetLive(false);
  tree->SetDatabase(&db_);
  ASSERT_EQ(tree->LoadTree(), 0);
  ASSERT_EQ(tree->LoadCloudDevices(), 0);

  std::vector<std::string> shape;
  Dump(tree->GetRootItem(), 0, shape);
  EXPECT_EQ(shape,
            (std::vector<std::string>{"Device List", "  Hall", "  P2PRemote", "    Alternative", "    大门",
                                      "    Recorder", "      Channel 1", "      Channel 2"}));
  EXPECT_EQ(tree->currentItem(), tree->GetRootItem());

  QTreeWidgetItem* group = tree->GetRootItem()->child(1);
  EXPECT_GE(tree->ItemId(group), kFirstTemporaryId);
  QTreeWidgetItem* nvr = group->child(2);
  EXPECT_EQ(DeviceTreeCtrl::ItemKind(nvr), kTreeItemCloudNvr);
  ASSERT_NE(tree->GetNvrRow(nvr), nullptr);
  EXPECT_EQ(tree->GetNvrRow(nvr)->deviceType, "p2p_nvr");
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
    EXPECT_EQ(cam->row.deviceUser, "account");
    EXPECT_EQ(cam->row.subDeviceCount, w.channel);
    EXPECT_GE(cam->mDeviceId, kFirstTemporaryId);
  }
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM DeviceTable"), "0");
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM GroupTable"), "1");

  // The delete command with the database leaves the cloud items alone.
  tree->SelectCaret(tree->GetRootItem());
  tree->DeleteSelected(true);
  EXPECT_EQ(tree->GetRootItem()->childCount(), 1);
  EXPECT_EQ(group->childCount(), 3);
  delete tree;
}

TEST_F(DeviceTreeCloudTest, AnNvrWhoseChannelsCannotBeReadStandsAlone) {
  devices_["dn-nvr"] = Record("NVR-2", "dn-nvr", "Recorder", "GATEWAY");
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
