// The program in process with one stored camera, the scripted fake camera on
// loopback: the pane's "Device Remote Config" and the tree's open the device
// configuration sheet, whose own pages read and rename the camera through its
// text commands; console command 114 opens the PC network dialog over the
// adapters the test gives.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ConsolePage.h"
#include "MainFrm.h"
#include "WindowMessages.h"
#include "DeviceConfig.h"
#include "DeviceTreeCtrl.h"
#include "MiniNetworkDlg.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "app_env.h"
#include "client/support/db_fixture.h"
#include "client/support/pump_until.h"
#include "client/support/program_script.h"
#include "client/ui/qt_test_app.h"
#include "platform/netif.h"
#include "platform/qt/qtwinmsg.h"
#include "support/fake_camera.h"

namespace {


// The camera's stream takes its time under load.
template <class Cond>
bool PumpUntil(Cond cond, int ms = 20000) {
  // The qualified name is needed: an unqualified call here would find this template again and
  // recurse. Callers get 20 seconds unless they pass more, as Start does with 60000 for the first
  // start.
  return clienttest::PumpUntil(cond, ms);
}

// Only top-level items are read, in tree order; the tests compare the whole list, so a page added,
// dropped or moved changes the result.
std::vector<std::string> Labels(DeviceConfig& sheet) {
  std::vector<std::string> out;
  for (int i = 0; i < sheet.Tree()->topLevelItemCount(); ++i)
    out.push_back(sheet.Tree()->topLevelItem(i)->text(0).toStdString());
  return out;
}

// Relies on Pages() running parallel to the tree's top-level items: "Time" in row 3 yields
// Pages()[3]. An unknown label gives null, which the callers that poll turn into an empty text.
QWidget* PageOf(DeviceConfig& sheet, const char* label) {
  for (int i = 0; i < sheet.Tree()->topLevelItemCount(); ++i)
    if (sheet.Tree()->topLevelItem(i)->text(0) == QLatin1String(label))
      return sheet.Pages()[static_cast<size_t>(i)];
  return nullptr;
}

// Empty while the page or its edit is missing, or while nothing is filled in yet, so a script step
// can poll it from the moment the sheet opens.
QString NameShown(DeviceConfig& sheet) {
  QWidget* page = PageOf(sheet, "Basic Info");
  auto* edit = page ? page->findChild<QLineEdit*>("1104") : nullptr;
  return edit ? edit->text() : QString();
}

// The command of the menu's item with that text (0 when none or greyed).
int ChooseByText(QMenu* menu, const char* text) {
  // The match is on the whole text, and the action's data holds the command number. The menu hooks
  // hand that number back as the choice made in the menu.
  for (QAction* a : menu->actions())
    if (a->text() == QLatin1String(text) && a->isEnabled()) return a->data().toInt();
  return 0;
}

// Fixture for one stored camera. SetUp only prepares the fake's replies, the database and the
// settings; each test calls Start itself, so it can add replies or an adapter source before the
// program runs. ScriptSheet queues what happens inside the modal sheet and leaves its findings in
// labels_ and nameShown_, which ExpectSheetRun then checks.
class DeviceConfigProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    ASSERT_TRUE(camera_.ok());
    // Replies are keyed by the command's first word. The devname here is "Porch" while the stored
    // row says "porch", so a sheet showing the capital P took the name from the camera and not
    // from the database.
    camera_.SetCmdReply("version",
                        "[Success]devname=Porch;devtype=IPC;devid=P1;kernelver=3.4;serverver=2.0;webver=1.1;");
    camera_.SetCmdReply("osdcfg", "[Success]name=Porch;nameen=1;nameleft=10;nametop=50;timeen=1;timeleft=10;timetop=10;");
    camera_.SetCmdReply("vumolocfg", "[Success]enable=1;status=1;vumolo_id=PORCH-77;");
    DbFiles files(app_.env);
    ASSERT_TRUE(files.MakeDatabase());
    // Exec gives back an error text, empty on success. The row carries the port the fake listens
    // on, and Start looks the camera up by that same address and port.
    ASSERT_EQ(DbFiles::Exec(files.path(), "INSERT INTO DeviceTable(groupId,deviceType,deviceName,deviceAddress,"
                                          "devicePort,deviceUser,devicePassword,subDeviceCount) VALUES(0,'ipcam',"
                                          "'porch','127.0.0.1'," +
                                              std::to_string(camera_.port()) + ",'admin','pw',0)"),
              "");
    app_.RememberLogin("[Settings]\nlcid=1033\n");
  }
  // The hooks and the adapter source are set through static or free functions and would outlive
  // the test. One hook captures a local of its test body by reference, so it must be gone before
  // another menu opens. This runs after a failed assertion too.
  void TearDown() override {
    VideoWndFrame::SetMenuHook({});
    DeviceTreeCtrl::SetMenuHook({});
    platform::SetAdapterSource(nullptr);
    theApp.ExitInstance();
  }

  // Starts the program; the stored camera is shown in pane 0.
  void Start() {
    // A failed ASSERT leaves only this function, so a caller has to check for fatal failures
    // itself before using item_ or cam_.
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_NE(theApp.mConsolePage, nullptr);
    ASSERT_TRUE(PumpUntil([] { return theApp.mConsolePage->FirstStartDone(); }, 60000));
    DeviceTreeCtrl* tree = theApp.mConsolePage->GetDeviceTree();
    item_ = tree->FindItemByAddress("127.0.0.1", camera_.port());
    ASSERT_NE(item_, nullptr);
    cam_ = DeviceTreeCtrl::CameraData(item_);
    ASSERT_NE(cam_, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return cam_->GetVideoWnd() != nullptr; })) << "the camera is in no pane";
    VideoWndFrame* frame = tree->GetVideoWndFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetVideoWndIndex(cam_->GetVideoWnd()), 0);
    // Being in a pane does not yet mean being connected, so this is a second wait. mMainDevice is
    // tested first because it may still be null while polling.
    ASSERT_TRUE(PumpUntil(
        [&] { return cam_->mMainDevice && cam_->mMainDevice->GetDeviceStatus() == deviceStatus_Connected; }));
  }

  // The sheet's steps: its pages listed, the camera's name read, a new name
  // saved, then closed.
  void ScriptSheet(clienttest::ModalScript& script, const std::string& newName) {
    // Each step pairs a condition with the action to run once it holds. The steps must be queued
    // before the menu event is sent, because the sheet runs modally inside that event and the test
    // body gets no turn until it closes.
    script.Then<DeviceConfig>(
        [](DeviceConfig& sheet) { return sheet.isVisible() && sheet.Tree()->topLevelItemCount() > 0; },
        [this](DeviceConfig& sheet) {
          labels_ = Labels(sheet);
          // Row 0 is "Basic Info", the page that holds the name edit the next step waits for.
          sheet.Tree()->setCurrentItem(sheet.Tree()->topLevelItem(0));
        });
    // newName is captured by value: the action runs long after this function has returned, when
    // the temporary string made from the caller's literal no longer exists.
    script.Then<DeviceConfig>([](DeviceConfig& sheet) { return NameShown(sheet) == "Porch"; },
                              [this, newName](DeviceConfig& sheet) {
                                // Taken before setText below overwrites what the camera reported.
                                nameShown_ = NameShown(sheet).toStdString();
                                QWidget* page = PageOf(sheet, "Basic Info");
                                page->findChild<QLineEdit*>("1104")->setText(QString::fromStdString(newName));
                                page->findChild<QAbstractButton*>("1110")->click();
                                sheet.reject();
                              });
  }
  void ExpectSheetRun(const std::string& newName) {
    EXPECT_EQ(labels_, (std::vector<std::string>{"Basic Info", "OSD", "P2P", "Time", "Network", "Ports", "Serial Port",
                                                  "Maintenance", "Status", "E-mail"}));
    EXPECT_EQ(nameShown_, "Porch");
    // The whole body has to match, quotes and line end included: for "Porch two" it is version
    // -act set -devname 'Porch two' followed by CR LF. Each run uses its own name, so the first
    // run's request cannot satisfy the second.
    const std::string want = "version -act set -devname '" + newName + "'\r\n";
    // Polled because the sheet is closed right after the click, and the command may reach the
    // camera later.
    EXPECT_TRUE(PumpUntil([&] {
      for (const fakecam::Request& r : camera_.Requests())
        if (r.method == "CMD" && r.body == want) return true;
      return false;
    })) << "the camera was not renamed";
  }

  // Members are destroyed in reverse order after TearDown has ended the program, so the fake
  // camera outlasts its client and app_ goes last.
  AppEnv app_;
  fakecam::FakeCamera camera_;
  // Both pointers are looked up by Start and belong to the program, not the fixture; they are not
  // to be used once it has closed.
  QTreeWidgetItem* item_ = nullptr;
  TreeItemData_IPCam* cam_ = nullptr;
  std::vector<std::string> labels_;
  std::string nameShown_;
};

TEST_F(DeviceConfigProgram, ThePanesAndTheTreesRemoteConfigOpenTheSheetOnTheCamera) {
  ASSERT_NO_FATAL_FAILURE(Start());
  {
    clienttest::ModalScript script;
    ScriptSheet(script, "Porch two");
    bool offered = false;
    // The hook stands in for the user's pick. offered records whether the item was there and
    // enabled, which tells a missing menu entry from a sheet that failed to open.
    VideoWndFrame::SetMenuHook([&offered](QMenu* menu) {
      const int id = ChooseByText(menu, "Device Remote Config");
      offered = id != 0;
      return id;
    });
    VideoWnd* pane = cam_->GetVideoWnd();
    theApp.mConsolePage->GetDeviceTree()->GetVideoWndFrame()->SelectVideoWnd(pane);
    // The event carries the same point twice, in the pane's own coordinates and in the screen's;
    // the two must agree.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), pane->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pane, &menu);
    ASSERT_TRUE(PumpUntil([&] { return script.Done(); })) << "the sheet did not open or read the camera";
    EXPECT_TRUE(offered);
    ExpectSheetRun("Porch two");
  }
  // Without the reset, the checks of the second run could pass on what the first one left behind.
  labels_.clear();
  nameShown_.clear();
  {
    clienttest::ModalScript script;
    ScriptSheet(script, "Porch three");
    DeviceTreeCtrl::SetMenuHook([](QMenu* menu) { return ChooseByText(menu, "Device Remote Config"); });
    DeviceTreeCtrl* tree = theApp.mConsolePage->GetDeviceTree();
    tree->SelectCaret(item_);
    // visualItemRect is in viewport coordinates, so the event goes to the viewport and not to the
    // tree widget itself.
    const QPoint at = tree->visualItemRect(item_).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &menu);
    ASSERT_TRUE(PumpUntil([&] { return script.Done(); })) << "the sheet did not open from the tree";
    ExpectSheetRun("Porch three");
  }
}

TEST_F(DeviceConfigProgram, CommandNetworkOpensThePcNetworkDialog) {
  // Installed before Start so that the program finds only this made-up adapter, whatever the
  // machine running the test has. The MAC bytes count up from 0x10 to 0x15, filling the six given
  // by macLength.
  platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
    platform::Adapter a;
    a.name = "vyrtest0";
    a.type = platform::kIfTypeEthernet;
    a.macLength = 6;
    for (int i = 0; i < 6; ++i) a.mac[i] = static_cast<unsigned char>(0x10 + i);
    a.addresses.push_back({"10.9.8.7", "255.255.255.0"});
    a.gateway = "10.9.8.1";
    a.up = true;
    out->push_back(a);
    return 0;
  });
  ASSERT_NO_FATAL_FAILURE(Start());
  clienttest::ModalScript script;
  std::string title, listed, address;
  script.Then<CMiniNetworkDlg>([](CMiniNetworkDlg& dlg) { return dlg.isVisible(); },
                               [&](CMiniNetworkDlg& dlg) {
                                 title = dlg.windowTitle().toStdString();
                                 // A control that is not found leaves its string empty, so the
                                 // expectations below fail with a message instead of the test
                                 // crashing on null.
                                 if (auto* list = dlg.findChild<QComboBox*>("1147")) listed = list->currentText().toStdString();
                                 if (auto* ip = dlg.findChild<QLineEdit*>("1103")) address = ip->text().toStdString();
                                 dlg.reject();
                               });
  // The dialog is modal inside this call, so the script is already queued, and Done() can be
  // checked right afterwards without pumping.
  theApp.mConsolePage->OnCommand(console_cmd::kNetwork);
  EXPECT_TRUE(script.Done()) << "no network dialog";
  EXPECT_EQ(title, "Network Setting");
  // A search and not an equality, as the entry may show more than the adapter's name.
  EXPECT_NE(listed.find("vyrtest0"), std::string::npos) << listed;
  EXPECT_EQ(address, "10.9.8.7");
}

// The system's close (SIGTERM) while the sheet is open: the sheet ends
// first, then the program closes its cameras and ends; nothing touches the
// camera the sheet held once it is gone.
TEST_F(DeviceConfigProgram, TheSystemsCloseWhileTheSheetIsOpenEndsTheSheetFirst) {
  Start();
  // A QPointer turns null when its object is destroyed, which is how the end of the program is
  // noticed below.
  QPointer<CMainFrame> frame(theApp.mMainFrame);
  ASSERT_FALSE(frame.isNull());
  bool closedUnderTheSheet = false;
  clienttest::ModalScript script;
  script.Then<DeviceConfig>(
      [](DeviceConfig& sheet) { return sheet.isVisible() && sheet.Tree()->topLevelItemCount() > 0; },
      [&](DeviceConfig&) {
        // Posted, not sent: the action returns first and the message is then handled from within
        // the sheet's own event loop. The action does not reject the sheet, so only the close can
        // end it.
        platform::PostMessage(frame->GetSafeHwnd(), kWmClose, kCloseBySystem);
        closedUnderTheSheet = true;
      });
  DeviceTreeCtrl::SetMenuHook([](QMenu* menu) { return ChooseByText(menu, "Device Remote Config"); });
  DeviceTreeCtrl* tree = theApp.mConsolePage->GetDeviceTree();
  tree->SelectCaret(item_);
  const QPoint at = tree->visualItemRect(item_).center();
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
  // Returns only once the sheet has ended; if the close did not end it, the test would hang here.
  QApplication::sendEvent(tree->viewport(), &menu);
  EXPECT_TRUE(closedUnderTheSheet);
  EXPECT_TRUE(script.Done());
  ASSERT_TRUE(PumpUntil([&] { return frame.isNull(); })) << "the program did not close";
  EXPECT_EQ(theApp.mMainFrame, nullptr);
}

TEST_F(DeviceConfigProgram, TheSheetShowsTheCamerasTimeNetworkAndStatus) {
  // Set before Start so that the answers are in place for the first query of any window.
  camera_.SetCmdReply("timecfg", "[Success]timezone=29;");
  camera_.SetCmdReply("ntpcfg", "[Success]ntpen=1;ntphost=pool.example;ntpport=123;interval=60;");
  camera_.SetCmdReply("ethcfg", "[Success]ethdhcp=0;ethip=192.168.5.40;ethmask=255.255.255.0;ethgw=192.168.5.1;"
                                "ethmac=00:12:34:56:78:9A;dns=192.168.5.1;");
  camera_.SetCmdReply("portcfg", "[Success]rtsp=554;web=80;");
  // The status value is a list in itself: "uptime#12h,cpu#7%" is shown as "uptime:12h" and
  // "cpu:7%" on two lines, with # turned into a colon and the comma into a line break.
  camera_.SetCmdReply("sysctrl", "[Success]arben=1;arbtm=3;arbweek=7;status=uptime#12h,cpu#7%;");
  camera_.SetCmdReply("ptzcfg", "[Success]baud=9600;data=8;stop=1;parity=n;addr=1;");
  camera_.SetCmdReply("emailcfg", "[Success]smtpserver=mail.example;smtpuser=porch;smtppasswd=canary-pw;toaddr=a@b;");
  ASSERT_NO_FATAL_FAILURE(Start());
  const auto zoneOf = [](DeviceConfig& sheet) {
    QWidget* page = PageOf(sheet, "Time");
    auto* zones = page ? page->findChild<QComboBox*>("1111") : nullptr;
    return zones ? zones->currentText() : QString();
  };
  const auto textOf = [](DeviceConfig& sheet, const char* label, const char* id) {
    QWidget* page = PageOf(sheet, label);
    auto* edit = page ? page->findChild<QLineEdit*>(id) : nullptr;
    return edit ? edit->text() : QString();
  };
  const auto statusOf = [](DeviceConfig& sheet) {
    QWidget* page = PageOf(sheet, "Status");
    auto* edit = page ? page->findChild<QPlainTextEdit*>("1101") : nullptr;
    return edit ? edit->toPlainText() : QString();
  };
  // An unknown label changes nothing; the next step's condition then never holds, and the test
  // fails at Done().
  const auto choose = [](DeviceConfig& sheet, const char* label) {
    const auto found = sheet.Tree()->findItems(QString::fromUtf8(label), Qt::MatchExactly);
    if (!found.isEmpty()) sheet.Tree()->setCurrentItem(found.front());
  };
  QString zone, address, status;
  clienttest::ModalScript script;
  script.Then<DeviceConfig>(
      [](DeviceConfig& sheet) { return sheet.isVisible() && sheet.Tree()->topLevelItemCount() > 0; },
      [&](DeviceConfig& sheet) {
        labels_ = Labels(sheet);
        choose(sheet, "Time");
      });
  // Each step reads the page chosen by the one before and then picks the next, so the order Time,
  // Network, Status is fixed by the chain.
  script.Then<DeviceConfig>([&](DeviceConfig& sheet) { return !zoneOf(sheet).isEmpty(); },
                            [&](DeviceConfig& sheet) {
                              zone = zoneOf(sheet);
                              choose(sheet, "Network");
                            });
  script.Then<DeviceConfig>([&](DeviceConfig& sheet) { return !textOf(sheet, "Network", "1103").isEmpty(); },
                            [&](DeviceConfig& sheet) {
                              address = textOf(sheet, "Network", "1103");
                              choose(sheet, "Status");
                            });
  script.Then<DeviceConfig>([&](DeviceConfig& sheet) { return !statusOf(sheet).isEmpty(); },
                            [&](DeviceConfig& sheet) {
                              status = statusOf(sheet);
                              choose(sheet, "Time");  // shown again: no second query
                              sheet.reject();
                            });
  DeviceTreeCtrl::SetMenuHook([](QMenu* menu) { return ChooseByText(menu, "Device Remote Config"); });
  DeviceTreeCtrl* tree = theApp.mConsolePage->GetDeviceTree();
  tree->SelectCaret(item_);
  const QPoint at = tree->visualItemRect(item_).center();
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree->viewport(), &menu);
  ASSERT_TRUE(PumpUntil([&] { return script.Done(); })) << "the sheet did not show the camera's settings";
  EXPECT_EQ(labels_, (std::vector<std::string>{"Basic Info", "OSD", "P2P", "Time", "Network", "Ports", "Serial Port",
                                               "Maintenance", "Status", "E-mail"}));
  EXPECT_EQ(zone.toStdString(), "(GMT+08:00)Beijing");  // the English pack's place
  EXPECT_EQ(address.toStdString(), "192.168.5.40");
  EXPECT_EQ(status.toStdString(), "uptime:12h\ncpu:7%");
  // Each shown page asked once; the pages never shown asked nothing (the
  // program's other windows send their own commands, the clock sync a time).
  std::map<std::string, int> asked;
  for (const fakecam::Request& r : camera_.Requests()) {
    // The first word of the body, or the whole body if it has no space, since substr accepts npos
    // as a length.
    const std::string word = r.body.substr(0, r.body.find(' '));
    // Keeps only queries: "timecfg -act list" counts, while a command that sets the time does not.
    const bool list = r.body.find(" -act list") != std::string::npos;
    for (const char* ours : {"ntpcfg", "timecfg", "ethcfg", "portcfg", "sysctrl", "ptzcfg", "emailcfg"})
      if (r.method == "CMD" && list && word == ours) ++asked[r.body];
  }
  // A command never asked has no entry, so equality also proves silence: Time accounts for ntpcfg
  // and timecfg, Network for ethcfg and Status for sysctrl, while portcfg, ptzcfg and emailcfg
  // must be absent. A count of 2 for the Time commands would mean that showing the page again had
  // queried again.
  EXPECT_EQ(asked, (std::map<std::string, int>{{"ntpcfg -act list\r\n", 1},
                                              {"timecfg -act list\r\n", 1},
                                              {"ethcfg -act list\r\n", 1},
                                              {"sysctrl -act list\r\n", 1}}));
}

}  // namespace
