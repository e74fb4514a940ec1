// A camera row for GStreamer's RTSP server, shown in a pane of the live tree
// with a schedule for the whole week: the camera core's device writes the
// schedule file, its RecordTable row goes in on the start and gets its final
// stop when the pane closes, and ffprobe reads the file.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "AppConfig.h"
#include "DBMan.h"
#include "DeviceTreeCtrl.h"
#include "RecordRowKeeper.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/drawcounts.h"
#include "platform/profile.h"
#include "support/gst_server.h"
#include "support/media_probe.h"
#include "support/tree_fakes.h"

namespace {

TEST(DeviceTreeRecordGst, AScheduleFileIsWrittenAndItsRowClosed) {
  EnsureQtApp();
  SetLiveHost(LiveHost{{}, {}, {}, {}});
  ClientEnv env;
  DbFiles files(env);
  ASSERT_TRUE(files.MakeDatabase());
  CDBMan db;
  ASSERT_EQ(db.Open(files.path()), 0);
  uint8_t week[kRecordTimeMaskSize];
  std::memset(week, 0xFF, sizeof week);
  ASSERT_TRUE(platform::Profile(env.ini()).WriteBinary("ipcam_1", "RecordTimeMask_schedule", week, sizeof week));
  GstServer server({"--path", "stream1", "--width", "320", "--height", "240"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";

  AppConfig config;
  config.DiskReservedSpace = 0;  // whatever the test machine has left
  RecordRowKeeper keeper(&db);  // the console's; outlives the tree
  auto page = std::make_unique<QWidget>();
  page->resize(800, 600);
  auto* tree = new DeviceTreeCtrl(page.get());
  tree->mAutoSyncDeviceTime = false;
  tree->SetRecordRows(&keeper);
  tree->SetDatabase(&db);
  tree->SetAppConfig(&config);
  auto* grid = new VideoWndFrame(page.get());
  grid->SetVideoWndCount(4);
  ASSERT_TRUE(grid->Create());
  grid->SetWindowMode(1);
  page->show();
  tree->SetVideoWndFrame(grid);
  tree->LoadTree();

  DeviceRow row;
  row.deviceId = 1;
  row.deviceType = "ipcam";
  row.deviceAddress = "127.0.0.1";
  row.devicePort = server.port();
  row.deviceUser = "user";
  row.devicePassword = "secret";
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree->AddCamera(row, tree->GetRootItem()));
  ASSERT_EQ(tree->OpenVideo(cam, true, true), 0);
  VideoWnd* pane = cam->GetVideoWnd();
  ASSERT_TRUE(PumpUntil([&] { return !pane->GetPicture().isNull(); }, 20000)) << "no picture reached the pane";

  ASSERT_TRUE(PumpUntil([&] { return tree->OpenRecordCount() == 1; }, 10000)) << "the recording did not start";
  const std::string path = cam->GetRecordFile();
  ASSERT_EQ(path.rfind(env.drive('D') + "/Record/", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 13), "_schedule.mp4");
  ASSERT_TRUE(keeper.Flush(10000));
  const std::string provisional =
      DbFiles::Scalar(files.path(), "SELECT stopDate*1000000+stopTime FROM RecordTable");
  // A few seconds of video: fifty pictures drawn after the recording began.
  platform::DrawCountSlot drawn;
  pane->CountDrawnPictures(&drawn);
  ASSERT_TRUE(PumpUntil([&] { return drawn.drawn.load() >= 50; }, 30000)) << "the pictures stopped";
  pane->CountDrawnPictures(nullptr);

  tree->CloseVideo(cam);  // stops the recording
  ASSERT_TRUE(PumpUntil([&] { return tree->OpenRecordCount() == 0; }, 10000)) << "no stop event";
  ASSERT_TRUE(keeper.Flush(10000));
  EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT filePath FROM RecordTable"), path);
  EXPECT_NE(DbFiles::Scalar(files.path(), "SELECT stopDate*1000000+stopTime FROM RecordTable"), provisional)
      << "the final stop replaced the provisional one";
  const auto streams = media_probe::ProbeStreams(path);
  ASSERT_FALSE(streams.empty()) << "ffprobe refused " << path;
  EXPECT_EQ(streams[0].codec, "h264");
  EXPECT_GT(streams[0].packets, 10);

  delete tree;
  page.reset();
  ResetLiveHost();
}

}  // namespace
