// The PTZ and image pages on an ONVIF camera: a loopback ONVIF camera gets
// the profiles with the camera's login, the PTZ configuration, moves and
// stops, and the imaging settings with their maxima.
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ImagePane.h"
#include "OnvifMan.h"
#include "PtzPane.h"
#include "support/pane_rig.h"
#include "support/soap_peer.h"

namespace {

using clienttest::PumpUntil;

using panetest::CameraRig;
using panetest::PaneWorld;

float Num(const std::string& text) { return text.empty() ? -999.0f : std::stof(text); }

class OnvifPanesTest : public ::testing::TestWithParam<OnvifPeerMode> {
 protected:
  OnvifPanesTest() : cam_(GetParam()) {}
  void SetUp() override {
    ASSERT_TRUE(man_.Create());
    rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, cam_.port());
  }
  void TearDown() override {
    ptz_.reset();
    image_.reset();
    man_.Preclose();
  }
  PtzPane& Ptz() {
    ptz_ = std::make_unique<PtzPane>(3011, [this] { return &rig_->camera; });
    ptz_->resize(240, 330);
    ptz_->show();
    return *ptz_;
  }
  ImagePane& Image() {
    image_ = std::make_unique<ImagePane>(3012, [this] { return &rig_->camera; });
    image_->resize(480, 480);
    image_->show();
    return *image_;
  }
  QWidget* Control(QWidget* page, int id) { return ctlpane::Control(page, id); }
  // Presses and releases the control; the ContinuousMove and Stop it sent.
  std::pair<SoapRequest, SoapRequest> Hold(int id) {
    const size_t moves = cam_.Of("ContinuousMove").size(), stops = cam_.Of("Stop").size();
    QWidget* w = Control(ptz_.get(), id);
    QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
    EXPECT_TRUE(PumpUntil([&] { return cam_.Of("Stop").size() == stops + 1; })) << id;
    if (cam_.Of("Stop").size() != stops + 1 || cam_.Of("ContinuousMove").size() != moves + 1) return {};
    return {cam_.Of("ContinuousMove").back(), cam_.Of("Stop").back()};
  }
  void SetSpeed(int speed) {
    auto* slider = static_cast<QSlider*>(Control(ptz_.get(), PtzPane::kSpeedSlider));
    slider->setSliderDown(true);
    slider->setSliderPosition(speed);
    slider->setSliderDown(false);
  }

  PaneWorld world_;
  OnvifCamera cam_;
  OnvifMan man_;
  std::unique_ptr<CameraRig> rig_;
  std::unique_ptr<PtzPane> ptz_;
  std::unique_ptr<ImagePane> image_;
};

TEST_P(OnvifPanesTest, PtzMovesAtTheSpeedsShareOfTheLimitsAndStops) {
  PtzPane& pane = Ptz();
  pane.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return pane.mZoomMax != 0; }));
  EXPECT_EQ(cam_.Refused(), 0);
  EXPECT_EQ(cam_.Misaddressed(), 0);
  EXPECT_EQ(SoapValue(cam_.Of("GetConfiguration")[0].body, "PTZConfigurationToken"), "ptz_main");
  EXPECT_FLOAT_EQ(pane.mPanMax, 0.8f);
  EXPECT_FLOAT_EQ(pane.mTiltMin, -0.6f);
  const struct {
    int speed, id;
    float x, y, zoom;
    const char* panTilt;
    const char* zoomStop;
  } cases[] = {
      {30, 1000, 0, 30 * 0.015625 * 0.6, 0, "true", "false"},
      {30, 1001, 0, -30 * 0.015625 * 0.6, 0, "true", "false"},
      {30, 1002, -30 * 0.015625 * 0.8, 0, 0, "true", "false"},
      {60, 1003, 0.9375 * 0.8, 0, 0, "true", "false"},
      {60, 1011, 0, 0, 0.9375 * 0.4, "false", "true"},
      {60, 1010, 0, 0, -0.9375 * 0.4, "false", "true"},
      {0, 1000, 0, 0, 0, "true", "false"},
      {30, 1006, 0, 0, 0, "true", "false"},  // iris: the token alone
  };
  for (const auto& c : cases) {
    SetSpeed(c.speed);
    const auto [move, stop] = Hold(c.id);
    EXPECT_EQ(SoapValue(move.body, "ProfileToken"), "ptz_main") << c.id;
    EXPECT_NEAR(Num(SoapValue(move.body, "PanTilt", "x")), c.x, 1e-6) << c.id;
    EXPECT_NEAR(Num(SoapValue(move.body, "PanTilt", "y")), c.y, 1e-6) << c.id;
    EXPECT_NEAR(Num(SoapValue(move.body, "Zoom", "x")), c.zoom, 1e-6) << c.id;
    EXPECT_EQ(SoapValue(stop.body, "PanTilt"), c.panTilt) << c.id;
    EXPECT_EQ(SoapValue(stop.body, "Zoom"), c.zoomStop) << c.id;
  }
}

TEST_P(OnvifPanesTest, PtzWithoutLimitsMovesAtZero) {
  cam_.Edit([](OnvifCameraScript& s) { s.ptzLimits = false; });
  PtzPane& pane = Ptz();
  pane.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetConfiguration").size() == 1 && man_.WorkerCount() == 0; }));
  SetSpeed(60);
  const auto [move, stop] = Hold(1003);
  EXPECT_NEAR(Num(SoapValue(move.body, "PanTilt", "x")), 0, 1e-9);
  EXPECT_EQ(pane.mPanMax, 0.0f);
}

TEST_P(OnvifPanesTest, ImageShowsTheSettingsUnscaledAndSendsAllThreeWithTheMaxima) {
  ImagePane& pane = Image();
  pane.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return pane.mMaxSaturation != 0 && pane.Slider(ImagePane::kSaturation)->value() == 30; }));
  EXPECT_EQ(cam_.Refused(), 0);
  EXPECT_EQ(cam_.Misaddressed(), 0);
  EXPECT_EQ(pane.Slider(ImagePane::kBrightness)->value(), 50);
  EXPECT_EQ(pane.Slider(ImagePane::kContrast)->value(), 40);
  EXPECT_EQ(SoapValue(cam_.Of("GetImagingSettings")[0].body, "VideoSourceToken"), "vsrc");
  QSlider* bright = pane.Slider(ImagePane::kBrightness);
  bright->setSliderDown(true);
  bright->setSliderPosition(127);
  bright->setSliderDown(false);
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetImagingSettings").size() == 2 && man_.WorkerCount() == 0; }));
  ASSERT_EQ(cam_.Of("SetImagingSettings").size(), 1u);
  const std::string set = cam_.Of("SetImagingSettings")[0].body;
  EXPECT_NEAR(Num(SoapValue(set, "Brightness")), 127 * 100.0 / 255, 1e-4);
  EXPECT_NEAR(Num(SoapValue(set, "Contrast")), 40 * 100.0 / 255, 1e-4);
  EXPECT_NEAR(Num(SoapValue(set, "ColorSaturation")), 30 * 100.0 / 255, 1e-4);
  // The camera's value comes back on the slider.
  EXPECT_EQ(bright->value(), 49);
  pane.RestoreDefaults();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("SetImagingSettings").size() == 2; }));
  EXPECT_NEAR(Num(SoapValue(cam_.Of("SetImagingSettings")[1].body, "Contrast")), 50.19608, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Modes, OnvifPanesTest,
                         ::testing::Values(OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
