// The image page offscreen with cameras reached directly: what it asks on
// attach, what a slider at rest and "Default" write, how the two list
// replies move the sliders, the right, and NVR answers the page must drop.
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../outside/DeviceConfig/include/DeviceConfig.h"  // before its control header
#include "ImagePane.h"
#include "client/support/pump_until.h"
#include "device_config_control.h"
#include "support/pane_rig.h"

namespace {

using clienttest::PumpUntil;
using panetest::CameraRig;
using panetest::PaneWorld;
using Commands = std::vector<std::string>;

class ImagePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DCTest_Reset();
    pane_ = std::make_unique<ImagePane>(3012, [this] { return selected_; });
    pane_->show();
  }
  void TearDown() override {
    pane_.reset();
    DCTest_Reset();
  }
  int Value(int id) { return pane_->Slider(id)->value(); }
  std::vector<int> Values() {
    return {Value(ImagePane::kBrightness), Value(ImagePane::kContrast), Value(ImagePane::kSaturation)};
  }
  // The operator drags a slider to v and lets go.
  void Drag(int id, int v) {
    QSlider* s = pane_->Slider(id);
    s->setSliderDown(true);
    s->setSliderPosition(v);
    s->setSliderDown(false);
  }

  PaneWorld world_;
  TreeItemData_IPCam* selected_ = nullptr;
  std::unique_ptr<ImagePane> pane_;
};

TEST_F(ImagePaneTest, AttachReadsBothListsAndTheLastReplyShows) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  pane_->AttachCamera();
  EXPECT_EQ(rig.TakeCommands(), (Commands{"vicfg -act list", "pelcod20cfg -act list -cmd 38"}));
  rig.Reply("vicfg -act list", "[Success]bright=100;contrast=110;saturation=120;");
  EXPECT_EQ(Values(), (std::vector<int>{100, 110, 120}));
  // The second list's zero leaves its slider; a failed or a write reply
  // changes nothing.
  rig.Reply("pelcod20cfg -act list -cmd 38", "[Success]image_bright=0;image_contrst=90;image_saturation=95;");
  EXPECT_EQ(Values(), (std::vector<int>{100, 90, 95}));
  rig.Reply("vicfg -act list", "[Failed]bright=1;");
  rig.Reply("vicfg -act set -bright 5", "[Success]bright=5;");
  EXPECT_EQ(Values(), (std::vector<int>{100, 90, 95}));
  // A list without a value shows it at 0.
  rig.Reply("vicfg -act list", "[Success]contrast=7;saturation=8;");
  EXPECT_EQ(Values(), (std::vector<int>{0, 7, 8}));
  // Showing replies writes nothing back.
  EXPECT_TRUE(rig.TakeCommands().empty());
  // A new attach starts the sliders at 0.
  CameraRig cloud("p2p_ipc", 0, -1);
  selected_ = &cloud.camera;
  pane_->AttachCamera();
  EXPECT_EQ(Values(), (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(cloud.TakeCommands().empty());
  // A cloud camera has none of these settings: said so, the zeros are no
  // values to move; a camera reached directly takes them again.
  EXPECT_EQ(pane_->Note().toStdString(), "This camera offers no image settings");
  EXPECT_FALSE(pane_->Slider(ImagePane::kBrightness)->isEnabled());
  selected_ = &rig.camera;
  pane_->AttachCamera();
  EXPECT_EQ(pane_->Note(), QString());
  EXPECT_TRUE(pane_->Slider(ImagePane::kBrightness)->isEnabled());
  // No camera: nothing to set.
  selected_ = nullptr;
  pane_->AttachCamera();
  EXPECT_FALSE(pane_->Slider(ImagePane::kBrightness)->isEnabled());
}

TEST_F(ImagePaneTest, ASliderWritesWhenItComesToRest) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  QSlider* s = pane_->Slider(ImagePane::kContrast);
  s->setSliderDown(true);
  for (int v : {10, 20, 30}) s->setSliderPosition(v);
  EXPECT_TRUE(rig.TakeCommands().empty());
  s->setSliderDown(false);
  EXPECT_EQ(rig.TakeCommands(),
            (Commands{"vicfg -act set -contrast 30", "pelcod20ctrl -type 15 -cmd 5 -data1 9 -data2 30"}));
  Drag(ImagePane::kBrightness, 254);
  Drag(ImagePane::kSaturation, 0);
  EXPECT_EQ(rig.TakeCommands(),
            (Commands{"vicfg -act set -bright 254", "pelcod20ctrl -type 15 -cmd 5 -data1 8 -data2 254",
                      "vicfg -act set -saturation 0", "pelcod20ctrl -type 15 -cmd 5 -data1 10 -data2 0"}));
  // A step of the keyboard is a move that ends at once.
  s->setFocus();
  QTest::keyClick(s, Qt::Key_Right);
  EXPECT_EQ(rig.TakeCommands(),
            (Commands{"vicfg -act set -contrast 31", "pelcod20ctrl -type 15 -cmd 5 -data1 9 -data2 31"}));
}

TEST_F(ImagePaneTest, DefaultPutsTheMiddleBackWithTheCamerasOwnSaturation) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  QTest::mouseClick(ctlpane::Control(pane_.get(), ImagePane::kDefault), Qt::LeftButton);
  EXPECT_EQ(rig.TakeCommands(),
            (Commands{"vicfg -act set -bright 128 -contrast 128 -saturation 128", "vicfg -act list",
                      "pelcod20ctrl -type 15 -cmd 5 -data1 8 -data2 128",
                      "pelcod20ctrl -type 15 -cmd 5 -data1 9 -data2 128",
                      "pelcod20ctrl -type 15 -cmd 5 -data1 10 -data2 140", "pelcod20cfg -act list -cmd 38"}));
  EXPECT_EQ(ctlpane::Control(pane_.get(), ImagePane::kDefault)->property("text").toString(), "Default");
  EXPECT_TRUE(world_.alerts.empty());
}

TEST_F(ImagePaneTest, WithoutTheRightNothingIsSentAndEachTryAlerts) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  world_.refused.insert("Auth.ImageSetting");
  pane_->AttachCamera();
  EXPECT_EQ(world_.alerts.size(), 2u);
  Drag(ImagePane::kBrightness, 50);
  EXPECT_EQ(world_.alerts.size(), 4u);  // the move and the end
  pane_->RestoreDefaults();
  EXPECT_EQ(world_.alerts.size(), 10u);
  EXPECT_TRUE(rig.TakeCommands().empty());
  // An NVR channel's default asks once and sends nothing.
  CameraRig channel("ipcam", 2, 6000);
  selected_ = &channel.camera;
  pane_->RestoreDefaults();
  EXPECT_EQ(world_.alerts.size(), 11u);
  char calls[512] = {};
  DCTest_Calls(calls, sizeof calls);
  EXPECT_EQ(std::string(calls), "");
}

TEST_F(ImagePaneTest, AnNvrAnswerOfAnotherShapeIsDropped) {
  CameraRig channel("ipcam", 4, 6000);
  selected_ = &channel.camera;
  const uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
  const uint8_t eight[8] = {11, 22, 33, 44, 55, 66, 77, 88};
  DCTest_SetNvrAnswer(DC_NVR_GET_IMAGE, seven, sizeof seven);
  pane_->AttachCamera();
  ASSERT_EQ(DCTest_WaitIdle(5000), 1);
  // Another command's answer of the right length: dropped too.
  DCTest_SetNvrAnswer(DC_NVR_SET_IMAGE, eight, sizeof eight);
  pane_->RestoreDefaults();
  ASSERT_EQ(DCTest_WaitIdle(5000), 1);
  for (int i = 0; i < 20; ++i) platform::qt::PumpNow();
  // Then a good answer shows, which proves the queue was served.
  DCTest_SetNvrAnswer(DC_NVR_GET_IMAGE, eight, sizeof eight);
  pane_->AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return Value(ImagePane::kBrightness) != 0; }));
  EXPECT_EQ(Values(), (std::vector<int>{11, 22, 33}));
  EXPECT_EQ(std::vector<uint8_t>(pane_->NvrImage().begin(), pane_->NvrImage().end()),
            std::vector<uint8_t>(eight, eight + 8));
}

TEST_F(ImagePaneTest, AnAnswerAfterThePageWentIsFreedUnused) {
  CameraRig channel("ipcam", 4, 6000);
  selected_ = &channel.camera;
  const uint8_t eight[8] = {11, 22, 33, 44, 55, 66, 77, 88};
  DCTest_SetNvrAnswer(DC_NVR_GET_IMAGE, eight, sizeof eight);
  pane_->AttachCamera();
  pane_.reset();
  ASSERT_EQ(DCTest_WaitIdle(5000), 1);
  for (int i = 0; i < 20; ++i) platform::qt::PumpNow();
}

}  // namespace
