// A camera row for GStreamer's RTSP server on loopback, opened by the live
// device tree with the camera core's devices: pictures of the server's colour
// bars reach the pane's sink.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

#include "DeviceTreeCtrl.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "support/gst_server.h"
#include "support/tree_fakes.h"

namespace {

TEST(DeviceTreeLiveGst, AnIpcamRowShowsTheServersPicturesInItsPane) {
  EnsureQtApp();
  SetLiveHost(LiveHost{{}, {}, {}, {}});
  // The server serves the main stream's path; the sub stream's fails to
  // connect and must not disturb the shown one.
  GstServer server({"--path", "stream1", "--width", "320", "--height", "240"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";

  auto page = std::make_unique<QWidget>();
  page->resize(800, 600);
  auto* tree = new DeviceTreeCtrl(page.get());
  tree->mAutoSyncDeviceTime = false;
  auto* grid = new VideoWndFrame(page.get());
  grid->SetVideoWndCount(4);
  ASSERT_TRUE(grid->Create());
  grid->SetWindowMode(1);
  grid->resize(640, 480);
  page->show();
  tree->SetVideoWndFrame(grid);

  DeviceRow row;
  row.deviceId = 1;
  row.deviceType = "ipcam";
  row.deviceAddress = "127.0.0.1";
  row.devicePort = server.port();
  row.deviceUser = "user";
  row.devicePassword = "secret";
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree->AddCamera(row));
  ASSERT_NE(cam->mMainDevice, nullptr);
  ASSERT_NE(cam->mSubDevice, nullptr);
  ASSERT_EQ(tree->OpenVideo(cam, true, true), 0);
  VideoWnd* pane = cam->GetVideoWnd();
  ASSERT_EQ(pane, grid->GetVideoWndAt(0));

  ASSERT_TRUE(PumpUntil([&] { return !pane->GetPicture().isNull(); }, 20000)) << "no picture reached the pane";
  const QImage first = pane->GetPicture();
  EXPECT_GT(first.width(), 0);
  // The test pattern's colour bars: white-grey, then yellow, then cyan.
  const int w = first.width(), h = first.height();
  const QColor grey = first.pixelColor(w / 14, h / 3), yellow = first.pixelColor(3 * w / 14, h / 3),
               cyan = first.pixelColor(5 * w / 14, h / 3);
  EXPECT_GT(grey.blue(), 120) << grey.name().toStdString();
  EXPECT_GT(yellow.red(), 120) << yellow.name().toStdString();
  EXPECT_LT(yellow.blue(), 80) << yellow.name().toStdString();
  EXPECT_LT(cyan.red(), 80) << cyan.name().toStdString();
  EXPECT_GT(cyan.blue(), 120) << cyan.name().toStdString();
  EXPECT_EQ(pane->GetDrawVideo(), cam);

  tree->CloseVideo(cam);
  EXPECT_EQ(pane->GetValue(0), -1);
  delete tree;
  page.reset();
  ResetLiveHost();
}

}  // namespace
