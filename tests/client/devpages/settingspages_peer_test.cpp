// The camera settings pages against the fake camera: the camera core's device
// sends each page's list command once, the camera's replies come back as the
// device's events through the camera item, and each page fills from its own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CableNetPage.h"
#include "EMailPage.h"
#include "NetPortPage.h"
#include "SerialPortPage.h"
#include "SystemMaintainPage.h"
#include "SystemStatusPage.h"
#include "TimePage.h"
#include "TreeItemData_IPCam.h"
#include "cameradevicefactory.h"
#include "client/devpages/support/page_env.h"
#include "client/devpages/support/ui_forwarder.h"
#include "support/fake_camera.h"
#include "support/fake_trace_viewer.h"

namespace {

using clienttest::PumpUntil;
using pagetest::PageEnv;
using pagetest::TestSheet;
using pagetest::UiForwarder;

// Runs real pages and a real CameraDevice over loopback. forwarder_ carries the device's events to
// item_, which the pages reach as the sheet's source. Member order matters: the device and sheet
// are declared after what they point at, so they are destroyed before it.
class SettingsPagesPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(camera_.ok());
    device_.reset(CameraDeviceFactory::CreateCameraDevice());
    // Set before StartConnect, so events raised while connecting already have a receiver.
    device_->SetCameraDeviceCB(&forwarder_);
    ASSERT_EQ(device_->StartConnect("127.0.0.1", camera_.port(), "admin", "pw"), 0);
    // A zero from StartConnect does not yet mean connected, so the status is polled for up to five
    // seconds before a page may send anything.
    ASSERT_TRUE(
        vyrtest::WaitUntil([&] { return device_->GetDeviceStatus() == deviceStatus_Connected; }, 5000));
    // The sheet must hold the device and source before Open hands it to a page's Create.
    sheet_.device = device_.get();
    sheet_.source = &item_;
    sheet_.resize(800, 600);
    sheet_.show();
  }
  void TearDown() override {
    // gtest calls TearDown even when an ASSERT ended SetUp early, so device_ may still be null.
    // The device goes while forwarder_ and item_ are still alive, because members outlive
    // TearDown.
    if (device_) device_->StopConnect();
    device_.reset();
  }
  void Open(DevicePageBase* page) {
    page->Create(&sheet_);
    page->resize(800, 600);
    page->show();
  }
  // The text commands the camera received, by body, with their counts.
  std::map<std::string, int> CommandsReceived() const {
    std::map<std::string, int> out;
    for (const fakecam::Request& r : camera_.Requests())
      if (r.method == "CMD") ++out[r.body];
    return out;
  }
  // A control's object name is its number in decimal. Numbers repeat between pages: 1101 is the
  // NTP host on the time page but the MAC address on the network page, so the lookup starts from
  // the page.
  static QString Text(QWidget* page, int id) {
    return page->findChild<QLineEdit*>(QString::number(id))->text();
  }
  static QComboBox* Combo(QWidget* page, int id) { return page->findChild<QComboBox*>(QString::number(id)); }
  static QString Status(QWidget* page) { return page->findChild<QPlainTextEdit*>("1101")->toPlainText(); }

  // The traces of the whole run, to look for the camera's mail password.
  ScopedRuntimeDir runtime_;
  FakeTraceViewer viewer_;
  PageEnv env_{false};
  fakecam::FakeCamera camera_;
  TreeItemData_IPCam item_;
  UiForwarder forwarder_{&item_};
  std::unique_ptr<CameraDevice> device_;
  TestSheet sheet_;
};

TEST_F(SettingsPagesPeerTest, EachPageAsksOnceAndFillsFromItsOwnReply) {
  camera_.SetCmdReply("timecfg", "[Success]timezone=29;");
  camera_.SetCmdReply("ntpcfg", "[Success]ntpen=1;ntphost=时间.example;ntpport=123;interval=30;");
  camera_.SetCmdReply("ethcfg",
                      "[Success]ethdhcp=0;ethip=192.168.7.9;ethmask=255.255.255.0;ethgw=192.168.7.1;"
                      "ethmac=00:AA:BB:CC:DD:EE;dns=192.168.7.2;");
  camera_.SetCmdReply("portcfg", "[Success]rtsp=8554;web=8080;");
  // One reply serves two pages: the maintenance page takes the arb values and the status page
  // takes status.
  camera_.SetCmdReply("sysctrl", "[Success]arben=1;arbtm=4;arbweek=2;status=uptime#3d,load#0.5;");
  camera_.SetCmdReply("ptzcfg", "[Success]baud=2400;data=8;stop=1;parity=E;addr=7;protocol=pelco;");
  camera_.SetCmdReply("emailcfg",
                      "[Success]smtpserver=mail.example;smtpuser=cam;smtppasswd=canary-pw;toaddr=a@b;");
  TimePage time;
  CableNetPage net;
  NetPortPage ports;
  SystemMaintainPage maintain;
  SerialPortPage serial;
  SystemStatusPage status;
  EMailPage mail;
  for (DevicePageBase* page :
       std::vector<DevicePageBase*>{&time, &net, &ports, &maintain, &serial, &status, &mail})
    Open(page);
  // Replies arrive asynchronously, so this waits for a sign of each one. The time page needs two,
  // the zone index from timecfg and the host from ntpcfg.
  ASSERT_TRUE(PumpUntil([&] {
    return Combo(&time, 1111)->currentIndex() == 29 && !Text(&time, 1101).isEmpty() &&
           !Text(&net, 1103).isEmpty() && !Text(&ports, 1102).isEmpty() &&
           Combo(&maintain, 1116)->currentIndex() == 4 && Combo(&serial, 1120)->currentIndex() >= 0 &&
           !Status(&status).isEmpty() && !Text(&mail, 1104).isEmpty();
  }));
  EXPECT_EQ(Text(&time, 1101), QString::fromUtf8("时间.example"));
  EXPECT_EQ(Text(&time, 1103), "30");
  EXPECT_EQ(Text(&net, 1103), "192.168.7.9");
  EXPECT_EQ(Text(&net, 1101), "00:AA:BB:CC:DD:EE");
  EXPECT_FALSE(net.findChild<QCheckBox*>("1127")->isChecked());
  EXPECT_EQ(Text(&ports, 1103), "8080");
  EXPECT_EQ(Combo(&maintain, 1115)->currentIndex(), 2);
  EXPECT_EQ(Combo(&serial, 1120)->currentText(), "2400");
  EXPECT_EQ(Combo(&serial, 1123)->currentIndex(), 2);
  EXPECT_EQ(Combo(&serial, 1125)->currentText(), "7");
  // In the status value '#' turns into ':' and ',' into a line break.
  EXPECT_EQ(Status(&status), "uptime:3d\nload:0.5");
  EXPECT_EQ(Text(&mail, 1057), "canary-pw");
  // The replies were traced, the password never.
  ASSERT_TRUE(viewer_.listening());
  // Waiting for the traced mail reply gives the loop below something to search; with no trace yet
  // it would pass without proving anything.
  EXPECT_FALSE(viewer_.WaitForLine("smtppasswd", 5000).empty());
  for (const std::string& line : viewer_.Lines())
    EXPECT_EQ(line.find("canary-pw"), std::string::npos) << line;

  // Each list command once (the maintenance and status pages each ask with
  // the same one), and no set command.
  const std::map<std::string, int> want = {
      {"ntpcfg -act list\r\n", 1},   {"timecfg -act list\r\n", 1}, {"ethcfg -act list\r\n", 1},
      {"portcfg -act list\r\n", 1},  {"sysctrl -act list\r\n", 2}, {"ptzcfg -act list\r\n", 1},
      {"emailcfg -act list\r\n", 1},
  };
  // Comparing whole maps makes an extra command fail as surely as a missing or repeated one.
  EXPECT_EQ(CommandsReceived(), want);

  // Refresh asks again and shows the camera's new status, a long one.
  std::string big;
  // Adds entries such as "k0#v,k1#v," until the text reaches 64 KiB, each ending in a comma.
  for (int i = 0; big.size() < 64 * 1024; ++i) big += "k" + std::to_string(i) + "#v,";
  camera_.SetCmdReply("sysctrl", "[Success]status=" + big + ";");
  status.findChild<QAbstractButton*>("1003")->click();
  // The old text starts with "uptime", so this prefix can only come from the new reply.
  ASSERT_TRUE(PumpUntil([&] { return Status(&status).startsWith("k0:v\n"); }));
  // Every comma, the last included, must have become a line break, so a status cut short fails
  // here.
  EXPECT_EQ(Status(&status).count(QLatin1Char('\n')), std::count(big.begin(), big.end(), ','));
  EXPECT_EQ(CommandsReceived()["sysctrl -act list\r\n"], 3);
}

TEST_F(SettingsPagesPeerTest, AFailedOrEmptyReplyLeavesThePage) {
  // The failed reply carries values on purpose, to show that the page ignores them.
  camera_.SetCmdReply("portcfg", "[Fail]rtsp=1;web=2;");
  camera_.SetCmdReply("emailcfg", "");
  camera_.SetCmdReply("version", "[Success]devname=x;");
  // The camera answers in order: once a later command's reply is heard, the
  // pages have had theirs.
  class Ear : public QivCmdListener {
   public:
    // Requests are recorded in the order their replies arrive, without the line ending that the
    // camera sees.
    void OnQivCmdAck(CStringEx request, CStringEx) override { heard.push_back(request.c_str()); }
    std::vector<std::string> heard;
  } ear;
  // Added before the pages open, so their replies are heard too.
  ASSERT_EQ(item_.AddListener(&ear), 0);
  NetPortPage ports;
  EMailPage mail;
  Open(&ports);
  Open(&mail);
  ports.SendCmd("version -act list");
  // (The camera's own login-time queries are heard too.)
  const auto heardVersion = [&ear] {
    return std::find(ear.heard.begin(), ear.heard.end(), "version -act list") != ear.heard.end();
  };
  // The result is kept and asserted only after RemoveListener: a failing ASSERT returns at once,
  // and item_ would be left pointing at the destroyed local ear.
  const bool heard = PumpUntil(heardVersion);
  item_.RemoveListener(&ear);
  ASSERT_TRUE(heard);
  const auto at = [&ear](const char* command) {
    return std::find(ear.heard.begin(), ear.heard.end(), command);
  };
  // A reply never heard gives end(), which is not below the version entry, so this also fails when
  // the page's command went unanswered.
  EXPECT_LT(at("portcfg -act list"), at("version -act list"));
  EXPECT_LT(at("emailcfg -act list"), at("version -act list"));
  EXPECT_EQ(Text(&ports, 1102), "");
  EXPECT_EQ(Text(&mail, 1101), "");
}

}  // namespace
