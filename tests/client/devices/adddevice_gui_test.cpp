// The add-device dialog over a real database: what the finders report and
// how it is listed, adding cameras and NVRs (a fake NVR on loopback) to both
// trees, the hand-entry, group and NVR dialogs, and the searches on the wire
// against responders on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AddDeviceDlg.h"
#include "DBMan.h"
#include "DeviceDialogs.h"
#include "DeviceTreeCtrl.h"
#include "EditDeviceDlg.h"
#include "../outside/DeviceConfig/include/DeviceConfig.h"  // before its control header
#include "device_config_control.h"
#include "EditGroupDlg.h"
#include "EditNvrDlg.h"
#include "IniConfig.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "QivNvrWnd.h"
#include "TreeItemData_IPCam.h"
#include "ZelkoraPullStream.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/support/pump_until.h"
#include "client/support/program_script.h"
#include "client/support/text_fit.h"
#include "client/support/text_lang.h"
#include "client/ui/qt_test_app.h"
#include "kx_net/support/fake_nvr.h"
#include "livehost.h"
#include "platform/clock.h"
#include "platform/netif.h"
#include "platform/profile.h"
#include "platform/qt/qtwinmsg.h"
#include "support/udp_peer.h"

namespace {

namespace fs = std::filesystem;
using Step = FakeNvr::Step;

using clienttest::PumpUntil;

// Tests the add-device dialog and its sub-forms against a temporary database, with loopback
// sockets in the place of cameras and NVRs. Device reports come either from direct OnDeviceFound
// calls or from datagrams that the dialog's own finders read. Added devices then go to the
// dialog's tree and to the main tree, and the tests check both along with the database rows.
// Options, adapters and message boxes are redirected before a dialog opens, because opening it
// already starts the search. Tests that use sockets, timers or the countdown must pump the event
// loop for anything to happen.
std::string CameraAck(const std::string& id, const std::string& address, int port) {
  return "SEARCH * HDS/1.0 200 OK\r\nDevice-Name:cam " + id + "\r\nDevice-IP:" + address + "\r\nDevice-ID:" + id +
         "\r\nDevice-RtspPort:" + std::to_string(port) + "\r\n";
}

// The NVR's answers: device information with `inputs` video inputs, the
// RTSP port at offset 28, and channel queries that fail for `failing`.
FakeNvr::Handler NvrAnswers(uint8_t inputs, int32_t rtspPort, int failing = -1) {
  // Captures by value, since the handler is called long after this function has returned.
  return [=](const FakeNvr::Request& r) {
    std::string body;
    uint16_t result = 0;
    if (r.header.command == 0x05) {
      body.assign(132, '\0');
      body[2] = static_cast<char>(inputs);
    } else if (r.header.command == 0x23) {
      body.assign(60, '\0');
      // Copied in host byte order into bytes 28 to 31 of the body.
      memcpy(&body[28], &rtspPort, 4);
    } else if (r.header.command == 0x3D) {
      // A body under four bytes leaves the index at -1. That equals the default of `failing`, so
      // such a query gets result 1 when no failing channel was named.
      int32_t index = -1;
      if (r.body.size() >= 4) memcpy(&index, r.body.data(), 4);
      body.assign(160, '\0');
      if (index == failing) result = 1;
    }
    // The reply carries the request's command plus one, so 0x05 is answered with 0x06. A command
    // not handled above gets an empty body with result 0.
    return std::vector<Step>{{FakeNvr::Frame(static_cast<uint16_t>(r.header.command + 1), result, body)}};
  };
}

class AddDeviceTest : public ::testing::Test {
 protected:
  // Builds everything a dialog touches before any test opens one. The database must exist before
  // the main tree loads from it, and the options must hold the ports the two UDP peers have
  // already bound.
  void SetUp() override {
    EnsureQtApp();
    fs::create_directories(env_.res() + "/lang");
    for (const char* pack : {"1033.lng", "2052.lng"})
      fs::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/lang/" + pack,
                    env_.res() + "/lang/" + pack, fs::copy_options::overwrite_existing);
    ResetLiveHost();
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
    // Reports loopback as the one adapter, so the searches do not depend on the machine's real
    // network cards.
    platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
      platform::Adapter lo;
      lo.name = "lo";
      lo.up = true;
      lo.addresses.push_back({"127.0.0.1", "255.0.0.0"});
      *out = {lo};
      return 0;
    });
    // The hook reads answer_ at the moment a box appears, so a test can change the reply between
    // two steps.
    SetMessageBoxHook([this](const QString& text, QMessageBox::StandardButtons) {
      boxes_.push_back(text.toStdString());
      return answer_;
    });
    main_ = std::make_unique<DeviceTreeCtrl>();
    // Switched off before the tree loads, so that its NVR items open no control channel.
    main_->SetLive(false);
    main_->SetDatabase(&db_);
    main_->LoadTree();
    // Searches go to a responder on loopback, never to the network.
    options_.finder.cameraGroup = "127.0.0.1";
    options_.finder.cameraBroadcast = "127.0.0.1";
    options_.finder.nvrGroup = "127.0.0.1";
    // Camera and NVR searches both go to the same peer, while ONVIF probes have a peer of their
    // own.
    options_.finder.cameraPort = camera_.port();
    options_.finder.nvrPort = camera_.port();
    // Port 0 lets the system choose, so runs side by side do not fight over a fixed port.
    options_.finder.nvrReceivePort = 0;
    options_.finder.answerPort = 0;
    options_.finder.onvifGroup = "127.0.0.1";
    options_.finder.onvifPort = onvif_.port();
    options_.iniPath = env_.ini();
  }
  // These settings are global to the process, and the hook points into this fixture, so leaving
  // them in place would affect the next test.
  void TearDown() override {
    SetMessageBoxHook({});
    SetDeviceTreeCloud({});
    platform::SetAdapterSource(nullptr);
  }

  // options_ is handed over here, so a test has to change it before this call. InitDialogContent()
  // restores the saved device type and starts the search; the window itself is not shown.
  std::unique_ptr<AddDeviceDlg> Open(bool autoAdd = false) {
    auto dlg = std::make_unique<AddDeviceDlg>(nullptr, main_.get(), &db_, autoAdd, options_);
    dlg->InitDialogContent();
    return dlg;
  }
  static std::vector<std::string> Rows(const AddDeviceDlg& dlg) {
    std::vector<std::string> out;
    for (int i = 0; i < dlg.List()->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* r = dlg.List()->topLevelItem(i);
      std::string line;
      for (int c = 0; c < 6; ++c) line += (c ? "|" : "") + r->text(c).toStdString();
      out.push_back(line);
    }
    return out;
  }
  static void Check(AddDeviceDlg& dlg, int row) { dlg.List()->topLevelItem(row)->setCheckState(0, Qt::Checked); }
  // The condition is pasted into the SQL as it stands; the default "1" is true for each row and so
  // counts the whole table.
  int Stored(const std::string& where = "1") {
    return std::stoi(DbFiles::Scalar(files_.path(), "SELECT COUNT(*) FROM DeviceTable WHERE " + where));
  }

  ClientEnv env_;
  DbFiles files_{env_};
  CDBMan db_;
  // Bound when the fixture is constructed, so SetUp() can already read its port.
  UdpPeer camera_;  // stands in for the cameras the finders reach
  UdpPeer onvif_;   // and for the ONVIF cameras of the discovery group
  AddDeviceOptions options_;
  std::unique_ptr<DeviceTreeCtrl> main_;
  std::vector<std::string> boxes_;
  // Yes by default, so confirmation questions such as the one before a delete go through unless a
  // test says otherwise.
  QMessageBox::StandardButton answer_ = QMessageBox::Yes;
};

// One finder report in the order OnDeviceFound takes its values; the manufacturer and name are
// filled in by the loop.
struct Found {
  const char* type;
  const char* address;
  int port;
  const char* id;
};

// Each case feeds reports to a new dialog in one search mode and compares the rows left after
// filtering, merging and sorting. In the first case the fourth report repeats id A from another
// address and is dropped, so A keeps 192.168.1.10.
TEST_F(AddDeviceTest, ReportsAreFilteredMergedAndOrderedByAddress) {
  struct Case {
    const char* name;
    int mode;  // 0 IPC, 1 NVR, 2 ONVIF
    std::vector<Found> reports;
    std::vector<std::string> rows;
  } cases[] = {
      {"ordered by address then port, a seen id ignored",
       0,
       {{"ipcam", "192.168.1.10", 554, "A"}, {"ipcam", "192.168.1.9", 554, "B"}, {"nvr", "192.168.1.9", 80, "N"},
        {"ipcam", "192.168.1.9", 8000, "A"}},
       {"|||80|nvr|N", "|HX||554|ipcam|B", "|HX||554|ipcam|A"}},
      {"an ONVIF answer in IPC mode is not listed", 0, {{"onvif_ipc", "192.168.1.5", 80, ""}}, {}},
      {"NVR mode lists NVRs only", 1, {{"ipcam", "10.0.0.1", 554, "C"}, {"nvr", "10.0.0.2", 6000, "N2"}}, {"|||6000|nvr|N2"}},
      {"ONVIF mode: one row per address and port, a device answering again listed once",
       2,
       {{"onvif_ipc", "10.0.0.3", 80, ""}, {"onvif_ipc", "10.0.0.3", 8080, ""}, {"ipcam", "10.0.0.4", 554, "D"},
        {"onvif_ipc", "10.0.0.2", 80, ""}, {"onvif_ipc", "10.0.0.3", 80, ""}, {"onvif_ipc", "10.0.0.3", 8080, ""}},
       {"|ONVIF||80|onvif_ipc|", "|ONVIF||80|onvif_ipc|", "|ONVIF||8080|onvif_ipc|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dlg = Open();
    dlg->TypeList()->setCurrentIndex(c.mode);
    // Called by hand because setting the index alone does not make the dialog apply the new mode.
    dlg->OnTypeChanged();
    for (const Found& f : c.reports) dlg->OnDeviceFound("qiv", f.type, "", f.address, f.port, f.id);
    std::vector<std::string> rows = Rows(*dlg);
    // The address column checked apart, so the table stays readable.
    std::vector<std::string> addresses;
    for (std::string& r : rows) {
      const size_t a = r.find('|', r.find('|') + 1), b = r.find('|', a + 1);
      addresses.push_back(r.substr(a + 1, b - a - 1));
      r.erase(a + 1, b - a - 1);
    }
    EXPECT_EQ(rows, c.rows);
    // Addresses sort by number and not as text: .9 comes before .10, although "1" sorts before
    // "9". The two rows at .9 are then ordered by port, 80 before 554.
    if (c.mode == 0 && rows.size() == 3) {
      EXPECT_EQ(addresses, (std::vector<std::string>{"192.168.1.9", "192.168.1.9", "192.168.1.10"}));
    }
    // These reports have no id, so address and port together identify the device. Of six reports
    // one is a plain camera and two are repeats, which leaves three rows.
    if (c.mode == 2) {
      EXPECT_EQ(addresses, (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "10.0.0.3"}));
    }
  }
}

TEST_F(AddDeviceTest, ACameraIgnoredInNvrModeStaysSeenUntilTheTypeChanges) {
  auto dlg = Open();
  dlg->TypeList()->setCurrentIndex(1);
  dlg->OnTypeChanged();
  // Not listed in this mode, yet its id is remembered as seen.
  dlg->OnDeviceFound("qiv", "ipcam", "c", "10.0.0.1", 554, "C");
  dlg->TypeList()->setCurrentIndex(0);
  // The index has moved but OnTypeChanged() has not run, so the remembered ids are still in force
  // and the report is dropped again.
  dlg->OnDeviceFound("qiv", "ipcam", "c", "10.0.0.1", 554, "C");
  EXPECT_EQ(dlg->List()->topLevelItemCount(), 0);  // still seen
  dlg->OnTypeChanged();
  dlg->OnDeviceFound("qiv", "ipcam", "c", "10.0.0.1", 554, "C");
  EXPECT_EQ(dlg->List()->topLevelItemCount(), 1);
  // The type change also saved the mode; the default of -1 would reveal a missing entry.
  EXPECT_EQ(CIniConfig(env_.ini()).GetInt("Settings", "onvif_search", -1), 0);
}

// Follows one dialog from an empty list through adding, marking and adding again to the saved
// login. The two trees share one database, so a device stored by both would be counted twice.
TEST_F(AddDeviceTest, CheckedCamerasGoToBothTreesAndOnlyTheMainTreeStores) {
  auto dlg = Open();
  // With no rows at all the message differs from the one for rows of which none is checked.
  dlg->OnAdd();
  EXPECT_EQ(boxes_, (std::vector<std::string>{"No found any devices"}));
  dlg->OnDeviceFound("qiv", "ipcam", "a", "10.0.0.1", 554, "A");
  dlg->OnDeviceFound("qiv", "ipcam", "b", "10.0.0.2", 8554, "B");
  dlg->OnAdd();
  EXPECT_EQ(boxes_.back(), "Please check the devices to add");

  Check(*dlg, 1);
  EXPECT_TRUE(dlg->List()->topLevelItem(1)->isSelected());  // checked equals selected
  dlg->OnAdd();
  // Exactly one row although both trees received the camera: the dialog's tree shows it without
  // storing it.
  EXPECT_EQ(Stored(), 1);
  EXPECT_EQ(Stored("deviceAddress='10.0.0.2' AND devicePort=8554 AND deviceType='ipcam'"), 1);
  EXPECT_NE(main_->FindItemByAddress("10.0.0.2", 8554), nullptr);
  EXPECT_NE(dlg->Tree()->FindItemByAddress("10.0.0.2", 8554), nullptr);
  EXPECT_TRUE(dlg->Changed());
  EXPECT_EQ(boxes_.size(), 2u);  // no summary without failures

  // The added row turns grey at the next cycle; adding it again adds nothing.
  dlg->MarkAddedRows();
  // The mark is kept as 1 in the user role of column 0; the row that was not added stays at 0.
  EXPECT_EQ(dlg->List()->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 1);
  EXPECT_EQ(dlg->List()->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 0);
  boxes_.clear();
  // Takes both rows whether checked or not: A is new and brings the count to two, B is refused
  // with a message.
  dlg->OnAddAll();
  EXPECT_EQ(Stored(), 2);
  EXPECT_EQ(main_->topLevelItem(0)->childCount(), 2);
  // The one already listed is refused with its reason.
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Already in the device list, not added again: 10.0.0.2:8554"}));

  // Saved login, protected.
  dlg->findChild<QLineEdit*>("1057")->setText("s3cret-pw");
  // Destroying the dialog is what writes the login, so the profile can be read only after this.
  dlg.reset();
  const std::string profile = ClientEnv::ReadFile(platform::AppProfilePath());
  // The password must not appear in readable form, and reopening below proves that it can still be
  // recovered.
  EXPECT_EQ(profile.find("s3cret-pw"), std::string::npos);
  EXPECT_NE(profile.find("vyrp1:"), std::string::npos);
  auto again = Open();
  EXPECT_EQ(again->findChild<QLineEdit*>("1057")->text().toStdString(), "s3cret-pw");
}

// One pass over three NVRs with different outcomes: one with channels, one that reports no inputs,
// and one that refuses the login. Only the first may end up in the trees and the database.
TEST_F(AddDeviceTest, NvrsLogInFirstAndBringTheirAnsweringChannels) {
  FakeNvr nvr;
  ASSERT_TRUE(nvr.ok());
  // Four inputs, of which zero-based index 1 fails its query, so "Channel 2" is the one left out
  // below.
  nvr.SetHandler(NvrAnswers(4, 8554, 1));
  FakeNvr empty("127.0.0.2");
  // The login succeeds but there are no channels, so this NVR is not stored and raises no message
  // either.
  empty.SetHandler(NvrAnswers(0, 8554));
  FakeNvr refusing("127.0.0.3");
  refusing.SetLogin(FakeNvr::Login::kRefuse);

  auto dlg = Open();
  dlg->findChild<QLineEdit*>("1051")->setText("admin");
  dlg->findChild<QLineEdit*>("1057")->setText("pw");
  dlg->OnDeviceFound("qiv", "nvr", "n1", "127.0.0.1", nvr.port(), "N1");
  dlg->OnDeviceFound("qiv", "nvr", "n2", "127.0.0.2", empty.port(), "N2");
  dlg->OnDeviceFound("qiv", "nvr", "n3", "127.0.0.3", refusing.port(), "N3");
  dlg->OnAddAll();

  // One message for three NVRs: the refused login is the one case that is reported.
  EXPECT_EQ(boxes_, (std::vector<std::string>{"NVRInvalid User or Password 127.0.0.3"}));
  EXPECT_EQ(Stored("deviceType='nvr'"), 1);
  QTreeWidgetItem* item = main_->FindItemByAddress("127.0.0.1", nvr.port());
  ASSERT_NE(item, nullptr);
  std::vector<std::string> channels;
  for (int i = 0; i < item->childCount(); ++i) {
    const TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(item->child(i));
    ASSERT_NE(cam, nullptr);
    // The cameras take the RTSP port from the NVR's reply, not the port the NVR itself was reached
    // on.
    EXPECT_EQ(cam->row.devicePort, 8554);
    channels.push_back(cam->row.deviceName + "#" + std::to_string(cam->row.subDeviceCount));
  }
  // Numbering follows the input and not the position in the tree: the second child is number 3
  // because number 2 did not answer.
  EXPECT_EQ(channels, (std::vector<std::string>{"Channel 1#1", "Channel 3#3", "Channel 4#4"}));
  EXPECT_EQ(Stored("deviceType='ipcam' AND devicePort=8554"), 3);
  // The dialog's tree has to show the same channels without storing them a second time.
  QTreeWidgetItem* mirror = dlg->Tree()->FindItemByAddress("127.0.0.1", nvr.port());
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(mirror->childCount(), 3);
}

TEST_F(AddDeviceTest, AnUnreachableNvrSaysSoWithItsAddress) {
  // Nothing listens on port 1 of loopback: the connect is refused.
  auto dlg = Open();
  dlg->OnDeviceFound("qiv", "nvr", "n", "127.0.0.9", 1, "N");
  dlg->OnAddAll();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Failed to connect127.0.0.9");
  // A failed connect must leave no half-added NVR behind.
  EXPECT_EQ(Stored(), 0);
}

TEST_F(AddDeviceTest, ManualEntryRefusalsAndAdds) {
  struct Case {
    // Index in the form's type list: the rows with 0 are stored as plain cameras, those with 1 as
    // "onvif_ipc", 2 is an NVR and 3 a cloud id.
    int type;
    const char* address;
    const char* port;
    const char* box;  // "" when added
  } cases[] = {
      {2, "10.0.0.5", "554", "Invalid NVR Port"},
      {0, "   ", "554", "Please input valid device address,can be ip,ddns or p2p id"},
      {0, " 10.0.0.6 ", "554", ""},
      {1, "10.0.0.7", "80", ""},
      // Addresses that are no IP address, host name or cloud id; ports
      // outside 1-65535. None of them may reach the database.
      {0, "999.1.1.1", "554", "Please input valid device address,can be ip,ddns or p2p id"},
      {0, "10.0.0", "554", "Please input valid device address,can be ip,ddns or p2p id"},
      {0, "cam era.local", "554", "Please input valid device address,can be ip,ddns or p2p id"},
      {0, "-cam.local", "554", "Please input valid device address,can be ip,ddns or p2p id"},
      {1, "fe80::1::2", "80", "Please input valid device address,can be ip,ddns or p2p id"},
      {2, "10.0.0.10:6000", "6000", "Please input valid device address,can be ip,ddns or p2p id"},
      {0, "10.0.0.11", "0", "Please input a valid port (1-65535)"},
      {0, "10.0.0.11", "70000", "Please input a valid port (1-65535)"},
      {0, "10.0.0.11", "-554", "Please input a valid port (1-65535)"},
      {0, "10.0.0.11", "55x", "Please input a valid port (1-65535)"},
      {0, "10.0.0.11", "", "Please input a valid port (1-65535)"},
      // Names, IPv6 and the ends of the port range are taken.
      {0, "cam-1.example.net", "1", ""},
      {1, "fd00::7", "65535", ""},
      {1, "[fd00::8]", "8080", "Please input valid device address,can be ip,ddns or p2p id"},
      {3, "CLOUD 1", "", "Please input valid device address,can be ip,ddns or p2p id"},
  };
  // One dialog and one database serve all cases, so the accepted addresses must differ or the
  // duplicate question would appear.
  auto dlg = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    boxes_.clear();
    // Each entry gets a form of its own, so neither text nor result carries over from the case
    // before.
    EditDeviceDlg edit(nullptr, dlg->Tree(), main_.get());
    edit.InitDialogContent();
    edit.TypeList()->setCurrentIndex(c.type);
    edit.findChild<QLineEdit*>("1052")->setText(c.address);
    edit.findChild<QLineEdit*>("1053")->setText(c.port);
    edit.OnOK();
    // A refusal shows exactly one box and leaves the form unaccepted.
    if (*c.box) {
      EXPECT_EQ(boxes_, (std::vector<std::string>{c.box}));
      EXPECT_NE(edit.result(), QDialog::Accepted);
    } else {
      EXPECT_TRUE(boxes_.empty());
      EXPECT_EQ(edit.result(), QDialog::Accepted);
      const std::string address = QString(c.address).trimmed().toStdString();
      EXPECT_EQ(Stored("deviceAddress='" + address + "'"), 1);
      EXPECT_NE(dlg->Tree()->FindItemByAddress(address, std::atoi(c.port)), nullptr);
    }
  }
  EXPECT_EQ(Stored("deviceType='onvif_ipc'"), 2);
  // A last sweep for anything that slipped through. The lower bound is -1 because cloud devices
  // are stored with that port.
  EXPECT_EQ(Stored("deviceAddress IN ('999.1.1.1', '10.0.0', '10.0.0.11') OR devicePort > 65535 OR devicePort < -1"), 0);
}

// The add-device, device and group dialogs in each pack: every label and
// button has its text in the pack's language, and the text fits.
TEST_F(AddDeviceTest, EveryTextIsThereAndFitsInBothLanguages) {
  // The dialogs take their texts from this shared object, so the pack has to be loaded before they
  // are constructed.
  CLangMan& lang = LiveLang();
  for (int lcid : {1033, 2052}) {
    SCOPED_TRACE(lcid);
    ASSERT_EQ(lang.LoadLanguages(lcid), 1);
    ASSERT_EQ(lang.CurrentLcid(), lcid);
    auto dlg = Open();
    EditDeviceDlg edit(nullptr, dlg->Tree(), main_.get());
    EditGroupDlg group(nullptr, main_.get());
    for (QDialog* w : {static_cast<QDialog*>(dlg.get()), static_cast<QDialog*>(&edit), static_cast<QDialog*>(&group)}) {
      // Shown and pumped before it is checked, because the sizes of labels and buttons are settled
      // only once the layout has run.
      w->show();
      QApplication::processEvents();
      // 131 is the title strip's picture.
      EXPECT_EQ(clienttest::TextFaults(w, {QStringLiteral("131")}), std::vector<std::string>{})
          << w->windowTitle().toStdString();
      EXPECT_EQ(clienttest::LanguageFaults(w, lcid), std::vector<std::string>{}) << w->windowTitle().toStdString();
      w->hide();
    }
  }
  // The object outlives this test, and other tests compare English texts.
  lang.LoadLanguages(1033);
}

TEST_F(AddDeviceTest, TheSameAddressAndPortAgainIsAddedOnlyWhenTheUserSaysSo) {
  auto dlg = Open();
  // Fills in a new form for the same address each time and tells whether it was accepted. The
  // boxes are cleared first, so boxes_ holds what this attempt alone asked.
  auto add = [&](const char* port) {
    boxes_.clear();
    EditDeviceDlg edit(nullptr, dlg->Tree(), main_.get());
    edit.InitDialogContent();
    edit.findChild<QLineEdit*>("1052")->setText("10.0.0.20");
    edit.findChild<QLineEdit*>("1053")->setText(port);
    edit.OnOK();
    return edit.result() == QDialog::Accepted;
  };
  const std::string question = "A device with this address and port is already in the list. Add it again?";
  ASSERT_TRUE(add("554"));
  EXPECT_TRUE(boxes_.empty());
  // Answering No must leave both the form unaccepted and the stored count unchanged.
  answer_ = QMessageBox::No;
  EXPECT_FALSE(add("554"));
  EXPECT_EQ(boxes_, (std::vector<std::string>{question}));
  EXPECT_EQ(Stored("deviceAddress='10.0.0.20'"), 1);
  // Another port is another device: no question.
  EXPECT_TRUE(add("8554"));
  EXPECT_TRUE(boxes_.empty());
  answer_ = QMessageBox::Yes;
  EXPECT_TRUE(add("554"));
  EXPECT_EQ(boxes_, (std::vector<std::string>{question}));
  // The first 554, the 8554 and the second 554 that was confirmed with Yes.
  EXPECT_EQ(Stored("deviceAddress='10.0.0.20'"), 3);
}

// Editing a camera onto another one's address and port asks as adding does;
// an edit that keeps the camera's own address asks nothing.
TEST_F(AddDeviceTest, AnEditOntoAnotherDevicesAddressAsksFirst) {
  // New devices are added at the caret, so it is put on the root first.
  main_->SelectCaret(main_->GetRootItem());
  ASSERT_EQ(main_->AddDevice(true, "ipcam", "10.0.0.30", 554, "u", "p", "front", false, 0, true), 0);
  ASSERT_EQ(main_->AddDevice(true, "ipcam", "10.0.0.31", 554, "u", "p", "back", false, 0, true), 0);
  const std::string question = "A device with this address and port is already in the list. Add it again?";
  struct Case {
    // What the camera "back" is changed to, the reply to a possible question, whether the question
    // must appear, and whether the change must be stored.
    const char* address;
    const char* port;
    QMessageBox::StandardButton answer;
    bool asked;
    bool stored;
  };
  const Case cases[] = {
      {"10.0.0.30", "554", QMessageBox::No, true, false},
      {"10.0.0.31", "554", QMessageBox::No, false, true},    // its own address
      {"10.0.0.30", "8554", QMessageBox::No, false, true},   // another port is another device
      {"10.0.0.30", "554", QMessageBox::Yes, true, true},
  };
  // Looked up once and used for each case: an edit changes the item in place, so the pointer stays
  // good even when the address moves.
  QTreeWidgetItem* back = main_->FindItemByAddress("10.0.0.31", 554);
  ASSERT_NE(back, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + ":" + c.port);
    boxes_.clear();
    answer_ = c.answer;
    // Passing the camera's data turns the form into an edit of that record instead of a new entry.
    EditDeviceDlg edit(nullptr, main_.get(), nullptr, DeviceTreeCtrl::CameraData(back));
    edit.InitDialogContent();
    edit.findChild<QLineEdit*>("1052")->setText(c.address);
    edit.findChild<QLineEdit*>("1053")->setText(c.port);
    edit.OnOK();
    EXPECT_EQ(boxes_, c.asked ? std::vector<std::string>{question} : std::vector<std::string>{});
    EXPECT_EQ(edit.result() == QDialog::Accepted, c.stored);
    const std::string moved = "deviceName='back' AND deviceAddress='" + std::string(c.address) + "' AND devicePort=" + c.port;
    // Looks for the name at the new address, so a refused edit counts 0 even though "front" sits
    // at that very address.
    EXPECT_EQ(Stored(moved), c.stored ? 1 : 0);
    // The camera already at that address must be untouched, also when "back" is allowed to join
    // it.
    EXPECT_EQ(Stored("deviceName='front' AND deviceAddress='10.0.0.30' AND devicePort=554"), 1);
    if (!c.stored) continue;
    // Put it back for the next case.
    DeviceRow row = DeviceTreeCtrl::CameraData(back)->row;
    ASSERT_EQ(row.deviceAddress, c.address);
    row.deviceAddress = "10.0.0.31";
    row.devicePort = 554;
    // Written through the catalog and not through a form, so restoring the address asks no
    // question of its own.
    main_->Catalog()->UpdateDevice(row);
  }
}

// Goes through the three edit forms in one database. The accumulated message count matters: the
// duplicate group is proved silent by the count staying at one.
TEST_F(AddDeviceTest, EditingCameraGroupAndNvr) {
  main_->SelectCaret(main_->GetRootItem());
  // A cloud camera has its id in the address field and -1 as its port, and it is looked up by the
  // same pair.
  ASSERT_EQ(main_->AddDevice(true, "p2p_ipc", "CLOUD-1", -1, "u", "p", "cloud", false, 0, true), 0);
  ASSERT_EQ(main_->AddDevice(true, "nvr", "10.0.0.8", 6000, "u", "p", "", false, 0, true), 0);
  QTreeWidgetItem* cloud = main_->FindItemByAddress("CLOUD-1", -1);
  ASSERT_NE(cloud, nullptr);
  EditDeviceDlg edit(nullptr, main_.get(), nullptr, DeviceTreeCtrl::CameraData(cloud));
  edit.InitDialogContent();
  EXPECT_EQ(edit.TypeList()->currentText().toStdString(), "P2PRemote");
  // Address, port, user and password of a cloud camera cannot be edited here.
  for (const char* id : {"1052", "1053", "1051", "1057"}) EXPECT_FALSE(edit.findChild<QLineEdit*>(id)->isEnabled()) << id;

  // Groups: blank refused with a message, a duplicate silently.
  EditGroupDlg group(nullptr, main_.get());
  group.InitDialogContent();
  EXPECT_EQ(group.NameEdit()->text().toStdString(), "New Group");
  // Spaces alone count as no name, since the text is trimmed before it is tested.
  group.NameEdit()->setText("  ");
  group.OnOK();
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Invalid name"}));
  group.NameEdit()->setText(" Hall ");
  // The caret decides where the new group goes, so it is set just before the form is confirmed.
  main_->SelectCaret(main_->GetRootItem());
  group.OnOK();
  EXPECT_EQ(group.result(), QDialog::Accepted);
  // Stored without the blanks around it.
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT groupName FROM GroupTable"), "Hall");
  EditGroupDlg duplicate(nullptr, main_.get());
  duplicate.NameEdit()->setText("Hall");
  main_->SelectCaret(main_->GetRootItem());
  duplicate.OnOK();
  EXPECT_NE(duplicate.result(), QDialog::Accepted);
  EXPECT_EQ(boxes_.size(), 1u);

  // The NVR: the address stays, the rest is stored.
  QTreeWidgetItem* nvr = main_->FindItemByAddress("10.0.0.8", 6000);
  ASSERT_NE(nvr, nullptr);
  main_->SelectCaret(nvr);
  EditNvrDlg nvrDlg(nullptr, main_.get(), *main_->GetNvrRow(nvr));
  nvrDlg.InitDialogContent();
  EXPECT_EQ(nvrDlg.windowTitle(), QStringLiteral("修改NVR"));
  EXPECT_FALSE(nvrDlg.findChild<QLineEdit*>("1052")->isEnabled());
  // The values just below and well above the valid range of 1 to 65535; the form stays open for
  // another try after each.
  for (const char* port : {"0", "70000"}) {
    boxes_.clear();
    nvrDlg.findChild<QLineEdit*>("1053")->setText(port);
    nvrDlg.OnOK();
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Please input a valid port (1-65535)"})) << port;
    EXPECT_NE(nvrDlg.result(), QDialog::Accepted) << port;
  }
  // The two refused ports have not reached the database.
  EXPECT_EQ(Stored("devicePort=6000"), 1);
  nvrDlg.findChild<QLineEdit*>("1053")->setText("6001");
  nvrDlg.findChild<QLineEdit*>("1010")->setText("Recorder");
  nvrDlg.OnOK();
  EXPECT_EQ(nvrDlg.result(), QDialog::Accepted);
  EXPECT_EQ(Stored("deviceAddress='10.0.0.8' AND devicePort=6001 AND deviceName='Recorder'"), 1);
  // The open tree item must follow the edit without a reload.
  EXPECT_EQ(nvr->text(0).toStdString(), "Recorder");
}

// Runs the automatic search twice, first with nothing found and then with one camera, because the
// end of the countdown adds devices and asks for playback only if there are some.
TEST_F(AddDeviceTest, AutoAddCountsDownThenAddsAllAndAsksToPlay) {
  // Short ticks let the countdown run out within a moment of pumping. Both values must be set
  // before the dialog is opened.
  options_.countdownTickMs = 5;
  options_.countdownSeconds = 3;
  {
    auto dlg = Open(true);
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Searching devices,please waiting(3Second(s))");
    EXPECT_EQ(dlg->findChild<QPushButton*>("1024")->text().toStdString(), "Auto Add(3Second(s))");
    // isVisibleTo() is used because the dialog is not on screen, where isVisible() would be false
    // for each child.
    EXPECT_FALSE(dlg->findChild<QPushButton*>("33792")->isVisibleTo(dlg.get()));
    ASSERT_TRUE(PumpUntil([&] { return dlg->Countdown() <= 0; }));
    EXPECT_FALSE(dlg->Changed());
    EXPECT_FALSE(dlg->PlayAfterAdd());
  }
  auto dlg = Open(true);
  dlg->OnDeviceFound("qiv", "ipcam", "a", "10.0.0.1", 554, "A");
  // In this mode a found device is checked on arrival, without the operator.
  EXPECT_EQ(dlg->List()->topLevelItem(0)->checkState(0), Qt::Checked);
  ASSERT_TRUE(PumpUntil([&] { return dlg->Countdown() <= 0; }));
  // Reaching zero added the checked camera by itself; no button was pressed.
  EXPECT_TRUE(dlg->Changed());
  EXPECT_TRUE(dlg->PlayAfterAdd());
  EXPECT_EQ(Stored(), 1);
}

// The clock source is a plain function and can carry no state, so the time lives in a static. It
// is atomic so that other threads may read it while a test moves it on.
std::atomic<uint64_t>& CountdownNow() {
  static std::atomic<uint64_t> now{7'000'000};
  return now;
}
uint64_t CountdownNowMs() { return CountdownNow().load(); }

// The first search's countdown waits while the operator fills a form of the
// dialog: at zero it would end the search under the form and lose what was
// typed. Afterwards it goes on from where it stopped. On a fake clock.
TEST_F(AddDeviceTest, TheCountdownWaitsWhileAFormIsOpen) {
  // Set before a dialog is opened, so the countdown starts and ends on the same clock.
  platform::SetNowMsSource(&CountdownNowMs);
  // Restores the real clock in a destructor, so a failed ASSERT that leaves the test early
  // restores it too.
  struct RealClockAtEnd {
    ~RealClockAtEnd() { platform::SetNowMsSource(nullptr); }
  } realClock;
  // Moving the clock does nothing by itself; the pump afterwards lets the timers that are now due
  // run.
  const auto advance = [](uint64_t ms) {
    CountdownNow() += ms;
    platform::qt::PumpNow();
  };
  struct Case {
    const char* name;
    const char* button;
    // Queues the steps to take in the form. A step calls waitInside while the form is open to let
    // the time pass.
    std::function<void(clienttest::ModalScript&, std::function<void()> waitInside)> script;
    std::string stored;  // what the form added
  } cases[] = {
      {"Add Manual", "1022",
       [](clienttest::ModalScript& script, std::function<void()> waitInside) {
         // The first function picks out the form once it is visible, the second one works in it.
         script.Then<EditDeviceDlg>([](EditDeviceDlg& d) { return d.isVisible(); },
                                    [waitInside](EditDeviceDlg& d) {
                                      d.findChild<QLineEdit*>("1052")->setText("10.0.0.21");
                                      d.findChild<QLineEdit*>("1053")->setText("554");
                                      waitInside();
                                      // Typed text and form must both have survived the wait,
                                      // before the entry is confirmed.
                                      EXPECT_TRUE(d.isVisible());
                                      EXPECT_EQ(d.findChild<QLineEdit*>("1052")->text(), "10.0.0.21");
                                      d.OnOK();
                                    });
       },
       "SELECT COUNT(*) FROM DeviceTable WHERE deviceAddress='10.0.0.21' AND devicePort=554"},
      {"New Group", "1010",
       [](clienttest::ModalScript& script, std::function<void()> waitInside) {
         script.Then<EditGroupDlg>([](EditGroupDlg& d) { return d.isVisible(); },
                                   [waitInside](EditGroupDlg& d) {
                                     d.findChild<QLineEdit*>("1010")->setText("Yard");
                                     waitInside();
                                     EXPECT_TRUE(d.isVisible());
                                     d.OnOK();
                                   });
       },
       "SELECT COUNT(*) FROM GroupTable WHERE groupName='Yard'"},
  };
  options_.countdownSeconds = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dlg = Open(true);
    dlg->show();
    advance(1000);
    // One second of three has passed, which gives a value other than the start to hold on to.
    ASSERT_EQ(dlg->Countdown(), 2);
    clienttest::ModalScript script;
    // Queued before the click, because the click does not return until the form is closed.
    c.script(script, [&] {
      // Thirty seconds is ten times the whole countdown, so one that kept running would long have
      // closed the dialog.
      for (int i = 0; i < 30; ++i) advance(1000);
      EXPECT_EQ(dlg->Countdown(), 2);
      EXPECT_TRUE(dlg->isVisible());
      EXPECT_EQ(dlg->windowTitle().toStdString(), "Searching devices,please waiting(2Second(s))");
    });
    QTest::mouseClick(dlg->findChild<QPushButton*>(c.button), Qt::LeftButton);
    // Without this the test would pass even if the form had never opened and no step had run.
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(DbFiles::Scalar(files_.path(), c.stored), "1");
    EXPECT_TRUE(dlg->isVisible());
    // The count goes on from 2 to 1 and neither restarts at 3 nor catches up on the thirty
    // seconds.
    advance(1000);
    EXPECT_EQ(dlg->Countdown(), 1);
    EXPECT_TRUE(dlg->isVisible());
    advance(1000);
    EXPECT_EQ(dlg->Countdown(), 0);
    // At zero the search dialog closes by itself, now that no form is in the way.
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), 0);
  }
}

TEST_F(AddDeviceTest, SearchesOnTheWireAndAnswersFromAllThreeWays) {
  auto dlg = Open();
  ASSERT_TRUE(dlg->AnswerReceiverRunning());
  // The camera search from the multicast and the broadcast socket.
  sockaddr_in from{};
  // Keeps the sender's address too, because the finder expects its answer on the port it searched
  // from.
  const std::string search = camera_.Receive(&from);
  // Only the start is compared, as the port number that follows is chosen by the system.
  EXPECT_EQ(search.rfind("SEARCH *TRQ/1.0 LOCALIP=127.0.0.1#LOCALPORT=", 0), 0u) << search;
  camera_.SendTo(ntohs(from.sin_port), CameraAck("ONE", "127.0.0.1", 8554));
  ASSERT_TRUE(PumpUntil([&] { return dlg->List()->topLevelItemCount() == 1; }));

  // The fixed-port broadcast search; its answer comes to the answer socket.
  dlg->DetectIPCameraBroadCast();
  // Compared in full: the search must name the port of the answer socket, or cameras would reply
  // to a port nobody reads.
  const std::string expected =
      "SEARCH * TRQ/1.0 nLOCALIP=127.0.0.1#LOCALPORT=" + std::to_string(dlg->AnswerPort()) + "#";
  int seen = 0;
  // Earlier searches may still be queued at the peer, so up to six datagrams are read to find the
  // two that match.
  for (int i = 0; i < 6 && seen < 2; ++i)
    if (camera_.Receive(&from) == expected) ++seen;
  EXPECT_EQ(seen, 2);
  camera_.SendTo(dlg->AnswerPort(), CameraAck("TWO", "127.0.0.2", 554));
  camera_.SendTo(dlg->AnswerPort(), CameraAck("ONE", "127.0.0.1", 8554));  // seen: listed once
  ASSERT_TRUE(PumpUntil([&] { return dlg->List()->topLevelItemCount() == 2; }));
  EXPECT_EQ(dlg->List()->topLevelItem(1)->text(AddDeviceDlg::kColId).toStdString(), "TWO");
  EXPECT_EQ(dlg->List()->topLevelItem(0)->text(AddDeviceDlg::kColPort).toStdString(), "8554");

  // An over-long answer ends the receiver; the dialog goes on.
  camera_.SendTo(dlg->AnswerPort(), std::string(16384, 'S'));
  // Polled, since the receiver ends at some point after the datagram is sent.
  EXPECT_TRUE(PumpUntil([&] { return !dlg->AnswerReceiverRunning(); }));
}

TEST_F(AddDeviceTest, ABusyAnswerPortIsReportedAndTheDialogGoesOn) {
  // Holds its port for the length of the test, so the dialog's bind to the same number must fail.
  UdpPeer busy;
  options_.finder.answerPort = busy.port();
  // SO_REUSEADDR does not share a bound UDP port with a socket that did not set it.
  auto dlg = Open();
  EXPECT_EQ(boxes_, (std::vector<std::string>{"bind error"}));
  EXPECT_FALSE(dlg->AnswerReceiverRunning());
  // Without the answer socket the dialog must still list what the other finders report.
  dlg->OnDeviceFound("qiv", "ipcam", "a", "10.0.0.1", 554, "A");
  EXPECT_EQ(dlg->List()->topLevelItemCount(), 1);
}

// ONVIF finder scripted for the dialog: one loopback socket; a datagram
// "host:port" is a probe match.
class ScriptedOnvifFinder : public OnvifFinder {
 public:
  ~ScriptedOnvifFinder() override {
    if (fd_ >= 0) close(fd_);
  }
  // A repeated call is counted but keeps the first socket, so the port a test has read stays
  // valid. The socket does not block, so a read with nothing waiting cannot freeze the dialog.
  int OpenSockets() override {
    ++opened;
    if (fd_ < 0) fd_ = BindLoopbackUdp(SOCK_NONBLOCK, &port);
    return 1;
  }
  // The comma operator counts the call and then returns 0.
  int SendProbe() override { return ++probes, 0; }
  int ParseProbeMatch(const char* text) override {
    const std::string t = text;
    const size_t colon = t.find(':');
    if (colon == std::string::npos || !mListener) return -1;
    mListener->OnDeviceFound("onvif", "onvif_ipc", "", t.substr(0, colon).c_str(), std::stoi(t.substr(colon + 1)), "");
    return 0;
  }
  // Empty until OpenSockets() has run, so no invalid descriptor is handed out to be watched.
  std::vector<int> Sockets() const override { return fd_ >= 0 ? std::vector<int>{fd_} : std::vector<int>{}; }

  int opened = 0, probes = 0, port = 0;

 private:
  int fd_ = -1;
};

TEST_F(AddDeviceTest, OnvifModeProbesAndListsProbeMatchesFromItsSockets) {
  // Open() is not used here, because it would start the search before the scripted finder is in
  // place.
  auto dlg = std::make_unique<AddDeviceDlg>(nullptr, main_.get(), &db_, false, options_);
  auto owned = std::make_unique<ScriptedOnvifFinder>();
  // The dialog takes ownership below; this pointer stays valid for as long as the dialog lives.
  ScriptedOnvifFinder* onvif = owned.get();
  dlg->SetOnvifFinder(std::move(owned));
  // The saved type is read during initialisation, so it is written first and the dialog comes up
  // in ONVIF mode.
  CIniConfig(env_.ini()).WriteInt("Settings", "onvif_search", 2);
  dlg->InitDialogContent();
  EXPECT_EQ(dlg->TypeList()->currentIndex(), 2);
  EXPECT_EQ(onvif->opened, 1);
  EXPECT_EQ(onvif->probes, 1);
  // The camera peer is just a convenient sender here; what counts is the port it sends to.
  camera_.SendTo(onvif->port, "10.0.0.20:8080");
  ASSERT_TRUE(PumpUntil([&] { return dlg->List()->topLevelItemCount() == 1; }));
  EXPECT_EQ(dlg->List()->topLevelItem(0)->text(AddDeviceDlg::kColSource).toStdString(), "ONVIF");
  // Calls the refresh by hand to save waiting for the timer; one refresh sends one more probe.
  dlg->OnTimer(AddDeviceDlg::kTimerRefresh);
  EXPECT_EQ(onvif->probes, 2);

  // Back in IPC mode the ONVIF socket stays open but is not read.
  dlg->TypeList()->setCurrentIndex(0);
  dlg->OnTypeChanged();
  camera_.SendTo(onvif->port, "10.0.0.21:80");
  // The condition is never true, so this pumps for the full 200 ms and gives a wrongly read
  // datagram time to become a row.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(dlg->List()->topLevelItemCount(), 0);
}

// The dialog's own ONVIF finder: its probe reaches the camera, whose match
// becomes a row.
TEST_F(AddDeviceTest, OnvifSearchListsTheCameraThatAnswersTheProbe) {
  auto dlg = std::make_unique<AddDeviceDlg>(nullptr, main_.get(), &db_, false, options_);
  CIniConfig(env_.ini()).WriteInt("Settings", "onvif_search", 2);
  dlg->InitDialogContent();
  sockaddr_in from{};
  // Initialisation has sent the probe, and its source port is where the match has to go.
  const std::string probe = onvif_.Receive(&from);
  const size_t id = probe.find("<a:MessageID>uuid:");
  ASSERT_NE(id, std::string::npos) << probe;
  // Skips the 18 characters of "<a:MessageID>uuid:" and takes the 36 of the UUID.
  const std::string relatesTo = probe.substr(id + 18, 36);
  // Repeats the probe's id in RelatesTo, which is how WS-Discovery ties an answer to its question.
  const std::string match =
      "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:a=\"urn:a\" xmlns:d=\"urn:d\">"
      "<e:Header><a:RelatesTo>uuid:" + relatesTo + "</a:RelatesTo></e:Header><e:Body><d:ProbeMatches><d:ProbeMatch>"
      "<d:Types>dn:NetworkVideoTransmitter</d:Types><d:XAddrs>http://10.0.0.40:8899/onvif/device_service</d:XAddrs>"
      "</d:ProbeMatch></d:ProbeMatches></e:Body></e:Envelope>";
  onvif_.SendTo(ntohs(from.sin_port), match);
  ASSERT_TRUE(PumpUntil([&] { return dlg->List()->topLevelItemCount() == 1; }));
  const QTreeWidgetItem* row = dlg->List()->topLevelItem(0);
  EXPECT_EQ(row->text(AddDeviceDlg::kColSource).toStdString(), "ONVIF");
  // Address and port come from the service URL inside the message, not from the loopback address
  // that sent the datagram.
  EXPECT_EQ(row->text(AddDeviceDlg::kColAddress).toStdString(), "10.0.0.40");
  EXPECT_EQ(row->text(AddDeviceDlg::kColPort).toStdString(), "8899");
}

// The tree's commands open the dialog the caret's kind asks for.
TEST_F(AddDeviceTest, TreeCommandsOpenTheDialogOfTheCaretsKind) {
  // Must be called before the command it answers: the command blocks in a modal dialog, and the
  // timer then fires inside that dialog's event loop, fills the field and accepts.
  auto answer = [](const char* field, const char* text) {
    QTimer::singleShot(0, [=] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      dlg->findChild<QLineEdit*>(field)->setText(text);
      QMetaObject::invokeMethod(dlg, "accept");
    });
  };
  // Through the tree's own commands, as the menu and F2 reach them.
  InstallDeviceDialogs();
  main_->SelectCaret(main_->GetRootItem());
  answer("1010", "Yard");
  main_->OnTreeCommand(tree_cmd::kNewGroup);
  QTreeWidgetItem* yard = main_->GetRootItem()->child(0);
  ASSERT_NE(yard, nullptr);
  // With the caret on a group the edit command opens the group form, so the answer goes to the
  // name field.
  main_->SelectCaret(yard);
  answer("1010", "Garden");
  main_->OnTreeCommand(tree_cmd::kEdit);
  // The group was renamed in place.
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT groupName FROM GroupTable"), "Garden");

  ASSERT_EQ(main_->AddDevice(true, "ipcam", "10.0.0.30", 554, "u", "p", "", false, 0, true), 0);
  main_->SelectCaret(main_->FindItemByAddress("10.0.0.30", 554));
  // With the caret on a camera the same command opens the device form, where 1053 is the port.
  answer("1053", "8554");
  RunEditDialog(main_.get());
  EXPECT_EQ(Stored("deviceAddress='10.0.0.30' AND devicePort=8554"), 1);
  // The installed dialogs are global to the process, so they are taken out again.
  SetDeviceTreeDialogs({});
}

TEST_F(AddDeviceTest, SetDeviceIpNeedsASelectedCameraAndRefreshesAfterwards) {
  auto dlg = Open();
  QPushButton* setIp = dlg->findChild<QPushButton*>("1005");
  dlg->OnDeviceFound("qiv", "nvr", "n", "10.0.0.1", 6000, "N");
  dlg->OnDeviceFound("qiv", "ipcam", "a", "10.0.0.2", 554, "A");
  // An NVR alone does not enable the button; checking the camera does.
  Check(*dlg, 0);
  EXPECT_FALSE(setIp->isEnabled());
  Check(*dlg, 1);
  EXPECT_TRUE(setIp->isEnabled());
  EXPECT_EQ(dlg->findChild<QLabel*>("3055")->text().toStdString(), " 1/ 2");
  // Clears the record of library calls, so the list below holds this click's calls alone.
  DCTest_Reset();
  QTest::mouseClick(setIp, Qt::LeftButton);
  char calls[256] = {};
  DCTest_Calls(calls, sizeof calls);
  // The order is part of the check: the library is told the language before it is asked to change
  // the address.
  EXPECT_EQ(std::string(calls), "DC_SetLanguage\nDC_ModifyDeviceIP\n");
  EXPECT_EQ(DCTest_Language(), 1033);
  // The library changes no address: the operator is told so, in English.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], LiveString(4204));
  // Comparing with the string table alone would also pass for a wrong or empty entry, so the start
  // of the English text is checked as well.
  EXPECT_EQ(boxes_[0].rfind("Set Device IP is not available", 0), 0u) << boxes_[0];
  // Both reported devices are gone, because the refresh empties the list and searches anew.
  EXPECT_EQ(dlg->List()->topLevelItemCount(), 0);  // refreshed
}

// A live tree's NVR item keeps its control channel logged in; an edit logs
// in again with the new record.
TEST_F(AddDeviceTest, LiveNvrItemsLogInTheirControlChannel) {
  FakeNvr first, second("127.0.0.2");
  ASSERT_TRUE(first.ok() && second.ok());
  // Unlike main_, this tree is left in its live state. It is declared after the two NVRs and so is
  // destroyed before them.
  DeviceTreeCtrl live;
  live.SetDatabase(&db_);
  live.LoadTree();
  live.SelectCaret(live.GetRootItem());
  ASSERT_EQ(live.AddDevice(true, "nvr", "127.0.0.1", first.port(), "admin", "pw", "", false, 0, true), 0);
  QTreeWidgetItem* item = live.FindItemByAddress("127.0.0.1", first.port());
  ASSERT_NE(item, nullptr);
  const int id = live.ItemId(item);
  ASSERT_NE(live.GetNvrWnd(id), nullptr);
  // The channel exists at once, but the login finishes in the background and needs the event loop.
  EXPECT_TRUE(PumpUntil([&] { return live.GetNvrWnd(id)->IsLoggedIn(); }));

  // Works on a copy, so the tree still holds the old record when the update arrives.
  DeviceRow row = *live.GetNvrRow(item);
  row.deviceAddress = "127.0.0.2";
  row.devicePort = second.port();
  live.SelectCaret(item);
  ASSERT_EQ(live.UpdateDevice(row), 0);
  // Being logged in is not enough, since the old channel was too; the connection at the second NVR
  // shows that the login went to the new address.
  EXPECT_TRUE(PumpUntil([&] { return second.connections() == 1 && live.GetNvrWnd(id)->IsLoggedIn(); }));
  EXPECT_EQ(main_->GetNvrWnd(id), nullptr);  // the dialogs' trees make none
  live.CloseAllItems();
  EXPECT_EQ(live.GetNvrWnd(id), nullptr);
}

TEST_F(AddDeviceTest, DeleteRemovesFromBothTreesAndTheDatabase) {
  auto dlg = Open();
  dlg->OnDeviceFound("qiv", "ipcam", "a", "10.0.0.1", 554, "A");
  dlg->OnDeviceFound("qiv", "ipcam", "b", "10.0.0.2", 554, "B");
  dlg->OnAddAll();
  ASSERT_EQ(Stored(), 2);
  // The delete button acts on the item at the caret of the dialog's own tree.
  dlg->Tree()->SelectCaret(dlg->Tree()->FindItemByAddress("10.0.0.1", 554));
  QTest::mouseClick(dlg->findChild<QPushButton*>("1170"), Qt::LeftButton);
  // The hook answers Yes, so the delete goes ahead and the question is left in boxes_ for the
  // check.
  EXPECT_EQ(boxes_.back(), "Delete ?");
  EXPECT_EQ(Stored(), 1);
  // The device must be gone from both trees and the database while the other camera stays.
  EXPECT_EQ(main_->FindItemByAddress("10.0.0.1", 554), nullptr);
  EXPECT_EQ(dlg->Tree()->FindItemByAddress("10.0.0.1", 554), nullptr);
  EXPECT_NE(main_->FindItemByAddress("10.0.0.2", 554), nullptr);
  QTest::mouseClick(dlg->findChild<QPushButton*>("1171"), Qt::LeftButton);
  EXPECT_EQ(boxes_.back(), "Delete all groups and devices?");
  EXPECT_EQ(Stored(), 0);
  // Only the root's children are removed; the root itself remains in each tree.
  EXPECT_EQ(main_->GetRootItem()->childCount(), 0);
  EXPECT_EQ(dlg->Tree()->GetRootItem()->childCount(), 0);
  EXPECT_TRUE(dlg->Changed());
}

// With a cloud session the dialog's tree shows the account's devices under
// the cloud group, which takes no devices; a new group reloads them too.
TEST_F(AddDeviceTest, TheCloudGroupComesWithASessionAndTakesNoDevices) {
  ZelkDeviceRecord porch{};
  strcpy(porch.id, "CAM-1");
  strcpy(porch.name, "dn-1");
  strcpy(porch.displayName, "Porch");
  std::map<std::string, ZelkDeviceRecord> devices{{"dn-1", porch}};
  // Captured by reference below, so assigning to it later is enough to sign in.
  std::string session;
  DeviceTreeCloud cloud;
  cloud.sessionCode = [&] { return session; };
  cloud.devices = [&] { return &devices; };
  SetDeviceTreeCloud(cloud);
  // The dialog is a temporary: with an empty session code its tree must contain no cloud devices.
  EXPECT_EQ(Open()->Tree()->FindItemByAddress("CAM-1", -1), nullptr);

  session = "482957";
  // A new dialog is needed, as the tree picks up the account's devices when it is loaded.
  auto dlg = Open();
  QTreeWidgetItem* cam = dlg->Tree()->FindItemByAddress("CAM-1", -1);
  ASSERT_NE(cam, nullptr);
  // The display name is shown in preference to the device name "dn-1".
  EXPECT_EQ(cam->text(0).toStdString(), "Porch");
  QTreeWidgetItem* group = cam->parent();
  EXPECT_EQ(group->text(0).toStdString(), "P2PRemote");

  // The cloud group picked as the target: adding stops there.
  dlg->Tree()->SelectCaret(group);
  dlg->OnDeviceFound("qiv", "ipcam", "a", "10.0.0.1", 554, "A");
  Check(*dlg, 0);
  dlg->OnAdd();
  // Nothing is stored or shown in either tree, and the last check makes sure the refusal is
  // silent.
  EXPECT_EQ(Stored(), 0);
  EXPECT_EQ(main_->FindItemByAddress("10.0.0.1", 554), nullptr);
  EXPECT_EQ(dlg->Tree()->FindItemByAddress("10.0.0.1", 554), nullptr);
  EXPECT_TRUE(boxes_.empty());

  // Queued before the click below, which blocks in the name dialog until this function confirms
  // it.
  QTimer::singleShot(0, [] {
    auto* named = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(named, nullptr);
    named->findChild<QLineEdit*>("1010")->setText("Yard");
    QTest::mouseClick(named->findChild<QPushButton*>("1"), Qt::LeftButton);
  });
  QTest::mouseClick(dlg->findChild<QPushButton*>("1010"), Qt::LeftButton);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT groupName FROM GroupTable"), "Yard");
  // Looked up afresh, because adding the group reloads the tree and earlier item pointers may no
  // longer be valid.
  EXPECT_NE(dlg->Tree()->FindItemByAddress("CAM-1", -1), nullptr);
}

TEST_F(AddDeviceTest, AnUnknownSavedTypeFallsBackToCameras) {
  CIniConfig(env_.ini()).WriteString("Settings", "onvif_search", "7");  // as a hand-edited file holds it
  auto dlg = Open();
  // 7 matches no entry of the type list, so the dialog starts with the first one instead of having
  // none selected.
  EXPECT_EQ(dlg->TypeList()->currentIndex(), 0);
}

}  // namespace
