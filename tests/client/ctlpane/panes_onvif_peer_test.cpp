// The PTZ and image pages on an ONVIF camera: a loopback ONVIF camera gets
// the profiles with the camera's login, the PTZ configuration, moves and
// stops that name the profile, and imaging settings scaled both ways by the
// ranges of its options.
#include <QSignalBlocker>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ImagePane.h"
#include "OnvifMan.h"
#include "PtzPane.h"
#include "support/pane_rig.h"
#include "support/soap_peer.h"
#include "support/wait.h"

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
  EXPECT_EQ(SoapValue(cam_.Of("GetConfiguration")[0].body, "PTZConfigurationToken"),
            std::string(GetParam().ptzTokenPrefix) + "main");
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
    // The profile's token: the camera refuses the configuration's.
    EXPECT_EQ(SoapValue(move.body, "ProfileToken"), "main") << c.id;
    EXPECT_EQ(SoapValue(stop.body, "ProfileToken"), "main") << c.id;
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

// The slider position of a camera value and the value of a position.
int Position(float v, float min, float max) { return static_cast<int>(std::lround((v - min) * 254.0 / (max - min))); }
float ValueAt(int p, float min, float max) { return static_cast<float>(min + (max - min) * p / 254.0); }

TEST_P(OnvifPanesTest, APageDropsTheRepliesOfTheCameraShownBefore) {
  OnvifPeerMode mode = GetParam();
  mode.ptzTokenPrefix = "other_";
  const OnvifPeerMode::ImagingRange bright = mode.imagingRanges.empty() ? OnvifPeerMode::ImagingRange{0, 100}
                                                                        : mode.imagingRanges[0];
  const struct {
    const char* page;
    std::function<void()> make, attach;
    const char* followUp;  // what the page asks after the profiles
    std::function<bool()> showsOther;
  } pages[] = {
      {"ptz", [&] { Ptz(); }, [&] { ptz_->AttachCamera(); }, "GetConfiguration", [&] { return ptz_->mPanMax == 0.5f; }},
      {"image", [&] { Image(); }, [&] { image_->AttachCamera(); }, "GetImagingSettings",
       [&] { return image_->Slider(ImagePane::kBrightness)->value() == Position(80, bright.min, bright.max); }},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    ptz_.reset();
    image_.reset();
    rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, cam_.port());
    p.make();
    const size_t asked = cam_.Of(p.followUp).size();
    p.attach();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of(p.followUp).size() == asked + 1 && man_.WorkerCount() == 0; }));
    // The page asks the first camera again and shows another before it answers.
    cam_.peer().Hold();
    p.attach();
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return cam_.peer().Waiting() == 1; }));
    OnvifCamera other(mode);
    other.Edit([](OnvifCameraScript& s) {
      s.panMax = 0.5f;
      s.brightness = 80;
    });
    const std::unique_ptr<CameraRig> first = std::move(rig_);
    rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, other.port());
    p.attach();
    cam_.peer().Release();
    ASSERT_TRUE(PumpUntil([&] { return !other.Of(p.followUp).empty() && man_.WorkerCount() == 0; }));
    EXPECT_EQ(cam_.Of(p.followUp).size(), asked + 1);
    EXPECT_EQ(other.Of(p.followUp).size(), 1u);
    if (std::string(p.page) == "ptz") {
      EXPECT_EQ(SoapValue(other.Of("GetConfiguration")[0].body, "PTZConfigurationToken"), "other_main");
    }
    EXPECT_TRUE(p.showsOther());
    EXPECT_EQ(other.Refused(), 0);
    EXPECT_EQ(other.Misaddressed(), 0);
    ptz_.reset();
    image_.reset();
  }
}

TEST_P(OnvifPanesTest, ImageScalesByTheRangesAndWritesOnlyTheSettingMoved) {
  using Range = OnvifPeerMode::ImagingRange;
  const struct {
    Range ranges[3];  // brightness, contrast, saturation
    float values[3];
  } cases[] = {
      {{{0, 100}, {0, 100}, {0, 100}}, {50, 40, 30}},
      {{{-50, 50}, {-50, 50}, {-50, 50}}, {-12.5f, 0, 37.3f}},
      {{{0, 255}, {0, 1}, {-100, 100}}, {128, 0.35f, -100}},
  };
  const int kIds[3] = {ImagePane::kBrightness, ImagePane::kContrast, ImagePane::kSaturation};
  const char* kNames[3] = {"Brightness", "Contrast", "ColorSaturation"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ranges[0].min);
    cam_.Edit([&](OnvifCameraScript& s) {
      s.mode.imagingRanges.assign(c.ranges, c.ranges + 3);
      s.brightness = c.values[0];
      s.contrast = c.values[1];
      s.saturation = c.values[2];
    });
    const auto camera = [&] {
      float v[3];
      cam_.Edit([&](OnvifCameraScript& s) { v[0] = s.brightness, v[1] = s.contrast, v[2] = s.saturation; });
      return std::vector<float>(v, v + 3);
    };
    ImagePane& pane = Image();
    const auto idle = [&](size_t reads) {
      return PumpUntil([&] { return cam_.Of("GetImagingSettings").size() == reads && man_.WorkerCount() == 0; });
    };
    size_t reads = cam_.Of("GetImagingSettings").size() + 1;
    pane.AttachCamera();
    ASSERT_TRUE(idle(reads));
    EXPECT_EQ(cam_.Refused(), 0);
    EXPECT_EQ(cam_.Misaddressed(), 0);
    // Imaging names the video source, not its configuration.
    EXPECT_EQ(SoapValue(cam_.Of("GetImagingSettings").back().body, "VideoSourceToken"), "vsrc");
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(pane.Slider(kIds[i])->value(), Position(c.values[i], c.ranges[i].min, c.ranges[i].max)) << kNames[i];

    // Each slider in turn: released where it stands, three times, then moved.
    for (int i = 0; i < 3; ++i) {
      QSlider* slider = pane.Slider(kIds[i]);
      const int to = slider->value() == 200 ? 60 : 200;
      for (int position : {slider->value(), slider->value(), slider->value(), to}) {
        const std::vector<float> before = camera();
        const size_t sets = cam_.Of("SetImagingSettings").size();
        slider->setSliderDown(true);
        slider->setSliderPosition(position);
        slider->setSliderDown(false);
        ASSERT_TRUE(idle(++reads)) << kNames[i] << " " << position;
        ASSERT_EQ(cam_.Of("SetImagingSettings").size(), sets + 1);
        const std::string set = cam_.Of("SetImagingSettings").back().body;
        const std::vector<float> after = camera();
        for (int k = 0; k < 3; ++k) {
          if (k != i) {
            EXPECT_EQ(SoapValue(set, kNames[k]), "") << "untouched " << kNames[k] << " sent";
            EXPECT_EQ(after[k], before[k]) << kNames[k];
          } else if (position == to) {
            EXPECT_NEAR(after[k], ValueAt(to, c.ranges[k].min, c.ranges[k].max), 1e-4) << kNames[k];
          } else {
            EXPECT_EQ(after[k], before[k]) << "an unmoved " << kNames[k] << " changed";
          }
        }
        EXPECT_EQ(slider->value(), position) << "read back";
      }
    }
    // "Default": the middle of each range.
    const size_t sets = cam_.Of("SetImagingSettings").size();
    pane.RestoreDefaults();
    ASSERT_TRUE(idle(++reads));
    ASSERT_EQ(cam_.Of("SetImagingSettings").size(), sets + 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(camera()[static_cast<size_t>(i)], ValueAt(128, c.ranges[i].min, c.ranges[i].max), 1e-4);
      EXPECT_EQ(pane.Slider(kIds[i])->value(), 128);
    }
  }
}

TEST_P(OnvifPanesTest, AFailedReadLeavesTheSlidersAndWritesNothing) {
  const struct {
    const char* what;
    bool http401;
    const char* password;
    bool noRanges;
  } cases[] = {
      {"refused login", false, "wrong", false},
      {"refused login, HTTP 401", true, "wrong", false},
      {"options without ranges", false, "pw", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cam_.Edit([&](OnvifCameraScript& s) {
      s.http401 = c.http401;
      s.mode.imagingRanges = GetParam().imagingRanges;
      if (c.noRanges) s.mode.imagingRanges = {{5, 5}, {5, 5}, {5, 5}};
    });
    // A camera item keeps its session: one of its own for each login.
    image_.reset();
    rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, cam_.port());
    rig_->camera.row.devicePassword = c.password;
    ImagePane& pane = Image();
    const int shown[3] = {77, 140, 3};
    const int ids[3] = {ImagePane::kBrightness, ImagePane::kContrast, ImagePane::kSaturation};
    for (int i = 0; i < 3; ++i) {
      QSignalBlocker quiet(pane.Slider(ids[i]));
      pane.Slider(ids[i])->setValue(shown[i]);
    }
    const size_t asked = cam_.Of("GetProfiles").size();
    pane.AttachCamera();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetProfiles").size() == asked + 1 && man_.WorkerCount() == 0; }));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pane.Slider(ids[i])->value(), shown[i]) << ids[i];
    // A slider moved now has no scale to be written on.
    QSlider* bright = pane.Slider(ImagePane::kBrightness);
    bright->setSliderDown(true);
    bright->setSliderPosition(10);
    bright->setSliderDown(false);
    pane.RestoreDefaults();
    ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
    EXPECT_TRUE(cam_.Of("SetImagingSettings").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OnvifPanesTest,
                         ::testing::Values(OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
