// Recording through a live tree: a camera added to it loads its week masks,
// its tick starts the scheduled file in its pane, and the file's RecordTable
// row goes in when the device reports the start and gets its stop at the end;
// a file the device reports stopped with an error (it got no picture) loses
// its row.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <sqlite3.h>
#include <memory>

#include "AppConfig.h"
#include "DBMan.h"
#include "DeviceTreeCtrl.h"
#include "RecordRowKeeper.h"
#include "TreeItemData_IPCam.h"
#include "VideoWndFrame.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/drives.h"
#include "platform/profile.h"
#include "support/tree_fakes.h"

namespace {

class StartingDevice : public RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  int StartRecord(CStringEx path) override {
    recording = true;
    last = path.c_str();
    return 0;
  }
  std::string last;
};

bool PlentyOfSpace(char, const std::string&, uint64_t* a, uint64_t* t, uint64_t* f) {
  *a = *f = 100000ull << 20;
  *t = 200000ull << 20;
  return true;
}

// A device tree on its own page, over a real database, with a 16-pane grid.
class DeviceTreeRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    ASSERT_TRUE(files.MakeDatabase());
    ASSERT_EQ(db.Open(files.path()), 0);
    ResetLiveHost();
    platform::SetDriveSpaceSource(PlentyOfSpace);
    page = std::make_unique<QWidget>();
    tree = new DeviceTreeCtrl(page.get());
    tree->mAutoSyncDeviceTime = false;
    keeper = std::make_unique<RecordRowKeeper>(&db);
    tree->SetRecordRows(keeper.get());
    tree->SetDatabase(&db);
    grid = new VideoWndFrame(page.get());
    grid->SetVideoWndCount(16);
    ASSERT_TRUE(grid->Create());
    tree->SetVideoWndFrame(grid);
  }
  void TearDown() override {
    delete tree;
    page.reset();
    keeper.reset();
    TreeItemData_IPCam::SetDeviceMaker({});
    platform::SetDriveSpaceSource(nullptr);
    ResetLiveHost();
  }
  ClientEnv env;
  DbFiles files{env};
  CDBMan db;
  AppConfig config;  // the tree's, once a test gives it
  std::unique_ptr<RecordRowKeeper> keeper;  // the console's; outlives the tree
  std::unique_ptr<QWidget> page;
  DeviceTreeCtrl* tree = nullptr;  // the page's; deleted first
  VideoWndFrame* grid = nullptr;
};

TEST_F(DeviceTreeRecord, ScheduledFileAndItsRow) {
  TreeItemData_IPCam::SetDeviceMaker([](bool main) { return new StartingDevice(main); });
  uint8_t week[kRecordTimeMaskSize];
  std::memset(week, 0xFF, sizeof week);
  ASSERT_TRUE(platform::Profile(env.ini()).WriteBinary("ipcam_7", "RecordTimeMask_schedule", week, sizeof week));

  ASSERT_EQ(config.disk, "D");
  grid->SetWindowMode(4);
  tree->LoadTree();
  DeviceRow row;
  row.deviceId = 7;
  row.deviceType = "ipcam";
  row.deviceAddress = "10.0.0.7";
  row.devicePort = 554;
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree->AddCamera(row, tree->GetRootItem()));
  EXPECT_TRUE(cam->IsInRecordTime(kRecordSchedule));
  auto* dev = static_cast<StartingDevice*>(cam->mMainDevice);

  cam->Tick();
  EXPECT_TRUE(dev->last.empty()) << "no settings yet";
  tree->SetAppConfig(&config);
  cam->Tick();
  EXPECT_TRUE(dev->last.empty()) << "not shown";
  ASSERT_EQ(tree->OpenVideo(cam, true, true), 0);
  cam->Tick();
  ASSERT_EQ(dev->last.rfind(env.drive('D') + "/Record/", 0), 0u) << dev->last;
  EXPECT_NE(dev->last.find("/Q01/Q01_"), std::string::npos);
  EXPECT_EQ(dev->last.substr(dev->last.size() - 13), "_schedule.mp4");
  EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT count(*) FROM RecordTable"), "0");

  const std::string path = dev->last;
  dev->Fire({"event=EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=0\r\n"});
  ASSERT_TRUE(PumpUntil([&] { return tree->OpenRecordCount() == 1; }, 5000));
  ASSERT_TRUE(keeper->Flush(10000));
  EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT filePath || '|' || recordType || '|' || channel FROM RecordTable"),
            path + "|schedule|0");
  EXPECT_EQ(tree->OpenRecordPaths(), std::vector<std::string>{path});
  dev->Fire({"event=EVT_StopRecord\r\nfilePath=" + path + "\r\nerror=0\r\n"});
  ASSERT_TRUE(PumpUntil([&] { return tree->OpenRecordCount() == 0; }, 5000));
  ASSERT_TRUE(keeper->Flush(10000));
  EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT count(*) FROM RecordTable"), "1");

  // The next file gets no picture: the device removes it, says so at the
  // stop, and its row goes too.
  dev->recording = false;
  dev->last.clear();
  cam->Tick();
  ASSERT_FALSE(dev->last.empty());
  const std::string empty = dev->last;
  dev->Fire({"event=EVT_StartRecord\r\nfilePath=" + empty + "\r\nerror=0\r\n"});
  ASSERT_TRUE(PumpUntil([&] { return tree->OpenRecordCount() == 1; }, 5000));
  ASSERT_TRUE(keeper->Flush(10000));
  EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT count(*) FROM RecordTable"), "2");
  dev->Fire({"event=EVT_StopRecord\r\nfilePath=" + empty + "\r\nerror=-1\r\n"});
  ASSERT_TRUE(PumpUntil([&] { return tree->OpenRecordCount() == 0; }, 5000));
  ASSERT_TRUE(keeper->Flush(10000));
  EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT filePath FROM RecordTable"), path);
  dev->Join();
}

}  // namespace

namespace {

// Fires its start and stop on the calling thread, as the camera core does,
// with the times of the file's first and last picture.
class TimedDevice : public RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  static constexpr int64_t kFirstMs = 1'700'000'003'600;  // rounds up to ...004
  static constexpr int64_t kLastMs = 1'700'000'042'400;   // rounds down to ...042
  int StartRecord(CStringEx path) override {
    recording = true;
    last = path.c_str();
    Tell("event=EVT_StartRecord\r\nfilePath=" + last + "\r\nerror=0\r\nfirstPictureMs=" + std::to_string(kFirstMs) +
         "\r\nlastPictureMs=" + std::to_string(kFirstMs) + "\r\n");
    return 0;
  }
  int StopRecord() override {
    if (recording.exchange(false)) {
      Tell("event=EVT_StopRecord\r\nfilePath=" + last + "\r\nerror=0\r\nfirstPictureMs=" + std::to_string(kFirstMs) +
           "\r\nlastPictureMs=" + std::to_string(kLastMs) + "\r\n");
    }
    return 0;
  }
  void Tell(const std::string& text) {
    if (CameraDeviceCB* cb = GetCameraDeviceCB()) cb->OnDeviceEvent(this, text.c_str());
  }
  std::string last;
};

}  // namespace

// The devices' stop at the tree's end (the program's exit) still reaches the
// row, which then spans the file's first to its last picture.
TEST_F(DeviceTreeRecord, TheStopFiredAsTheTreeClosesEndsTheRowAtTheLastPicture) {
  TreeItemData_IPCam::SetDeviceMaker([](bool main) { return new TimedDevice(main); });
  tree->SetAppConfig(&config);
  tree->LoadTree();
  DeviceRow row;
  row.deviceId = 8;
  row.deviceType = "ipcam";
  row.deviceAddress = "10.0.0.8";
  row.devicePort = 554;
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree->AddCamera(row, tree->GetRootItem()));
  ASSERT_EQ(tree->OpenVideo(cam, true, true), 0);
  ASSERT_EQ(cam->StartRecord(kRecordManual), 0);
  ASSERT_EQ(tree->OpenRecordCount(), 1u);
  ASSERT_TRUE(keeper->Flush(10000));
  const std::string start = DbFiles::Scalar(files.path(), "SELECT startDate*1000000+startTime FROM RecordTable");
  EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT stopDate*1000000+stopTime FROM RecordTable"), start)
      << "no provisional end";

  delete tree;  // the program's exit
  tree = nullptr;
  ASSERT_TRUE(keeper->Flush(10000));
  RecordRows rows;
  {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.Connection(), "SELECT * FROM RecordTable", -1, &stmt, nullptr), SQLITE_OK);
    CDBMan::ReadRecordRows(stmt, rows);
    sqlite3_finalize(stmt);
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].start, 1'700'000'004);
  EXPECT_EQ(rows[0].stop, 1'700'000'042);
}

// The disk page's stop when the operator picks another folder or drive:
// every file ends, and the recordings go on by themselves on the new
// settings, the manual one included, each in a new file in the new folder.
TEST_F(DeviceTreeRecord, AStopForNewSettingsKeepsWhatEachCameraRecordsFor) {
  TreeItemData_IPCam::SetDeviceMaker([](bool main) { return new StartingDevice(main); });
  tree->SetAppConfig(&config);
  tree->LoadTree();
  DeviceRow row;
  row.deviceId = 9;
  row.deviceType = "ipcam";
  row.deviceAddress = "10.0.0.9";
  row.devicePort = 554;
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree->AddCamera(row, tree->GetRootItem()));
  ASSERT_EQ(tree->OpenVideo(cam, true, true), 0);
  ASSERT_EQ(cam->StartRecord(kRecordManual), 0);
  auto* dev = static_cast<StartingDevice*>(cam->mMainDevice);
  ASSERT_EQ(dev->last.rfind(env.drive('D') + "/Record/", 0), 0u) << dev->last;

  config.RecordFolderName = "Elsewhere";
  tree->StopAllRecording();
  EXPECT_FALSE(dev->recording);
  EXPECT_TRUE(cam->mManualRecording);
  dev->last.clear();
  cam->Tick();
  EXPECT_EQ(dev->last.rfind(env.drive('D') + "/Elsewhere/", 0), 0u) << "no new file: " << dev->last;
  EXPECT_NE(dev->last.find("_manual.mp4"), std::string::npos) << dev->last;
}
