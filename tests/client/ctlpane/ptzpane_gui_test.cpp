// The PTZ page offscreen: presses and releases of its controls on cameras
// reached directly (text commands on the active device), on NVR channels
// (the device configuration library's recorded controls) and on cloud
// cameras (the same texts as cloud commands), the speed slider, the right
// and the attach.
#include <QApplication>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../outside/DeviceConfig/include/DeviceConfig.h"  // before its control header
#include "PtzPane.h"
#include "device_config_control.h"
#include "support/pane_rig.h"

namespace {

using panetest::CameraRig;
using panetest::PaneWorld;
using Commands = std::vector<std::string>;

class PtzPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DCTest_Reset();
    pane_ = std::make_unique<PtzPane>(3011, [this] { return selected_; });
    pane_->resize(240, 330);
    pane_->show();
  }
  void TearDown() override { pane_.reset(); }

  QWidget* Control(int id) { return ctlpane::Control(pane_.get(), id); }
  QPoint Centre(int id) { return Control(id)->rect().center(); }
  void Click(int id, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(Control(id), button, {}, Centre(id));
    QTest::mouseRelease(Control(id), button, {}, Centre(id));
  }

  PaneWorld world_;
  TreeItemData_IPCam* selected_ = nullptr;
  std::unique_ptr<PtzPane> pane_;
};

TEST_F(PtzPaneTest, EachControlSendsItsPressAndReleaseTextsAtTheChosenSpeed) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  struct Case {
    int id;
    const char* press;
    const char* release;
  } cases[] = {
      {1000, "pelcod20ctrl   -type 1 -cmd 1  -data2 30", "pelcod20ctrl   -type 1 -cmd 9"},
      {1001, "pelcod20ctrl   -type 1 -cmd 2  -data2 30", "pelcod20ctrl   -type 1 -cmd 9"},
      {1002, "pelcod20ctrl   -type 1 -cmd 3  -data1 30", "pelcod20ctrl   -type 1 -cmd 9"},
      {1003, "pelcod20ctrl   -type 1 -cmd 4  -data1 30", "pelcod20ctrl   -type 1 -cmd 9"},
      {1004, "pelcod20ctrl   -type 2 -cmd 2  -data2 220", "pelcod20ctrl   -type 1 -cmd 9"},
      {1006, "pelcod20ctrl   -type 1 -cmd 17", "pelcod20ctrl   -type 1 -cmd 18"},
      {1007, "pelcod20ctrl   -type 1 -cmd 16", "pelcod20ctrl   -type 1 -cmd 18"},
      {1008, "pelcod20ctrl   -type 1 -cmd 13", "pelcod20ctrl   -type 1 -cmd 15"},
      {1009, "pelcod20ctrl   -type 1 -cmd 14", "pelcod20ctrl   -type 1 -cmd 15"},
      {1010, "pelcod20ctrl   -type 1 -cmd 11", "pelcod20ctrl   -type 1 -cmd 12"},
      {1011, "pelcod20ctrl   -type 1 -cmd 10", "pelcod20ctrl   -type 1 -cmd 12"},
  };
  for (const Case& c : cases) {
    QTest::mousePress(Control(c.id), Qt::LeftButton, {}, Centre(c.id));
    EXPECT_EQ(rig.TakeCommands(), Commands{c.press}) << c.id;
    QTest::mouseRelease(Control(c.id), Qt::LeftButton, {}, Centre(c.id));
    EXPECT_EQ(rig.TakeCommands(), Commands{c.release}) << c.id;
  }
  // The slider's position counts once it comes to rest.
  auto* slider = static_cast<QSlider*>(Control(PtzPane::kSpeedSlider));
  EXPECT_EQ(slider->maximum(), 60);
  slider->setSliderDown(true);
  slider->setValue(45);
  EXPECT_EQ(pane_->Speed(), 30);
  slider->setSliderDown(false);
  EXPECT_EQ(pane_->Speed(), 45);
  Click(1000);
  EXPECT_EQ(rig.TakeCommands(), (Commands{"pelcod20ctrl   -type 1 -cmd 1  -data2 45", "pelcod20ctrl   -type 1 -cmd 9"}));
  EXPECT_TRUE(world_.alerts.empty());
}

TEST_F(PtzPaneTest, TheMoveStopsWhenThePressThatStartedItEndsWherever) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  QWidget* up = Control(1000);
  const QPoint overZoom = up->mapFrom(pane_.get(), Control(1011)->geometry().center());
  const QPoint overBackground = up->mapFrom(pane_.get(), QPoint(5, pane_->height() - 5));
  const QPoint outside = up->mapFrom(pane_.get(), QPoint(pane_->width() + 40, -30));
  const struct {
    const char* how;
    std::function<void()> end;
  } ends[] = {
      {"released over Zoom +", [&] { QTest::mouseRelease(up, Qt::LeftButton, {}, overZoom); }},
      {"released over the background", [&] { QTest::mouseRelease(up, Qt::LeftButton, {}, overBackground); }},
      {"released outside the pane", [&] { QTest::mouseRelease(up, Qt::LeftButton, {}, outside); }},
      {"the window lost the activation", [&] {
         QEvent deactivate(QEvent::WindowDeactivate);
         QApplication::sendEvent(pane_.get(), &deactivate);
       }},
      {"the pane hidden", [&] { pane_->hide(); }},
      {"another camera selected", [&] { pane_->AttachCamera(); }},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.how);
    pane_->show();
    QTest::mousePress(up, Qt::LeftButton, {}, Centre(1000));
    EXPECT_EQ(pane_->HeldControl(), 1000);
    EXPECT_EQ(rig.TakeCommands(), Commands{"pelcod20ctrl   -type 1 -cmd 1  -data2 30"});
    e.end();
    // Up's own stop, once: not Zoom's, and nothing more at a late release
    // (a new camera is asked its version after the stop).
    std::vector<std::string> sent = rig.TakeCommands();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "pelcod20ctrl   -type 1 -cmd 9");
    sent.erase(sent.begin());
    sent.erase(std::remove(sent.begin(), sent.end(), "version -act list"), sent.end());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(pane_->HeldControl(), 0);
    QTest::mouseRelease(up, Qt::LeftButton, {}, Centre(1000));
    EXPECT_TRUE(rig.TakeCommands().empty());
  }
  pane_->show();
  // A right click stops Auto, and nothing else.
  Click(1004, Qt::RightButton);
  EXPECT_EQ(rig.TakeCommands(), Commands{"pelcod20ctrl   -type 1 -cmd 9"});
  Click(1000, Qt::RightButton);
  Click(1010, Qt::RightButton);
  EXPECT_TRUE(rig.TakeCommands().empty());
  // The hidden pair and the slider have no command.
  for (int id : {1012, 1013, PtzPane::kSpeedSlider}) {
    pane_->OnPtzButton(id, true);
    pane_->OnPtzButton(id, false);
  }
  EXPECT_TRUE(rig.TakeCommands().empty());
}

TEST_F(PtzPaneTest, WithoutTheRightEveryPressAndReleaseAlertsAndSendsNothing) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  world_.refused.insert("Auth.PtzControl");
  Click(1000);
  EXPECT_EQ(world_.alerts.size(), 2u);
  EXPECT_EQ(world_.alerts[0], "No Auth to do this action");
  EXPECT_TRUE(rig.TakeCommands().empty());
  // Nor does the NVR channel get anything.
  CameraRig channel("ipcam", 3, 6000);
  selected_ = &channel.camera;
  Click(1001);
  EXPECT_EQ(world_.alerts.size(), 4u);
  EXPECT_EQ(DCTest_PtzControlCount(), 0);
}

TEST_F(PtzPaneTest, AnNvrChannelMovesThroughTheLibraryWithItsChannelSelectedFirst) {
  CameraRig channel("ipcam", 3, 6000);
  selected_ = &channel.camera;
  pane_->AttachCamera();
  DCTestDevice dev{};
  ASSERT_TRUE(DCTest_PtzDevice(&dev));
  EXPECT_EQ(dev.channel, 2);
  EXPECT_STREQ(dev.address, "127.0.0.1");
  EXPECT_STREQ(dev.user, "admin");
  EXPECT_TRUE(DCTest_PtzPasswordIs("pw"));
  EXPECT_EQ(dev.port, 6000);
  EXPECT_EQ(dev.isNvr, 1);
  EXPECT_NE(dev.window, 0u);

  Click(1003);
  Click(1011);
  ASSERT_EQ(DCTest_PtzControlCount(), 4);
  const int codes[4][2] = {{DC_PTZ_RIGHT, 1}, {DC_PTZ_RIGHT, 0}, {DC_PTZ_ZOOM_IN, 1}, {DC_PTZ_ZOOM_IN, 0}};
  for (int i = 0; i < 4; ++i) {
    DCTestPtzControl c{};
    ASSERT_TRUE(DCTest_PtzControl(i, &c));
    EXPECT_EQ(c.code, codes[i][0]) << i;
    EXPECT_EQ(c.press, codes[i][1]) << i;
    EXPECT_EQ(c.speed, 30) << i;
    EXPECT_EQ(c.channel, 2) << i;
  }
  // No text command goes to an NVR channel's stream device.
  EXPECT_TRUE(channel.TakeCommands().empty());
  // The library moves no channel: each press says so, in the pack's words.
  EXPECT_EQ(world_.alerts, std::vector<std::string>(2, "PTZ of an NVR's channel needs the maker's device library, "
                                                       "which this version does not have"));
}

TEST_F(PtzPaneTest, AttachAsksADirectCameraForItsVersionAndListensOnce) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  pane_->AttachCamera();
  pane_->AttachCamera();
  EXPECT_EQ(rig.TakeCommands(), (Commands{"version -act list", "version -act list"}));
  EXPECT_EQ(rig.camera.AddListener(pane_.get()), -1);  // already there
  rig.Reply("version -act list", "[Success]version=1.0;");

  // Other kinds, no camera, or a camera without a device: nothing is sent.
  for (const char* type : {"onvif_ipc", "p2p_ipc"}) {
    CameraRig other(type, 0, 80);
    selected_ = &other.camera;
    pane_->AttachCamera();
    Click(1000);
    EXPECT_TRUE(other.TakeCommands().empty()) << type;
  }
  selected_ = nullptr;
  pane_->AttachCamera();
  Click(1000);
  CameraRig bare("ipcam", 0, 554, false);
  selected_ = &bare.camera;
  Click(1000);
  EXPECT_EQ(DCTest_PtzControlCount(), 0);
  // The ONVIF camera, with no manager to ask it, never answered: said so.
  EXPECT_EQ(world_.alerts, std::vector<std::string>{"The camera has not answered yet"});
}

// A cloud camera or a cloud NVR's channel: each text goes to the active
// device as a cloud text command, with its length and the page's window.
TEST_F(PtzPaneTest, ACloudCameraGetsTheTextsAsCloudCommands) {
  auto cloudCalls = [](CameraRig& rig) {
    std::vector<std::string> out;
    for (const std::string& c : rig.device.Calls())
      if (c.rfind("Submit", 0) == 0) out.push_back(c);
    rig.device.ClearCalls();
    return out;
  };
  for (int channel : {0, 2}) {
    CameraRig rig("p2p_ipc", channel, -1);
    selected_ = &rig.camera;
    pane_->AttachCamera();
    EXPECT_TRUE(cloudCalls(rig).empty()) << channel;
    Click(1000);
    Click(1011);
    EXPECT_EQ(cloudCalls(rig), (Commands{"SubmitVumoCmdAsync(1,pelcod20ctrl   -type 1 -cmd 1  -data2 30,40,pane)",
                                         "SubmitVumoCmdAsync(1,pelcod20ctrl   -type 1 -cmd 9,29,pane)",
                                         "SubmitVumoCmdAsync(1,pelcod20ctrl   -type 1 -cmd 10,30,pane)",
                                         "SubmitVumoCmdAsync(1,pelcod20ctrl   -type 1 -cmd 12,30,pane)"}))
        << channel;
    // Controls without a command send nothing.
    pane_->OnPtzButton(1012, true);
    pane_->OnPtzButton(PtzPane::kSpeedSlider, false);
    EXPECT_TRUE(cloudCalls(rig).empty());
  }
  EXPECT_EQ(DCTest_PtzControlCount(), 0);
  // Without the right: the alert on press and on release, nothing sent.
  CameraRig rig("p2p_ipc", 0, -1);
  selected_ = &rig.camera;
  world_.refused.insert("Auth.PtzControl");
  Click(1003);
  EXPECT_EQ(world_.alerts.size(), 2u);
  EXPECT_TRUE(cloudCalls(rig).empty());
  // Not shown (no active device): nothing, and no alert beyond the right's.
  world_.refused.clear();
  CameraRig hidden("p2p_ipc", 0, -1, false);
  selected_ = &hidden.camera;
  Click(1003);
  EXPECT_TRUE(cloudCalls(hidden).empty());
  EXPECT_EQ(world_.alerts.size(), 2u);
}

}  // namespace
