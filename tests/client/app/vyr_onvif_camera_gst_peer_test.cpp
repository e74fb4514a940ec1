// The program in process with one stored ONVIF camera: a loopback ONVIF
// camera whose stream URIs name a GStreamer RTSP server's streams (by paths
// of several segments with a query on the strict camera). The camera plays on
// the paths and port it reports, gets its clock set, raises a motion alarm
// from its pull point, moves (by its profile) and changes its picture (on the
// scale of its imaging options) from the control pane, names a stream's
// session at its control address only, and shows its ONVIF
// pages in the configuration sheet; with a wrong password its pane says so;
// the program closes without waiting for a pull the camera holds; a camera
// off when the program starts is in use once it is back. Against a
// camera as strict as ONVIF Core and a forgiving one.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "ConsolePage.h"
#include "ControlPane.h"
#include "DeviceConfig.h"
#include "DeviceTreeCtrl.h"
#include "ImagePane.h"
#include "OnvifMan.h"
#include "PtzPane.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "app_env.h"
#include "client/support/db_fixture.h"
#include "client/support/program_script.h"
#include "client/support/pump_until.h"
#include "client/ui/qt_test_app.h"
#include "iconwnd.h"
#include "platform/qt/qtwinmsg.h"
#include "support/gst_server.h"
#include "support/soap_peer.h"

namespace {

// The camera's stream takes its time under load.
template <class Cond>
bool PumpUntil(Cond cond, int ms = 20000) {
  return clienttest::PumpUntil(cond, ms);
}

using clienttest::ChangedShare;
using clienttest::ModalScript;

// A still test pattern changes under 2 %; the moving bars far more.
constexpr double kMoved = 0.05;

int AlarmRows() {
  sqlite3_stmt* stmt = nullptr;
  int n = -1;
  if (sqlite3_prepare_v2(theApp.mDBMan.Connection(), "SELECT COUNT(*) FROM LogTable WHERE type = 'ALARM'", -1, &stmt,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    n = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  return n;
}

int ChooseByText(QMenu* menu, const char* text) {
  for (QAction* a : menu->actions())
    if (a->text() == QLatin1String(text) && a->isEnabled()) return a->data().toInt();
  return 0;
}

class OnvifCameraProgram : public ::testing::TestWithParam<OnvifPeerMode> {
 protected:
  OnvifCameraProgram() : server_(ServerArgs(GetParam())), camera_(GetParam()) {}
  void SetUp() override {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    ASSERT_GT(server_.port(), 0) << "GStreamer RTSP server did not start";
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(server_.port()) + "/";
    camera_.Edit([&](OnvifCameraScript& s) {
      s.mainUri = base + GetParam().mainPath;
      s.subUri = base + GetParam().subPath;
      s.brightness = 10;
    });
    DbFiles files(app_.env);
    ASSERT_TRUE(files.MakeDatabase());
    ASSERT_EQ(DbFiles::Exec(files.path(), "INSERT INTO DeviceTable(groupId,deviceType,deviceName,deviceAddress,"
                                          "devicePort,deviceUser,devicePassword,subDeviceCount) VALUES(0,'onvif_ipc',"
                                          "'gate','127.0.0.1'," +
                                              std::to_string(camera_.port()) + ",'admin','" + Password() + "',0)"),
              "");
    // A camera with an https service: its CA, as a site names its cameras'.
    const std::string ca = camera_.CaFile();
    app_.RememberLogin("[Settings]\nlcid=1033\n" + (ca.empty() ? "" : "[Onvif]\nCAFile=" + ca + "\n"));
  }
  void TearDown() override {
    DeviceTreeCtrl::SetMenuHook({});
    theApp.ExitInstance();
  }

  // The stored password; the camera's is "pw".
  virtual std::string Password() const { return "pw"; }
  // Starts the program; the camera's tree item and its item data once the
  // camera is in a pane (null when not).
  void Start(QTreeWidgetItem** item, TreeItemData_IPCam** cam) {
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_NE(theApp.mConsolePage, nullptr);
    ASSERT_TRUE(PumpUntil([] { return theApp.mConsolePage->FirstStartDone(); }, 60000));
    *item = theApp.mConsolePage->GetDeviceTree()->FindItemByAddress("127.0.0.1", camera_.port());
    ASSERT_NE(*item, nullptr);
    *cam = DeviceTreeCtrl::CameraData(*item);
    ASSERT_NE(*cam, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return (*cam)->GetVideoWnd() != nullptr; })) << "the camera is in no pane";
  }

  // The control pane on the camera shown in pane, once the camera told its
  // PTZ limits, and the pane's Up button.
  static void AttachControls(VideoWnd* pane, ControlPane** controls, QWidget** up) {
    theApp.mConsolePage->GetDeviceTree()->GetVideoWndFrame()->SelectVideoWnd(pane);
    *controls = theApp.mConsolePage->GetControlPane();
    ASSERT_NE(*controls, nullptr);
    (*controls)->AttachCamera();
    PtzPane* ptz = (*controls)->GetPtzPane();
    ASSERT_TRUE(PumpUntil([&] { return ptz->mTiltMax != 0; })) << "no PTZ limits";
    *up = ctlpane::Control(ptz, 1000);
    ASSERT_NE(*up, nullptr);
  }

  // The server's streams at the mode's paths (a query names no stream).
  static std::vector<std::string> ServerArgs(const OnvifPeerMode& mode) {
    std::vector<std::string> args;
    for (const std::string path : {mode.mainPath, mode.subPath})
      args.insert(args.end(), {"--path", path.substr(0, path.find('?'))});
    args.insert(args.end(), {"--width", "320", "--height", "240", "--moving", "8"});
    // The strict camera takes a session's requests only at the session's address.
    if (mode.strict) args.push_back("--strict-address");
    return args;
  }
  AppEnv app_;
  GstServer server_;
  OnvifCamera camera_;
};

class OnvifCameraWrongPassword : public OnvifCameraProgram {
 protected:
  std::string Password() const override { return "wrong"; }
};

TEST_P(OnvifCameraProgram, PlaysAlarmsMovesAndShowsItsPages) {
  QTreeWidgetItem* item = nullptr;
  TreeItemData_IPCam* cam = nullptr;
  ASSERT_NO_FATAL_FAILURE(Start(&item, &cam));
  DeviceTreeCtrl* tree = theApp.mConsolePage->GetDeviceTree();
  VideoWnd* pane = cam->GetVideoWnd();
  EXPECT_EQ(tree->GetVideoWndFrame()->GetVideoWndIndex(pane), 0);

  // The stream paths and port the camera reported, and a moving picture.
  ASSERT_TRUE(PumpUntil([&] { return cam->mRtspPort == server_.port() && cam->GetStreamUrl(false) == GetParam().subPath; }));
  EXPECT_EQ(cam->GetStreamUrl(true), GetParam().mainPath);
  ASSERT_TRUE(PumpUntil([&] { return !pane->GetPicture().isNull(); }, 40000)) << "no picture reached the pane";
  // No account, its password empty or not, in any URL the camera was sent.
  const std::vector<std::string> requests = server_.Requests();
  EXPECT_FALSE(requests.empty());
  for (const std::string& r : requests) EXPECT_EQ(r.find('@'), std::string::npos) << r;
  QImage last = pane->grab().toImage();
  for (int change = 0; change < 2; ++change) {
    QImage next;
    double share = 0;
    ASSERT_TRUE(PumpUntil([&] {
      next = pane->grab().toImage();
      return (share = ChangedShare(last, next)) > kMoved;
    })) << "the picture stands still: " << share;
    last = next;
  }
  ASSERT_TRUE(PumpUntil([&] { return !camera_.Of("SetSystemDateAndTime").empty(); }));
  EXPECT_EQ(camera_.Refused(), 0);
  EXPECT_EQ(camera_.Misaddressed(), 0);
  EXPECT_EQ(server_.Misaddressed(), std::vector<std::string>{});
  if (GetParam().strict) {
    // The camera's clock, hours off at first, is right now.
    EXPECT_LE(std::abs(static_cast<long>(camera_.Now() - std::time(nullptr))), 5L);
  }

  // One motion notification: the pane's alarm icon and one alarm row.
  const int rowsBefore = AlarmRows();
  camera_.Edit([](OnvifCameraScript& s) { s.pulls = {"true"}; });
  ASSERT_TRUE(PumpUntil([&] { return pane->Indicator(1) && pane->Indicator(1)->isVisibleTo(pane); }))
      << "no alarm icon: pulls " << camera_.Of("PullMessages").size() << " renews " << camera_.Of("Renew").size()
      << " motion tick " << cam->mLastMotionTick << " rows " << AlarmRows() - rowsBefore;
  EXPECT_EQ(AlarmRows(), rowsBefore + 1);

  // The control pane: Up pressed and released, then the brightness slider.
  ControlPane* controls = nullptr;
  QWidget* up = nullptr;
  ASSERT_NO_FATAL_FAILURE(AttachControls(pane, &controls, &up));
  PtzPane* ptz = controls->GetPtzPane();
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return camera_.Of("ContinuousMove").size() == 1; }));
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return camera_.Of("Stop").size() == 1; }));
  // By the profile of the stream shown: the camera refuses the PTZ
  // configuration's token.
  const char* shownProfile = cam->ShowsMainStream() ? "main" : "sub";
  EXPECT_EQ(SoapValue(camera_.Of("ContinuousMove")[0].body, "ProfileToken"), shownProfile);
  EXPECT_EQ(SoapValue(camera_.Of("Stop")[0].body, "ProfileToken"), shownProfile);
  ImagePane* image = controls->GetImagePane();
  QSlider* bright = image->Slider(ImagePane::kBrightness);
  // 10 on the 0-254 slider, scaled by the camera's brightness range (0-100
  // where it names none).
  const OnvifPeerMode::ImagingRange range =
      GetParam().imagingRanges.empty() ? OnvifPeerMode::ImagingRange{0, 100} : GetParam().imagingRanges[0];
  const int shown = static_cast<int>(std::lround((10 - range.min) * 254 / (range.max - range.min)));
  ASSERT_TRUE(PumpUntil([&] { return bright->value() == shown; })) << "no imaging settings: " << bright->value();
  // The PTZ page reads them too (the iris): the write's read-back is one more.
  ASSERT_TRUE(PumpUntil([&] { return ptz->mIrisRead; }));
  const size_t reads = camera_.Of("GetImagingSettings").size();
  bright->setSliderDown(true);
  bright->setSliderPosition(200);
  bright->setSliderDown(false);
  ASSERT_TRUE(PumpUntil([&] { return camera_.Of("GetImagingSettings").size() == reads + 1; }));
  ASSERT_EQ(camera_.Of("SetImagingSettings").size(), 1u);
  // Saved on the camera's scale, the settings not moved left as they were.
  camera_.Edit([&](OnvifCameraScript& s) {
    EXPECT_NEAR(s.brightness, range.min + (range.max - range.min) * 200 / 254.0, 1e-3);
    EXPECT_EQ(s.contrast, 40);
    EXPECT_EQ(s.saturation, 30);
  });
  EXPECT_EQ(bright->value(), 200);

  // Another pane selected, then the camera's again: the PTZ and image pages
  // read the camera anew from one GetProfiles, however often the selection
  // is told.
  const size_t profiles = camera_.Of("GetProfiles").size();
  const size_t configs = camera_.Of("GetConfiguration").size(), options = camera_.Of("GetOptions").size();
  const size_t moveOptions = camera_.Of("GetMoveOptions").size();
  QWidget* other = tree->GetVideoWndFrame()->GetVideoWndAt(1);
  ASSERT_NE(other, nullptr);
  QTest::mouseClick(other, Qt::LeftButton);
  QTest::mouseClick(pane, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] {
    return camera_.Of("GetConfiguration").size() > configs && camera_.Of("GetOptions").size() >= options + 2 &&
           camera_.Of("GetMoveOptions").size() >= moveOptions + 1;
  }));
  // Every selection message was handled before the one answer came: one
  // read of each page (the PTZ page's options for its iris, the image
  // page's for its sliders).
  EXPECT_EQ(camera_.Of("GetProfiles").size(), profiles + 1);
  EXPECT_EQ(camera_.Of("GetConfiguration").size(), configs + 1);
  EXPECT_EQ(camera_.Of("GetOptions").size(), options + 2);
  EXPECT_EQ(camera_.Of("GetMoveOptions").size(), moveOptions + 1);

  // The sheet's ONVIF pages; "Basic Info" shows the camera's model.
  std::vector<std::string> labels;
  QString model, firmware;
  ModalScript script;
  script.Then<DeviceConfig>(
      [](DeviceConfig& sheet) { return sheet.isVisible() && sheet.Tree()->topLevelItemCount() > 0; },
      [&](DeviceConfig& sheet) {
        for (int i = 0; i < sheet.Tree()->topLevelItemCount(); ++i)
          labels.push_back(sheet.Tree()->topLevelItem(i)->text(0).toStdString());
        sheet.Tree()->setCurrentItem(sheet.Tree()->topLevelItem(0));
      });
  const auto modelOf = [](DeviceConfig& sheet) {
    auto* edit = sheet.Pages().empty() ? nullptr : sheet.Pages()[0]->findChild<QLineEdit*>("1102");
    return edit ? edit->text() : QString();
  };
  script.Then<DeviceConfig>([&](DeviceConfig& sheet) { return !modelOf(sheet).isEmpty(); },
                            [&](DeviceConfig& sheet) {
                              model = modelOf(sheet);
                              firmware = sheet.Pages()[0]->findChild<QLineEdit*>("1104")->text();
                              sheet.reject();
                            });
  DeviceTreeCtrl::SetMenuHook([](QMenu* menu) { return ChooseByText(menu, "Device Remote Config"); });
  tree->SelectCaret(item);
  const QPoint at = tree->visualItemRect(item).center();
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree->viewport(), &menu);
  ASSERT_TRUE(PumpUntil([&] { return script.Done(); })) << "the sheet did not show the camera's pages";
  EXPECT_EQ(labels, (std::vector<std::string>{"Basic Info", "OSD", "Time", "Motion"}));
  EXPECT_EQ(model.toStdString(), "VC-200");
  EXPECT_EQ(firmware.toStdString(), "V5.1.7");
  EXPECT_EQ(camera_.Refused(), 0);
  EXPECT_EQ(camera_.Misaddressed(), 0);
}

// Closed with the camera open and a pull the camera holds for 30 s, the
// program is gone before the camera answers it: it waited for none of it.
TEST_P(OnvifCameraProgram, ClosesWithAPullHeldWithoutWaitingForIt) {
  QTreeWidgetItem* item = nullptr;
  TreeItemData_IPCam* cam = nullptr;
  ASSERT_NO_FATAL_FAILURE(Start(&item, &cam));
  ASSERT_NE(theApp.mOnvifMan, nullptr);
  theApp.mOnvifMan->SetPullHoldSec(30);
  camera_.Edit([](OnvifCameraScript& s) { s.pullDelayMs = 30000; });
  // The item has one pull out at a time: the last one sent is the one held
  // (after a strict camera's answer to one asked with the usual hold).
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<SoapRequest> pulls = camera_.Of("PullMessages");
    return !pulls.empty() && SoapValue(pulls.back().body, "Timeout") == "PT30S" && camera_.HeldPulls() >= 1;
  }, 40000)) << "no pull held";
  theApp.ExitInstance();
  EXPECT_EQ(theApp.mOnvifMan, nullptr);
  EXPECT_GE(camera_.HeldPulls(), 1) << "the close waited for the camera to answer the pull";
  EXPECT_EQ(camera_.Refused(), 0);
}

// After a power cut the PC is up before its camera: the program starts with
// the camera off. The pane says it failed to connect and no stream is tried
// on a guessed path; once the camera is back, with no one touching anything,
// it plays, raises its alarm and moves.
TEST_P(OnvifCameraProgram, ACameraOffAtTheStartPlaysAlarmsAndMovesOnceItIsBack) {
  camera_.peer().SetDown(true);
  QTreeWidgetItem* item = nullptr;
  TreeItemData_IPCam* cam = nullptr;
  ASSERT_NO_FATAL_FAILURE(Start(&item, &cam));
  VideoWnd* pane = cam->GetVideoWnd();
  ASSERT_TRUE(PumpUntil([&] { return pane->GetTitle() == QLatin1String("Failed to connect"); }))
      << pane->GetTitle().toStdString();
  ASSERT_TRUE(PumpUntil([&] { return camera_.peer().TurnedAway() >= 2; })) << "the camera was not asked again";
  EXPECT_EQ(cam->mMainDevice, nullptr);
  EXPECT_EQ(cam->mSubDevice, nullptr);
  EXPECT_TRUE(camera_.peer().Requests().empty());

  camera_.peer().SetDown(false);
  ASSERT_TRUE(PumpUntil([&] { return !pane->GetPicture().isNull(); }, 60000)) << "no picture reached the pane";
  EXPECT_EQ(cam->mRtspPort, server_.port());
  EXPECT_EQ(cam->GetStreamUrl(true), GetParam().mainPath);
  EXPECT_EQ(cam->GetStreamUrl(false), GetParam().subPath);

  const int rowsBefore = AlarmRows();
  camera_.Edit([](OnvifCameraScript& s) { s.pulls = {"true"}; });
  ASSERT_TRUE(PumpUntil([&] { return pane->Indicator(1) && pane->Indicator(1)->isVisibleTo(pane); }, 60000))
      << "no alarm icon";
  EXPECT_EQ(AlarmRows(), rowsBefore + 1);

  ControlPane* controls = nullptr;
  QWidget* up = nullptr;
  ASSERT_NO_FATAL_FAILURE(AttachControls(pane, &controls, &up));
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return camera_.Of("ContinuousMove").size() == 1; }));
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return camera_.Of("Stop").size() == 1; }));
  EXPECT_EQ(camera_.Refused(), 0);
  EXPECT_EQ(camera_.Misaddressed(), 0);
}

// The camera falls silent (it takes every request and answers none) and the
// program is closed: its Unsubscribe and the requests out are ended, not
// waited for, whatever their time-out.
TEST_P(OnvifCameraProgram, ClosesWithASilentCameraWithoutWaitingForItsRequests) {
  QTreeWidgetItem* item = nullptr;
  TreeItemData_IPCam* cam = nullptr;
  ASSERT_NO_FATAL_FAILURE(Start(&item, &cam));
  ASSERT_TRUE(PumpUntil([&] { return !cam->OnvifSubscriptionUrl().empty(); }));
  ASSERT_NE(theApp.mOnvifMan, nullptr);
  theApp.mOnvifMan->SetTimeoutSec(600);  // only the close can end them
  theApp.mOnvifMan->SetPullHoldSec(600);
  camera_.peer().Hold();
  ASSERT_TRUE(PumpUntil([&] { return camera_.peer().Waiting() >= 1; }, 40000)) << "nothing went to the camera";
  theApp.ExitInstance();
  EXPECT_EQ(theApp.mOnvifMan, nullptr);
  EXPECT_GE(camera_.peer().Waiting(), 1) << "the close waited for the camera";
  EXPECT_FALSE(camera_.Of("Unsubscribe").empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, OnvifCameraProgram,
                         ::testing::Values(OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });

// A camera whose PTZ service is https only: the program reaches it over TLS
// under the CA its settings name, and a press moves and stops the head.
class OnvifCameraWithHttpsPtz : public OnvifCameraProgram {};

TEST_P(OnvifCameraWithHttpsPtz, MovesThroughItsTlsService) {
  QTreeWidgetItem* item = nullptr;
  TreeItemData_IPCam* cam = nullptr;
  ASSERT_NO_FATAL_FAILURE(Start(&item, &cam));
  ASSERT_EQ(camera_.ServiceUrl("ptz").rfind("https://", 0), 0u);
  ControlPane* controls = nullptr;
  QWidget* up = nullptr;
  ASSERT_NO_FATAL_FAILURE(AttachControls(cam->GetVideoWnd(), &controls, &up));
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return camera_.Motion().panTilt; }));
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return camera_.Of("Stop").size() == 1 && !camera_.Motion().panTilt; }));
  EXPECT_EQ(camera_.Refused(), 0);
  EXPECT_EQ(camera_.Misaddressed(), 0);
}

OnvifPeerMode StrictWithHttpsPtz() {
  OnvifPeerMode mode = OnvifPeerMode::Strict();
  mode.name = "strict_https_ptz";
  mode.httpsService = "ptz";
  return mode;
}

INSTANTIATE_TEST_SUITE_P(Modes, OnvifCameraWithHttpsPtz, ::testing::Values(StrictWithHttpsPtz()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(OnvifCameraWrongPassword, ThePaneSaysTheLoginIsInvalid) {
  QTreeWidgetItem* item = nullptr;
  TreeItemData_IPCam* cam = nullptr;
  ASSERT_NO_FATAL_FAILURE(Start(&item, &cam));
  VideoWnd* pane = cam->GetVideoWnd();
  ASSERT_TRUE(PumpUntil([&] { return camera_.Refused() > 0 && cam->OnvifLoginRefused(); }));
  // Whatever the stream then reports: the default path is none of the server's.
  ASSERT_TRUE(PumpUntil([&] {
    return pane->GetTitle().trimmed().compare("Invalid user or password", Qt::CaseInsensitive) == 0;
  })) << pane->GetTitle().toStdString();
  EXPECT_TRUE(camera_.Of("GetStreamUri").empty());
  // The camera's clock is left as it was.
  if (GetParam().strict) {
    EXPECT_LE(std::abs(static_cast<long>(camera_.Now() - std::time(nullptr) - GetParam().clockOffsetSec)), 5L);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OnvifCameraWrongPassword,
                         ::testing::Values(OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
