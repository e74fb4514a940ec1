// A power cut at an ONVIF camera while its control pages are attached and its
// device pages are open: the pages say the camera does not answer, a page
// opened meanwhile says so instead of staying empty, and within a minute of
// the camera's return every control and page works again with nobody
// touching anything, on the fake clock.
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "DevicePageSheet.h"
#include "ImagePane.h"
#include "OnvifDeviceInfo.h"
#include "OnvifMan.h"
#include "OnvifSession.h"
#include "PtzPane.h"
#include "PtzPreset.h"
#include "ctrlmessagebar.h"
#include "livehost.h"
#include "platform/clock.h"
#include "platform/qt/qtwinmsg.h"
#include "client/support/pump_until.h"
#include "support/pane_rig.h"
#include "support/soap_peer.h"

namespace {

using clienttest::PumpUntil;
using panetest::CameraRig;
using panetest::PaneWorld;

constexpr int kStrNotAnswered = 4472;

std::atomic<uint64_t> gNow{7'000'000};
uint64_t FakeNow() { return gNow.load(); }

class Sheet : public QWidget, public DevicePageSheet {
 public:
  CameraDevice* GetCameraDevice() override { return nullptr; }
  QivCmdEventSource* GetCmdEventSource() override { return nullptr; }
};

class OnvifCameraReturnTest : public ::testing::TestWithParam<OnvifPeerMode> {
 protected:
  OnvifCameraReturnTest() : cam_(GetParam()) {}
  void SetUp() override {
    platform::SetNowMsSource(&FakeNow);
    ASSERT_TRUE(man_.Create());
    cam_.Edit([](OnvifCameraScript& s) { s.presets = {{"p1", "door"}}; });
    rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, cam_.port());
    const auto camera = [this] { return &rig_->camera; };
    ptz_ = std::make_unique<PtzPane>(3011, camera);
    image_ = std::make_unique<ImagePane>(3012, camera);
    presets_ = std::make_unique<PtzPreset>(3013, camera);
    ptz_->resize(240, 330);
    image_->resize(480, 480);
    for (QWidget* w : {static_cast<QWidget*>(ptz_.get()), static_cast<QWidget*>(image_.get()),
                       static_cast<QWidget*>(presets_.get())})
      w->show();
    sheet_.resize(900, 600);
    sheet_.show();
  }
  void TearDown() override {
    info_.reset();
    late_.reset();
    ptz_.reset();
    image_.reset();
    presets_.reset();
    man_.Preclose();
    rig_.reset();
    platform::SetNowMsSource(nullptr);
  }
  void AttachAll() {
    ptz_->AttachCamera();
    image_->AttachCamera();
    presets_->AttachCamera();
  }
  std::unique_ptr<OnvifDeviceInfo> OpenInfo() {
    auto page = std::make_unique<OnvifDeviceInfo>();
    page->SetOnvifTarget(cam_.peer().Url(), "admin", "pw");
    page->SetOnvifSession(rig_->camera.GetOnvifSession());
    page->Create(&sheet_);
    page->resize(800, 500);
    page->show();
    return page;
  }
  static QString Model(OnvifDeviceInfo& page) {
    auto* edit = page.findChild<QLineEdit*>(QStringLiteral("1102"));
    return edit ? edit->text() : QString();
  }
  static QString Tip(OnvifDeviceInfo& page) {
    return page.TipBar().GetHost() && page.TipBar().IsBarVisible() ? page.TipBar().GetText() : QString();
  }
  bool ControlsWork() {
    return ptz_->mZoomMax != 0 && image_->Slider(ImagePane::kBrightness)->isEnabled() &&
           !presets_->OnvifTokens().empty();
  }
  // A second of the program's loop: its timers, then the requests they made.
  bool Second() {
    gNow += 1000;
    platform::qt::PumpNow();
    return PumpUntil([&] { return man_.WorkerCount() == 0; });
  }
  // Presses and releases Up: the camera moves and stops.
  bool MovesAndStops() {
    const size_t stops = cam_.Of("Stop").size();
    QWidget* up = ctlpane::Control(ptz_.get(), 1000);
    QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
    QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
    return PumpUntil([&] { return cam_.Of("Stop").size() == stops + 1 && man_.WorkerCount() == 0; });
  }

  PaneWorld world_;
  OnvifCamera cam_;
  OnvifMan man_;
  std::unique_ptr<CameraRig> rig_;
  std::unique_ptr<PtzPane> ptz_;
  std::unique_ptr<ImagePane> image_;
  std::unique_ptr<PtzPreset> presets_;
  Sheet sheet_;
  std::unique_ptr<OnvifDeviceInfo> info_, late_;
};

TEST_P(OnvifCameraReturnTest, ControlsAndPagesWorkAgainAfterAPowerCutWithNoClicks) {
  AttachAll();
  info_ = OpenInfo();
  ASSERT_TRUE(PumpUntil([&] { return ControlsWork() && Model(*info_) == "VC-200" && man_.WorkerCount() == 0; }));
  ASSERT_TRUE(MovesAndStops());

  // The power goes; the camera comes back with other firmware.
  cam_.peer().SetDown(true);
  cam_.Edit([](OnvifCameraScript& s) { s.model = "VC-300"; });
  // The operator selects the camera's pane again while it is off.
  AttachAll();
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0 && rig_->camera.GetOnvifSession()->Unanswered(); }));
  ASSERT_TRUE(Second());
  const std::string notAnswered = LiveString(kStrNotAnswered);
  EXPECT_FALSE(ControlsWork());
  EXPECT_EQ(image_->Note().toStdString(), notAnswered);
  EXPECT_EQ(Tip(*info_).toStdString(), notAnswered);
  world_.alerts.clear();
  QWidget* up = ctlpane::Control(ptz_.get(), 1000);
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_FALSE(world_.alerts.empty());
  EXPECT_EQ(world_.alerts.back(), notAnswered);
  // A page opened while it is off says so.
  late_ = OpenInfo();
  ASSERT_TRUE(Second());
  EXPECT_EQ(Tip(*late_).toStdString(), notAnswered);
  EXPECT_TRUE(Model(*late_).isEmpty());

  // Two minutes off: the session opens the camera again by itself, less and
  // less often, and nothing else is sent.
  const int before = cam_.peer().TurnedAway();
  for (int s = 0; s < 120; ++s) ASSERT_TRUE(Second());
  EXPECT_GE(cam_.peer().TurnedAway() - before, 4);
  EXPECT_LE(cam_.peer().TurnedAway() - before, 12);

  cam_.peer().SetDown(false);
  const uint64_t back = gNow;
  while (!(ControlsWork() && Model(*info_) == "VC-300" && Model(*late_) == "VC-300") && gNow - back <= 60000)
    ASSERT_TRUE(Second());
  EXPECT_LE(gNow - back, 60000u);
  EXPECT_TRUE(ControlsWork());
  EXPECT_EQ(Model(*info_), "VC-300");
  EXPECT_EQ(Model(*late_), "VC-300");
  EXPECT_TRUE(Tip(*info_).isEmpty()) << Tip(*info_).toStdString();
  EXPECT_TRUE(Tip(*late_).isEmpty()) << Tip(*late_).toStdString();
  EXPECT_TRUE(image_->Note().isEmpty()) << image_->Note().toStdString();
  EXPECT_TRUE(MovesAndStops());
  EXPECT_EQ(cam_.Refused(), 0);
  EXPECT_EQ(cam_.Misaddressed(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, OnvifCameraReturnTest,
                         ::testing::Values(OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
