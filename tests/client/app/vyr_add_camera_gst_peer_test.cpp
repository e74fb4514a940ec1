// The program in process on a fresh folder, a GStreamer RTSP server on
// loopback standing for the camera: the first start's offer leads to the
// add-device dialog, which finds the server through a search responder (the
// finder destinations point at loopback in vyr.ini) or takes it by hand; the
// camera is stored and shows its moving picture in a pane.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AddDeviceDlg.h"
#include "ConsolePage.h"
#include "DeviceTreeCtrl.h"
#include "EditDeviceDlg.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "app_env.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"
#include "client/support/pump_until.h"
#include "client/support/program_script.h"
#include "support/gst_server.h"
#include "support/udp_peer.h"

namespace {


// The camera's stream takes its time under load.
template <class Cond>
bool PumpUntil(Cond cond, int ms = 20000) {
  return clienttest::PumpUntil(cond, ms);
}

// A still test pattern changes under 2 % (codec noise, its own noise patch);
// the moving bars change far more.
constexpr double kMoved = 0.05;

class AddCameraProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    ASSERT_GT(server_.port(), 0) << "GStreamer RTSP server did not start";
    // Searches go to the responder only; answers come to a port of the
    // system's choice.
    app_.RememberLogin("[Finder]\nCameraGroup=127.0.0.1\nCameraBroadcast=127.0.0.1\nCameraPort=" +
                       std::to_string(camera_.port()) + "\nNvrGroup=127.0.0.1\nNvrPort=" +
                       std::to_string(camera_.port()) + "\nNvrReceivePort=0\nAnswerPort=0\n");
  }
  void TearDown() override { theApp.ExitInstance(); }

  // Starts the program and waits for the first start's check to be over.
  void Start() {
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_NE(theApp.mConsolePage, nullptr);
    ASSERT_TRUE(PumpUntil([] { return theApp.mConsolePage->FirstStartDone(); }, 60000));
    EXPECT_EQ(app_.boxes, std::vector<std::string>{LiveString(104)});
  }

  // The stored camera of the server: in the database and in the tree.
  TreeItemData_IPCam* StoredCamera() {
    std::vector<DeviceRow> rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(theApp.mDBMan.Connection(), "SELECT * FROM DeviceTable", -1, &stmt, nullptr),
              SQLITE_OK);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) CDBMan::ReadDeviceRow(stmt, rows.emplace_back());
    sqlite3_finalize(stmt);
    EXPECT_EQ(rows.size(), 1u);
    if (rows.size() != 1) return nullptr;
    EXPECT_EQ(rows[0].deviceType, "ipcam");
    EXPECT_EQ(rows[0].deviceAddress, "127.0.0.1");
    EXPECT_EQ(rows[0].devicePort, server_.port());
    DeviceTreeCtrl* tree = theApp.mConsolePage->GetDeviceTree();
    return DeviceTreeCtrl::CameraData(tree->FindItemByAddress("127.0.0.1", server_.port()));
  }

  // The pane shows the camera, and its picture keeps changing: grabs of the
  // pane, each a clear change from the one before, twice (the first grab
  // may still hold a picture from before).
  void ExpectMovingPicture(TreeItemData_IPCam* cam) {
    ASSERT_NE(cam, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return cam->GetVideoWnd() != nullptr; })) << "the camera is in no pane";
    VideoWnd* pane = cam->GetVideoWnd();
    ASSERT_TRUE(PumpUntil([&] { return !pane->GetPicture().isNull(); })) << "no picture reached the pane";
    QImage last = pane->grab().toImage();
    for (int change = 0; change < 2; ++change) {
      double share = 0;
      QImage next;
      ASSERT_TRUE(PumpUntil([&] {
        next = pane->grab().toImage();
        return (share = clienttest::ChangedShare(last, next)) > kMoved;
      })) << "the picture stands still: "
          << share;
      last = next;
    }
  }

  AppEnv app_;
  // The main and the sub stream of the camera.
  GstServer server_{
      {"--path", "stream1", "--path", "stream2", "--width", "320", "--height", "240", "--moving", "8"}};
  UdpPeer camera_;
};

TEST_F(AddCameraProgram, TheFirstStartFindsTheCameraAddsItAndPlaysIt) {
  camera_.AnswerEach("SEARCH *TRQ/1.0",
                     "SEARCH * HDS/1.0 200 OK\r\nDevice-Name:gst\r\nDevice-IP:127.0.0.1\r\n"
                     "Device-ID:GST-1\r\nDevice-RtspPort:" +
                         std::to_string(server_.port()) + "\r\n");
  app_.answer = QMessageBox::Yes;  // to the offer to add devices
  clienttest::ModalScript script;
  script.Then<AddDeviceDlg>(
      [](AddDeviceDlg& dlg) { return dlg.List()->topLevelItemCount() == 1; },
      [](AddDeviceDlg& dlg) { QTest::mouseClick(dlg.findChild<QPushButton*>("1024"), Qt::LeftButton); });
  Start();
  EXPECT_TRUE(script.Done()) << "the camera was never listed";
  EXPECT_GT(camera_.Answered(), 0);
  ExpectMovingPicture(StoredCamera());
}

TEST_F(AddCameraProgram, ACameraEnteredByHandOpensByADoubleClickInTheTree) {
  Start();  // the offer declined
  const int port = server_.port();
  clienttest::ModalScript script;
  script.Then<AddDeviceDlg>(
      [](AddDeviceDlg&) { return true; },
      [](AddDeviceDlg& dlg) { QTest::mouseClick(dlg.findChild<QPushButton*>("1022"), Qt::LeftButton); });
  script.Then<EditDeviceDlg>([](EditDeviceDlg&) { return true; },
                             [port](EditDeviceDlg& edit) {
                               edit.findChild<QLineEdit*>("1052")->setText("127.0.0.1");
                               edit.findChild<QLineEdit*>("1053")->setText(QString::number(port));
                               QTest::mouseClick(edit.findChild<QPushButton*>("1"), Qt::LeftButton);
                             });
  script.Then<AddDeviceDlg>(
      [](AddDeviceDlg& dlg) { return dlg.Changed(); },
      [](AddDeviceDlg& dlg) { QTest::mouseClick(dlg.findChild<QPushButton*>("3033"), Qt::LeftButton); });
  DeviceTreeCtrl* tree = theApp.mConsolePage->GetDeviceTree();
  tree->SelectCaret(tree->GetRootItem());
  tree->OnTreeCommand(tree_cmd::kAddDevice);
  EXPECT_TRUE(script.Done());
  TreeItemData_IPCam* cam = StoredCamera();
  ASSERT_NE(cam, nullptr);

  // Entered by hand it opens at once; a double-click closes it, the next
  // opens it again.
  QTreeWidgetItem* item = tree->FindItemByAddress("127.0.0.1", port);
  // As the mouse does it: press and release (the item becomes the caret),
  // then the double-click and its release.
  auto doubleClick = [&] {
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
  };
  ASSERT_TRUE(PumpUntil([&] { return cam->IsShownInPane(); }));
  doubleClick();
  EXPECT_FALSE(cam->IsShownInPane());
  doubleClick();
  ExpectMovingPicture(cam);
}

}  // namespace
