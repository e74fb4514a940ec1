// The console page end to end: a real database file with an ipcam row for
// GStreamer's RTSP server on loopback, the page built on it, a double-click
// on the camera in the tree, and the server's colour bars in pane 0. Taking
// the page down closes the live devices.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ConsolePage.h"
#include "DBMan.h"
#include "DeviceTreeCtrl.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "client/support/client_env.h"
#include "client/support/console_with_camera.h"
#include "client/support/db_fixture.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"
#include "support/gst_server.h"
#include "support/tree_fakes.h"

namespace {

// The built pictures, where the page looks for them in the test's world.
void CopyBuiltPictures(const ClientEnv& env) {
  const char* bin = std::getenv("VYR_BINARY_DIR");
  namespace fs = std::filesystem;
  const fs::path from = fs::path(bin ? bin : ".") / "share/vyr/red";
  fs::create_directories(env.res() + "/red");
  std::error_code ec;
  fs::copy(from, env.res() + "/red", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
}

// The test pattern's first three bars: white-grey, yellow, cyan.
::testing::AssertionResult ShowsColourBars(const QImage& shot) {
  if (shot.isNull() || shot.width() < 14) return ::testing::AssertionFailure() << "no picture";
  const int w = shot.width(), h = shot.height();
  const QColor grey = shot.pixelColor(w / 14, h / 3), yellow = shot.pixelColor(3 * w / 14, h / 3),
               cyan = shot.pixelColor(5 * w / 14, h / 3);
  if (grey.blue() > 120 && grey.red() > 120 && yellow.red() > 120 && yellow.blue() < 80 && cyan.red() < 80 &&
      cyan.blue() > 120)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << grey.name().toStdString() << " " << yellow.name().toStdString() << " "
                                       << cyan.name().toStdString();
}

TEST(ConsolePageLiveGst, DoubleClickOnAStoredCameraShowsItsPicturesInPaneZero) {
  EnsureQtApp();
  platform::qt::InstallMessagePump();
  ResetLiveHost();
  ClientEnv env;
  CopyBuiltPictures(env);
  DbFiles files(env);
  ASSERT_TRUE(files.MakeDatabase());
  // The full grid shows sub streams: the server serves that path.
  GstServer server({"--path", "stream2", "--width", "320", "--height", "240"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  vyrtest::ConsoleWithCamera console;
  ASSERT_NO_FATAL_FAILURE(console.Open(files, server.port(), "user", "secret"));
  std::unique_ptr<ConsolePage>& page = console.page;
  CDBMan& db = console.db;

  DeviceTreeCtrl* tree = page->GetDeviceTree();
  ASSERT_EQ(tree->GetRootItem()->childCount(), 1);
  QTreeWidgetItem* item = tree->GetRootItem()->child(0);
  EXPECT_EQ(item->text(0), "gate");
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(item);
  ASSERT_NE(cam, nullptr);
  ASSERT_NE(cam->mSubDevice, nullptr);

  tree->setCurrentItem(item);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
  VideoWnd* pane = page->GetVideoWndFrame()->GetVideoWndAt(0);
  ASSERT_EQ(cam->GetVideoWnd(), pane);
  EXPECT_EQ(pane->GetValue(0), cam->mDeviceId);
  EXPECT_TRUE(PumpUntil([&] { return ShowsColourBars(pane->grab().toImage()); }, 20000))
      << ShowsColourBars(pane->grab().toImage());

  // Shutdown takes the shown camera down; the page goes afterwards.
  EXPECT_TRUE(page->PreClose());
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  EXPECT_EQ(pane->GetDrawVideo(), nullptr);
  page.reset();
  db.Close();
}

}  // namespace
