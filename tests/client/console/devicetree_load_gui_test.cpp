// The device tree loaded from a real database file: parents before children,
// rows with missing parents or unknown types skipped, cloud rows left to the
// cloud list, and camera items that make their devices only in a live tree.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

#include "DBMan.h"
#include "DeviceTreeCtrl.h"
#include "RecordRowKeeper.h"
#include "TreeItemData_IPCam.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "support/tree_fakes.h"

namespace {

// The tree's shape: one line per item, indented by depth, "label".
void Dump(QTreeWidgetItem* item, int depth, std::vector<std::string>& out) {
  // Goes depth first and writes a parent before its children, two spaces for each level. Comparing
  // the lines therefore checks order, parent and depth at once.
  out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString());
  for (int i = 0; i < item->childCount(); ++i) Dump(item->child(i), depth + 1, out);
}

// Each test gets a database file of its own and a maker that counts the devices made. The count
// tells how many cameras went live, at two devices for a camera whose streams are known.
class DeviceTreeLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // Drops hooks that an earlier test may have left, which could refer to that test's local
    // variables.
    ResetLiveHost();
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
    TreeItemData_IPCam::SetDeviceMaker([this](bool main) {
      ++made_;
      return new RecordingDevice(main);
    });
  }
  // The maker counts into this fixture, so it must not outlive it.
  void TearDown() override { TreeItemData_IPCam::SetDeviceMaker({}); }

  // Writes straight to the database, past the tree, so the rows are there before LoadTree reads
  // them. The new id is filled into the row by the database and kept under the device's name. A
  // failed assertion leaves only this helper, not the test that called it.
  void AddDevice(int group, const char* name, const char* type, int port = 554, int channel = 0) {
    DeviceRow r;
    r.groupId = group;
    r.deviceName = name;
    r.deviceType = type;
    r.deviceAddress = "10.0.0.1";
    r.devicePort = port;
    r.subDeviceCount = channel;
    r.deviceUser = "admin";
    r.devicePassword = "pw";
    ASSERT_EQ(db_.AddDevice(r), 0);
    ids_[name] = r.deviceId;
  }

  ClientEnv env_;
  // Built from env_, so it has to be declared after it.
  DbFiles files_{env_};
  CDBMan db_;
  int made_ = 0;
  std::map<std::string, int> ids_;
};

TEST_F(DeviceTreeLoadTest, GroupsThenDevicesInTableOrderSkippingOrphansAndCloudRows) {
  // Group 3 names a parent that doesn't exist and is skipped, and group 4 goes with it. Group 5
  // names group 6, which comes later in the table, and is skipped too: a parent has to be placed
  // before its child is read.
  ASSERT_EQ(DbFiles::Exec(files_.path(),
                          "INSERT INTO GroupTable(groupId,parentGroupId,groupName) VALUES"
                          "(1,0,'Floor'),(2,1,'Hall'),(3,99,'Orphan'),(4,3,'UnderOrphan'),(5,6,'BeforeParent'),"
                          "(6,0,'Late')"),
            "");
  // The rows mix the cases of the type names on purpose. Both cloud types are left out, as are the
  // device in the missing group 99 and the unknown type.
  AddDevice(2, "hallcam", "ipcam", 8554);
  AddDevice(1, "recorder", "NVR", 80);
  AddDevice(0, "cloudcam", "P2P_IPC");
  AddDevice(0, "cloudnvr", "p2p_nvr");
  AddDevice(99, "lost", "ipcam");
  AddDevice(0, "odd", "toaster");
  AddDevice(0, "onv", "onvif_ipc");
  // The channel's group is the recorder's device id: an NVR takes the place of a group for its
  // channels.
  AddDevice(ids_["recorder"], "ch1", "ipcam", 80, 1);

  auto page = std::make_unique<QWidget>();
  auto* tree = new DeviceTreeCtrl(page.get());
  tree->SetDatabase(&db_);
  ASSERT_EQ(tree->LoadTree(), 0);
  std::vector<std::string> shape;
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  Dump(tree->topLevelItem(0), 0, shape);
  // No pack here: the texts built in, the Chinese pack's.
  EXPECT_EQ(shape, (std::vector<std::string>{"设备列表", "  Floor", "    Hall", "      hallcam", "    recorder",
                                             "      ch1", "  Late", "  onv"}));
  EXPECT_TRUE(tree->GetRootItem()->isExpanded());
  EXPECT_EQ(tree->currentItem(), tree->GetRootItem());
  // Loading stored rows uses up no temporary id.
  EXPECT_EQ(tree->NextTemporaryId(), kFirstTemporaryId);
  // Three camera items, two devices each for the two whose streams are
  // known (the ONVIF camera's wait for it to name them); the unknown type left
  // its row alone.
  EXPECT_EQ(made_, 4);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM DeviceTable WHERE deviceType='toaster'"), "1");
  TreeItemData_IPCam* ch1 = DeviceTreeCtrl::CameraData(tree->FindItemByDeviceId(ids_["ch1"]));
  ASSERT_NE(ch1, nullptr);
  // Channel 1 of the row, on port 80, becomes channel=0 in the URL, which counts from 0.
  EXPECT_EQ(ch1->GetStreamUrl(true), "media=0/channel=0&level=0");
  EXPECT_EQ(ch1->row.devicePassword, "pw");
  // The kind is part of the search because groups and recorders get their ids from different
  // tables, so the same number can occur in both.
  EXPECT_EQ(DeviceTreeCtrl::ItemKind(tree->FindGroupItem(ids_["recorder"], nullptr, kTreeItemNvr)), kTreeItemNvr);
  delete tree;
}

TEST_F(DeviceTreeLoadTest, TheAddDeviceDialogsTreeLoadsWithoutDevicesAndAClosedDatabaseGivesTheRootOnly) {
  AddDevice(0, "cam", "ipcam");
  auto page = std::make_unique<QWidget>();
  auto* dialogTree = new DeviceTreeCtrl(page.get());
  // Set before LoadTree, which would otherwise make the devices while it adds the cameras.
  dialogTree->SetLive(false);
  dialogTree->SetDatabase(&db_);
  dialogTree->LoadTree();
  EXPECT_EQ(made_, 0);
  EXPECT_NE(dialogTree->FindItemByDeviceId(ids_["cam"]), nullptr);

  // The second tree gets a database that is closed already. LoadTree still returns 0 and builds
  // the root, so a caller can't tell this case from an empty database by the result.
  db_.Close();
  auto* empty = new DeviceTreeCtrl(page.get());
  empty->SetDatabase(&db_);
  EXPECT_EQ(empty->LoadTree(), 0);
  EXPECT_EQ(empty->topLevelItemCount(), 1);
  EXPECT_EQ(empty->GetRootItem()->childCount(), 0);
  delete dialogTree;
  delete empty;
}

}  // namespace

namespace {

TEST_F(DeviceTreeLoadTest, WritesGoToTheDatabaseExceptForTemporaryIds) {
  auto page = std::make_unique<QWidget>();
  auto* tree = new DeviceTreeCtrl(page.get());
  tree->SetDatabase(&db_);
  tree->LoadTree();
  QTreeWidgetItem* root = tree->GetRootItem();

  // Groups: stored under the root, refused for a same-named sibling in any case.
  EXPECT_EQ(tree->AddGroup("Yard", true), 0);
  EXPECT_EQ(tree->AddGroup("YARD", true), -1);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM GroupTable WHERE groupName='Yard'"), "1");
  // Not stored under the root: a temporary id, and nothing stored below it.
  EXPECT_EQ(tree->AddGroup("P2PRemote", false), 0);
  // Yard is child 0, so the group added second is child 1.
  QTreeWidgetItem* cloud = root->child(1);
  ASSERT_EQ(cloud->text(0), "P2PRemote");
  EXPECT_EQ(tree->NextTemporaryId(), kFirstTemporaryId + 1);
  tree->setCurrentItem(cloud);
  EXPECT_EQ(tree->AddGroup("Inside", false), -1);  // no group inside the cloud group
  // The first argument asks for the device to be stored. Below a group that is itself not stored
  // this is refused, while the same device without storing is accepted and gets live devices.
  EXPECT_EQ(tree->AddDevice(true, "ipcam", "10.0.0.9", 554, "u", "p", "c", false, 0, false), -1);
  EXPECT_EQ(tree->AddDevice(false, "ipcam", "10.0.0.9", 554, "u", "p", "c", false, 0, false), 0);
  EXPECT_EQ(tree->RenameGroup(cloud, "Other"), -1);
  // Neither the refused device nor the accepted one may have left a row behind.
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM DeviceTable"), "0");

  // A stored camera in the stored group, renamed group, edited camera.
  QTreeWidgetItem* yard = root->child(0);
  tree->setCurrentItem(yard);
  EXPECT_EQ(tree->AddDevice(true, "ipcam", "10.0.0.5", 8554, "u", "p", "gate", false, 0, true), 0);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT deviceName FROM DeviceTable"), "gate");
  EXPECT_EQ(made_, 4);  // the cloud group's camera and this one
  EXPECT_EQ(tree->RenameGroup(yard, "Garden"), 0);
  // The query needs no condition, because this is the only group that was ever stored; the cloud
  // group stayed out of the table.
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT groupName FROM GroupTable"), "Garden");
  EXPECT_EQ(yard->text(0), "Garden");

  QTreeWidgetItem* gate = yard->child(0);
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(gate);
  ASSERT_NE(cam, nullptr);
  // The edit is made on a copy, so the item's own row changes only through UpdateDevice.
  DeviceRow edited = cam->row;
  edited.deviceName = "front gate";
  edited.devicePort = 9554;
  tree->setCurrentItem(gate);
  EXPECT_EQ(tree->UpdateDevice(edited), 0);
  // Four devices before and two new ones for the edited camera. The item's data object stays the
  // same, so cam is still valid below, but its earlier devices are not.
  EXPECT_EQ(made_, 6);  // devices re-created
  EXPECT_EQ(cam->mRtspPort, 9554);
  EXPECT_EQ(gate->text(0), "front gate");
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT devicePort FROM DeviceTable"), "9554");
  // A temporary id has no row in the database to update, so the edit is refused.
  edited.deviceId = kFirstTemporaryId;
  EXPECT_EQ(tree->UpdateDevice(edited), -1);
  delete tree;
}

}  // namespace

namespace {

TEST_F(DeviceTreeLoadTest, RecordingEventsCloseTheirRowsAndSnapshotsShowANotice) {
  std::vector<std::string> alerts;
  // The first hook shows a notice to the user; here the texts are collected instead.
  SetLiveHost(LiveHost{[&](const std::string& t) { alerts.push_back(t); }, {}, {}, {}});
  // The console's keeper of the rows, which the tree feeds.
  RecordRowKeeper rows(&db_);
  auto page = std::make_unique<QWidget>();
  auto* tree = new DeviceTreeCtrl(page.get());
  tree->mAutoSyncDeviceTime = false;
  // The tree only borrows the keeper, so the keeper is declared before the tree and the tree is
  // deleted first.
  tree->SetRecordRows(&rows);
  tree->SetDatabase(&db_);
  tree->LoadTree();
  DeviceRow row;
  row.deviceId = 1;
  row.deviceType = "ipcam";
  row.deviceAddress = "10.0.0.1";
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree->AddCamera(row, tree->GetRootItem()));
  // Can be kept for the whole test, since nothing here re-creates the camera's devices.
  auto* dev = static_cast<RecordingDevice*>(cam->mMainDevice);

  RecordRow rec;
  rec.channel = 0;
  rec.recordType = "manual";
  rec.filePath = "/rec/a.mp4";
  // Start and stop share a fixed time in the past, so any refresh to the current time shows as a
  // changed stop.
  rec.start = rec.stop = 1'700'000'000;
  tree->AddRecordRow("/rec/a.mp4", rec);
  // RecordTable is read only after a successful flush, because a row handed to the keeper need not
  // be in the file yet.
  ASSERT_TRUE(rows.Flush(10000));
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM RecordTable"), "1");
  // Moves the date up six decimal places and adds the time, so a change in either one changes a
  // single value.
  const std::string stopBefore = DbFiles::Scalar(files_.path(), "SELECT stopDate*1000000+stopTime FROM RecordTable");

  // The refresh moves the stop of the open row, the stop for another path closes nothing, and of
  // the two snapshots only the one with error=0 gives a notice.
  dev->Fire({"event=EVT_RefreshRecordTime\r\nerror=0\r\nfilePath=/rec/a.mp4\r\n",
             "event=EVT_StopRecord\r\nerror=0\r\nfilePath=/rec/other.mp4\r\n",  // no open row: nothing
             "event=EVT_SnapAck\r\nerror=0\r\nfilePath=/snap/s.jpg\r\n",
             "event=EVT_SnapAck\r\nerror=1\r\nfilePath=/snap/t.jpg\r\n"});
  ASSERT_TRUE(PumpUntil([&] { return alerts.size() == 1; }, 5000));
  // The awaited notice comes from the third event; this leaves time for the fourth to arrive
  // before the checks.
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(tree->OpenRecordCount(), 1u);
  ASSERT_TRUE(rows.Flush(10000));
  EXPECT_NE(DbFiles::Scalar(files_.path(), "SELECT stopDate*1000000+stopTime FROM RecordTable"), stopBefore);
  EXPECT_EQ(alerts[0], "拍照成功，文件保存在\r\n/snap/s.jpg");

  // Now the path is that of the open row, so the row is closed. The count of 1 below shows that it
  // was updated in place and not written a second time.
  dev->Fire({"event=EVT_StopRecord\r\nerror=0\r\nfilePath=/rec/a.mp4\r\n"});
  ASSERT_TRUE(PumpUntil([&] { return tree->OpenRecordCount() == 0; }, 5000));
  ASSERT_TRUE(rows.Flush(10000));
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM RecordTable"), "1");
  // The device's thread has to be finished before the tree, and the camera with it, is deleted.
  dev->Join();
  delete tree;
  ResetLiveHost();
}

}  // namespace

namespace {

TEST_F(DeviceTreeLoadTest, AMotionAlarmWritesAnAlarmLogRow) {
  auto page = std::make_unique<QWidget>();
  auto* tree = new DeviceTreeCtrl(page.get());
  tree->SetDatabase(&db_);
  tree->LoadTree();
  DeviceRow row;
  row.deviceId = 3;
  row.deviceType = "ipcam";
  row.deviceAddress = "10.0.0.3";
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree->AddCamera(row, tree->GetRootItem()));
  cam->OnDeviceEvent(cam->mMainDevice, "event=EVT_QivAlarm\r\nmsg=TYPE=MOTIONDETECT;DATE=D\r\n");
  // Joining with || gives NULL if any part is NULL, so the match also shows that the user is
  // stored as an empty text.
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT type || '|' || user || '|' || log FROM LogTable WHERE type='ALARM'"),
            "ALARM||10.0.0.3 报警");
  delete tree;
}

}  // namespace

namespace {

// Cameras on one address are told apart by their ports, in the tree's
// labels and the alarm rows, wherever their names only repeat the address;
// a camera alone at its address keeps its plain address, and a name of its
// own stays.
TEST_F(DeviceTreeLoadTest, CamerasSharingAnAddressAreNamedByItsPort) {
  auto page = std::make_unique<QWidget>();
  auto* tree = new DeviceTreeCtrl(page.get());
  tree->SetDatabase(&db_);
  tree->LoadTree();
  // The first two repeat the address as their name and get the port added. The third keeps the
  // label Gate, yet its alarm still names address and port. The fourth shares port 8001 but not
  // the address, so it stays plain.
  const struct {
    int id;
    const char* address;
    int port;
    const char* name;
    const char* label;
    const char* alarm;
  } cams[] = {
      {11, "10.0.0.5", 8001, "10.0.0.5", "10.0.0.5:8001", "10.0.0.5:8001 报警"},
      {12, "10.0.0.5", 8002, "10.0.0.5", "10.0.0.5:8002", "10.0.0.5:8002 报警"},
      {13, "10.0.0.5", 8003, "Gate", "Gate", "10.0.0.5:8003 报警"},
      {14, "10.0.0.6", 8001, "10.0.0.6", "10.0.0.6", "10.0.0.6 报警"},
  };
  std::vector<TreeItemData_IPCam*> data;
  for (const auto& c : cams) {
    DeviceRow row;
    row.deviceId = c.id;
    row.deviceType = "ipcam";
    row.deviceAddress = c.address;
    row.devicePort = c.port;
    row.deviceName = c.name;
    data.push_back(DeviceTreeCtrl::CameraData(tree->AddCamera(row, tree->GetRootItem())));
  }
  // The labels are read only after all cameras are added. The first one was alone at its address
  // when it came, so its label has to change when the second arrives.
  for (size_t i = 0; i < data.size(); ++i) {
    SCOPED_TRACE(cams[i].id);
    ASSERT_NE(data[i], nullptr);
    EXPECT_EQ(data[i]->GetName(), cams[i].label);
    data[i]->OnDeviceEvent(data[i]->mMainDevice, "event=EVT_QivAlarm\r\nmsg=TYPE=MOTIONDETECT;DATE=D\r\n");
    // The newest row belongs to the alarm just raised. Four alarms in quick succession each write
    // a row, because the three-second limit is kept by each camera for itself.
    EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT log FROM LogTable WHERE type='ALARM' ORDER BY rowid DESC LIMIT 1"),
              cams[i].alarm);
  }
  delete tree;
}

}  // namespace
