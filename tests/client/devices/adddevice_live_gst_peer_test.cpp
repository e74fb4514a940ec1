// The adding path end to end: GStreamer's RTSP server on loopback stands for
// a camera; a responder answers the dialog's camera search with the server's
// address and port (or the operator enters it by hand), the dialog adds it
// to the live main tree and the database, and the tree shows it in a pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <thread>

#include "AddDeviceDlg.h"
#include "DBMan.h"
#include "DeviceTreeCtrl.h"
#include "EditDeviceDlg.h"
#include "MsgBox.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/support/pump_until.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/netif.h"
#include "platform/qt/qtwinmsg.h"
#include "support/gst_server.h"
#include "support/udp_peer.h"

namespace {

namespace fs = std::filesystem;

using clienttest::PumpUntil;

// Fixture that puts a device tree and a grid of panes on one page, on top of a fresh database and
// with the outside world replaced by loopback. A test starts a server, puts the search port into
// options_, and lets the dialog add the camera through tree_ and db_. ExpectLive then looks the
// camera up in the same tree and waits for its picture, so the dialog's result is judged by what
// the tree and pane do with it.
class AddDeviceLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    fs::create_directories(env_.res() + "/lang");
    fs::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/lang/1033.lng",
                  env_.res() + "/lang/1033.lng", fs::copy_options::overwrite_existing);
    ResetLiveHost();
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
    // One loopback adapter replaces the machine's own list, so the tests don't depend on the
    // network of the host. The output vector is overwritten, whatever it held before.
    platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
      platform::Adapter lo;
      lo.up = true;
      lo.addresses.push_back({"127.0.0.1", "255.0.0.0"});
      *out = {lo};
      return 0;
    });
    // Boxes are recorded and answered with Ok instead of being shown, so none can block the run.
    // The hook captures this, so TearDown has to clear it before the fixture goes.
    SetMessageBoxHook([this](const QString& text, QMessageBox::StandardButtons) {
      boxes_.push_back(text.toStdString());
      return QMessageBox::Ok;
    });
    // The page is the Qt parent of the tree and the grid and deletes both; tree_ and grid_ are
    // plain pointers that dangle once page_ is reset.
    page_ = std::make_unique<QWidget>();
    page_->resize(800, 600);
    tree_ = new DeviceTreeCtrl(page_.get());
    tree_->mAutoSyncDeviceTime = false;
    tree_->SetDatabase(&db_);
    grid_ = new VideoWndFrame(page_.get());
    grid_->SetVideoWndCount(4);
    ASSERT_TRUE(grid_->Create());
    grid_->SetWindowMode(1);
    grid_->resize(640, 480);
    page_->show();
    tree_->SetVideoWndFrame(grid_);
    tree_->LoadTree();
    // Search traffic stays on this machine. The camera port is left to each test, because a
    // responder's port is known only once it exists.
    options_.finder.cameraGroup = "127.0.0.1";
    options_.finder.cameraBroadcast = "127.0.0.1";
    options_.finder.answerPort = 0;
    options_.iniPath = env_.ini();
  }
  void TearDown() override {
    // Items are closed while the tree and its panes still exist; the reset after it destroys both.
    tree_->CloseAllItems();
    page_.reset();
    SetMessageBoxHook({});
    platform::SetAdapterSource(nullptr);
    ResetLiveHost();
  }

  // Opens the stored camera of the server in a pane and waits for a picture.
  void ExpectLive(int port) {
    // Both tests use the same address, so the port is what ties the item to this test's server.
    QTreeWidgetItem* item = tree_->FindItemByAddress("127.0.0.1", port);
    ASSERT_NE(item, nullptr);
    TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(item);
    ASSERT_NE(cam, nullptr);
    // A camera entered by hand opens at once; a found one by a double-click.
    tree_->SelectCaret(item);
    if (!cam->GetVideoWnd()) tree_->OnNMDblclk();
    ASSERT_NE(cam->GetVideoWnd(), nullptr);
    VideoWnd* pane = cam->GetVideoWnd();
    // The picture comes some time after the pane is attached, so the pane is polled until it holds
    // one or the limit runs out.
    EXPECT_TRUE(PumpUntil([&] { return !pane->GetPicture().isNull(); }, 20000)) << "no picture reached the pane";
  }

  ClientEnv env_;
  // Built from env_, so it must stay declared after it: members are constructed in order of
  // declaration.
  DbFiles files_{env_};
  CDBMan db_;
  std::unique_ptr<QWidget> page_;
  DeviceTreeCtrl* tree_ = nullptr;
  VideoWndFrame* grid_ = nullptr;
  AddDeviceOptions options_;
  std::vector<std::string> boxes_;
};

TEST_F(AddDeviceLiveTest, AFoundCameraIsAddedAndPlays) {
  GstServer server({"--path", "stream1", "--width", "320", "--height", "240"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  UdpPeer camera;
  // The reply carries the port the server really got. If that were 40001, the row would have to
  // store "40001" and the tree would have to find the item under 40001.
  camera.AnswerEach("SEARCH *TRQ/1.0", "SEARCH * HDS/1.0 200 OK\r\nDevice-Name:gst\r\nDevice-IP:127.0.0.1\r\n"
                                       "Device-ID:GST-1\r\nDevice-RtspPort:" + std::to_string(server.port()) + "\r\n");
  options_.finder.cameraPort = camera.port();
  AddDeviceDlg dlg(page_.get(), tree_, &db_, true, options_);
  dlg.InitDialogContent();
  // Waits for exactly one row: none means the answer is still on its way, and a camera listed
  // twice would not pass.
  ASSERT_TRUE(PumpUntil([&] { return dlg.List()->topLevelItemCount() == 1; }, 5000));
  QTest::mouseClick(dlg.findChild<QPushButton*>("1024"), Qt::LeftButton);
  EXPECT_TRUE(dlg.PlayAfterAdd());
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT devicePort FROM DeviceTable WHERE deviceAddress='127.0.0.1'"),
            std::to_string(server.port()));
  EXPECT_TRUE(boxes_.empty());
  ExpectLive(server.port());
}

TEST_F(AddDeviceLiveTest, ACameraEnteredByHandIsAddedAndPlays) {
  GstServer server({"--path", "stream1", "--width", "320", "--height", "240"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  options_.finder.cameraPort = 9;  // nobody answers
  AddDeviceDlg dlg(page_.get(), tree_, &db_, false, options_);
  dlg.InitDialogContent();
  // The hand-entry dialog is modal: fill it once it shows.
  QTimer::singleShot(0, [&] {
    // Runs from the event loop of the modal dialog, when the edit dialog already exists as a
    // child. The timer has to be queued before the click below, since that click doesn't return
    // until OnOK has closed the dialog.
    auto* edit = dlg.findChild<EditDeviceDlg*>();
    ASSERT_NE(edit, nullptr);
    edit->findChild<QLineEdit*>("1052")->setText("127.0.0.1");
    edit->findChild<QLineEdit*>("1053")->setText(QString::number(server.port()));
    edit->findChild<QLineEdit*>("1051")->setText("user");
    edit->findChild<QLineEdit*>("1057")->setText("secret");
    edit->OnOK();
  });
  QTest::mouseClick(dlg.findChild<QPushButton*>("1022"), Qt::LeftButton);
  EXPECT_TRUE(dlg.Changed());
  EXPECT_TRUE(boxes_.empty());
  ExpectLive(server.port());
}

}  // namespace
