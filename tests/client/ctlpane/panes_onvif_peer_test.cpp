// The PTZ and image pages on an ONVIF camera: a loopback ONVIF camera gets
// the profiles with the camera's login, the PTZ configuration, moves and
// stops that name the profile, and imaging settings scaled both ways by the
// ranges of its options.
#include <QApplication>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ImagePane.h"
#include "OnvifMan.h"
#include "PtzPane.h"
#include "PtzPreset.h"
#include "livehost.h"
#include "PaneKit.h"
#include "platform/clock.h"
#include "platform/qt/qtwinmsg.h"
#include "support/pane_rig.h"
#include "support/soap_peer.h"
#include "support/wait.h"

namespace {

using clienttest::PumpUntil;

using panetest::CameraRig;
using panetest::PaneWorld;

float Num(const std::string& text) { return text.empty() ? -999.0f : std::stof(text); }

std::atomic<uint64_t> gNow{9'000'000};
uint64_t FakeNow() { return gNow.load(); }
// The program's clock under the test's hand while it lives.
struct FakeClock {
  FakeClock() { platform::SetNowMsSource(&FakeNow); }
  ~FakeClock() { platform::SetNowMsSource(nullptr); }
};
// The clock moves on; the timers due run, and what they sent starts.
void Advance(uint64_t ms) {
  gNow += ms;
  platform::qt::PumpNow();
}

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
    EXPECT_TRUE(PumpUntil([&] { return cam_.Of("Stop").size() == stops + 1 && man_.WorkerCount() == 0; })) << id << " stops " << cam_.Of("Stop").size() - stops << " moves " << cam_.Of("ContinuousMove").size() - moves << " workers " << man_.WorkerCount();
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
    // Every move ends by itself should its Stop be lost.
    EXPECT_EQ(SoapValue(move.body, "Timeout"), "PT10S") << c.id;
  }
  EXPECT_FALSE(cam_.Motion().panTilt);
  EXPECT_FALSE(cam_.Motion().zoom);
}

TEST_P(OnvifPanesTest, PtzNamesTheShownStreamsProfileOrTheFirstWithPtz) {
  const struct {
    const char* what;
    std::vector<std::string> ptzProfiles;
    bool showsMain;
    const char* profile;  // "" : the camera has no PTZ
  } cases[] = {
      {"main shown", {"main", "sub"}, true, "main"},
      {"sub shown", {"main", "sub"}, false, "sub"},
      {"the first profile without PTZ", {"sub"}, true, "sub"},
      {"only the first with PTZ, sub shown", {"main"}, false, "main"},
      {"no PTZ at all", {}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cam_.Edit([&](OnvifCameraScript& s) { s.ptzProfiles = c.ptzProfiles; });
    ptz_.reset();
    rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, cam_.port());
    rig_->camera.mShowMainStream = c.showsMain;
    PtzPane& pane = Ptz();
    const size_t asked = cam_.Of("GetProfiles").size(), configs = cam_.Of("GetConfiguration").size();
    const size_t moves = cam_.Of("ContinuousMove").size(), stops = cam_.Of("Stop").size();
    pane.AttachCamera();
    ASSERT_TRUE(PumpUntil([&] {
      return cam_.Of("GetProfiles").size() == asked + 1 && man_.WorkerCount() == 0 &&
             (!*c.profile || pane.mZoomMax != 0);
    }));
    world_.alerts.clear();
    SetSpeed(30);
    QWidget* up = Control(ptz_.get(), 1000);
    QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
    QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
    if (!*c.profile) {
      // Said so, and nothing asked of a PTZ service the camera has not.
      ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
      EXPECT_EQ(world_.alerts, std::vector<std::string>{"This camera has no PTZ"});
      EXPECT_EQ(cam_.Of("GetConfiguration").size(), configs);
      EXPECT_EQ(cam_.Of("ContinuousMove").size(), moves);
      EXPECT_EQ(cam_.Of("Stop").size(), stops);
      EXPECT_TRUE(pane.mProfileToken.empty());
      continue;
    }
    // The camera logs a request as it reads it and stops as it answers.
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Stop").size() == stops + 1 && man_.WorkerCount() == 0; }));
    EXPECT_TRUE(world_.alerts.empty());
    EXPECT_EQ(SoapValue(cam_.Of("GetConfiguration").back().body, "PTZConfigurationToken"),
              std::string(GetParam().ptzTokenPrefix) + c.profile);
    EXPECT_EQ(SoapValue(cam_.Of("ContinuousMove").back().body, "ProfileToken"), c.profile);
    EXPECT_EQ(SoapValue(cam_.Of("Stop").back().body, "ProfileToken"), c.profile);
    EXPECT_FALSE(cam_.Motion().panTilt);
    EXPECT_EQ(cam_.Refused(), 0);
    EXPECT_EQ(cam_.Misaddressed(), 0);
  }
}

TEST_P(OnvifPanesTest, AnotherCameraStartsWithNoneOfTheLastOnesProfileOrLimits) {
  PtzPane& pane = Ptz();
  pane.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return pane.mZoomMax != 0 && man_.WorkerCount() == 0; }));
  OnvifCamera bare(GetParam());
  bare.Edit([](OnvifCameraScript& s) { s.ptzProfiles.clear(); });
  const std::unique_ptr<CameraRig> first = std::move(rig_);
  rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, bare.port());
  pane.AttachCamera();
  // Nothing of the first camera stays, even before the second answers.
  EXPECT_TRUE(pane.mProfileToken.empty());
  EXPECT_TRUE(pane.mPtzConfigToken.empty());
  EXPECT_EQ(pane.mPanMax, 0.0f);
  EXPECT_EQ(pane.mZoomMax, 0.0f);
  ASSERT_TRUE(PumpUntil([&] { return bare.Of("GetProfiles").size() == 1 && man_.WorkerCount() == 0; }));
  const size_t moves = cam_.Of("ContinuousMove").size();
  for (int id : {1000, 1003, 1011}) {
    QWidget* w = Control(ptz_.get(), id);
    QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
  }
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  EXPECT_EQ(cam_.Of("ContinuousMove").size(), moves);
  EXPECT_TRUE(bare.Of("ContinuousMove").empty());
  EXPECT_TRUE(bare.Of("Stop").empty());
  EXPECT_EQ(world_.alerts.size(), 3u);
}

// A camera that answers its moves late: the Stop of a tap reaches it while it
// still owes the move's answer, and it stops then, not after that answer.
TEST_P(OnvifPanesTest, ATapStopsACameraThatIsSlowToAnswerItsMove) {
  PtzPane& pane = Ptz();
  pane.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return pane.mZoomMax != 0 && man_.WorkerCount() == 0; }));
  // The wait for the Stop ends long before the move's request would time
  // out and free the lane it holds: only a Stop sent beside the move passes.
  constexpr int kStopWaitMs = 10000;
  man_.SetTimeoutSec(3 * vyrtest::ScaledMs(kStopWaitMs) / 1000);
  cam_.Edit([](OnvifCameraScript& s) { s.slowOperation = "ContinuousMove"; });
  QWidget* up = Control(ptz_.get(), 1000);
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return cam_.Motion().panTilt && cam_.SlowHeld() == 1; }));
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  // The Stop has been answered (its thread joined) while the move's answer
  // is still owed.
  ASSERT_TRUE(PumpUntil(
      [&] { return cam_.Of("Stop").size() == 1 && !cam_.Motion().panTilt && man_.JobThreads() == 1; },
      kStopWaitMs));
  EXPECT_EQ(cam_.SlowHeld(), 1);
  cam_.Edit([](OnvifCameraScript& s) { s.slowOperation.clear(); });
  // Answered after its Stop, the move has its Stop sent once more: the
  // camera may have done them in that order.
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Stop").size() == 2 && man_.WorkerCount() == 0; }));
  EXPECT_FALSE(cam_.Motion().panTilt);
  EXPECT_EQ(cam_.Of("ContinuousMove").size(), 1u);
  // The next press goes out after the Stops, and moves.
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return cam_.Motion().panTilt; }));
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Stop").size() == 3 && man_.WorkerCount() == 0; }));
  EXPECT_FALSE(cam_.Motion().panTilt);
}

// A camera that works on its requests in parallel: the tap's Stop, sent
// beside its move, is done first, and the move after it. The move's answer
// comes after the Stop's: the Stop goes again, once, and the head stops
// rather than moving for the move's whole Timeout.
TEST_P(OnvifPanesTest, AStopDoneBeforeItsMoveIsSentAgainAfterTheMovesAnswer) {
  PtzPane& pane = Ptz();
  pane.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return pane.mZoomMax != 0 && man_.WorkerCount() == 0; }));
  // The move is read and kept back before it takes effect; others go past it.
  cam_.Edit([](OnvifCameraScript& s) { s.holdOperation = "ContinuousMove"; });
  QWidget* up = Control(ptz_.get(), 1000);
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("ContinuousMove").size() == 1; }));
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  // The Stop has been answered: its thread is joined, the move's runs on.
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Stop").size() == 1 && man_.JobThreads() == 1; }));
  EXPECT_FALSE(cam_.Motion().panTilt);
  cam_.Edit([](OnvifCameraScript& s) { s.holdOperation.clear(); });
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Stop").size() == 2 && man_.WorkerCount() == 0; }));
  EXPECT_FALSE(cam_.Motion().panTilt);
  EXPECT_EQ(cam_.Of("ContinuousMove").size(), 1u);
  EXPECT_EQ(SoapValue(cam_.Of("Stop")[1].body, "ProfileToken"), "main");
  EXPECT_EQ(SoapValue(cam_.Of("Stop")[1].body, "PanTilt"), "true");
  // A move answered before its Stop has no Stop again.
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return cam_.Motion().panTilt && man_.WorkerCount() == 0; }));
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Stop").size() == 3 && man_.WorkerCount() == 0; }));
  for (int i = 0; i < 20; ++i) platform::PumpWindowMessages(5);
  EXPECT_EQ(cam_.Of("Stop").size(), 3u);
  EXPECT_FALSE(cam_.Motion().panTilt);
}

// A hold arms a renewal that comes before the move's Timeout would end it,
// and its tick renews the move; the release disarms it.
TEST_P(OnvifPanesTest, AHeldMoveIsRenewedBeforeItsTimeoutEndsIt) {
  PtzPane& pane = Ptz();
  pane.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return pane.mZoomMax != 0 && man_.WorkerCount() == 0; }));
  const auto active = [&] {
    std::vector<QTimer*> on;
    for (QTimer* t : pane.findChildren<QTimer*>())
      if (t->isActive()) on.push_back(t);
    return on;
  };
  const std::vector<QTimer*> before = active();
  QWidget* up = Control(ptz_.get(), 1000);
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return cam_.Motion().panTilt && man_.WorkerCount() == 0; }));
  std::vector<QTimer*> armed;
  for (QTimer* t : active())
    if (std::find(before.begin(), before.end(), t) == before.end()) armed.push_back(t);
  ASSERT_EQ(armed.size(), 1u) << "no renewal armed by the hold";
  const std::string timeout = SoapValue(cam_.Of("ContinuousMove").back().body, "Timeout");
  ASSERT_EQ(timeout.rfind("PT", 0), 0u) << timeout;
  EXPECT_LT(armed[0]->interval(), std::stoi(timeout.substr(2)) * 1000);
  // Its tick, brought forward: the camera gets the move again.
  const size_t moves = cam_.Of("ContinuousMove").size();
  armed[0]->start(1);
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("ContinuousMove").size() > moves; }));
  EXPECT_EQ(SoapValue(cam_.Of("ContinuousMove").back().body, "Timeout"), timeout);
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  EXPECT_FALSE(armed[0]->isActive());
  ASSERT_TRUE(PumpUntil([&] { return !cam_.Motion().panTilt && man_.WorkerCount() == 0; }));
}

TEST_P(OnvifPanesTest, AHeldMoveStopsWithThePressThatStartedItWhereverItEnds) {
  PtzPane& pane = Ptz();
  pane.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return pane.mZoomMax != 0 && man_.WorkerCount() == 0; }));
  QWidget* up = Control(ptz_.get(), 1000);
  const QPoint overZoom = up->mapFrom(ptz_.get(), Control(ptz_.get(), 1011)->geometry().center());
  const struct {
    const char* how;
    std::function<void()> end;
  } ends[] = {
      {"released over Zoom +", [&] { QTest::mouseRelease(up, Qt::LeftButton, {}, overZoom); }},
      {"the window lost the activation", [&] {
         QEvent deactivate(QEvent::WindowDeactivate);
         QApplication::sendEvent(ptz_.get(), &deactivate);
       }},
      {"the pane hidden", [&] { ptz_->hide(); }},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.how);
    ptz_->show();
    const size_t moves = cam_.Of("ContinuousMove").size(), stops = cam_.Of("Stop").size();
    QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
    ASSERT_TRUE(PumpUntil([&] { return cam_.Motion().panTilt; }));
    // A hold longer than the move's Timeout renews it.
    pane.RenewHeldMove();
    e.end();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Stop").size() == stops + 1 && man_.WorkerCount() == 0; }));
    QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
    ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
    // The renewal goes out unless it still waited behind the move when the
    // Stop came, which it would have undone.
    EXPECT_GE(cam_.Of("ContinuousMove").size(), moves + 1);
    EXPECT_LE(cam_.Of("ContinuousMove").size(), moves + 2);
    ASSERT_EQ(cam_.Of("Stop").size(), stops + 1);
    // The pan-tilt stop of Up, not Zoom's: the camera stopped tilting.
    EXPECT_EQ(SoapValue(cam_.Of("Stop").back().body, "PanTilt"), "true");
    EXPECT_FALSE(cam_.Motion().panTilt);
    EXPECT_EQ(pane.HeldControl(), 0);
  }
  // A camera of another kind selected while Up is held: the ONVIF camera
  // still gets its Stop, the new one nothing.
  const size_t stops = cam_.Of("Stop").size();
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return cam_.Motion().panTilt; }));
  const std::unique_ptr<CameraRig> onvif = std::move(rig_);
  rig_ = std::make_unique<CameraRig>("ipcam", 0, 554);
  ptz_->AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Stop").size() == stops + 1 && man_.WorkerCount() == 0; }));
  EXPECT_FALSE(cam_.Motion().panTilt);
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  EXPECT_EQ(rig_->TakeCommands(), std::vector<std::string>{"version -act list"});
}

TEST_P(OnvifPanesTest, FocusAndIrisGoThroughImagingWhereTheCameraOffersThem) {
  const struct {
    const char* what;
    bool focus, iris;
  } cases[] = {{"both offered", true, true}, {"neither offered", false, false}, {"iris only", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cam_.Edit([&](OnvifCameraScript& s) {
      s.focusMove = c.focus;
      s.focusSpeedMax = 2.0f;
      s.irisOffered = c.iris;
      s.iris = -11.0f;
    });
    ptz_.reset();
    PtzPane& pane = Ptz();
    const size_t options = cam_.Of("GetMoveOptions").size();
    pane.AttachCamera();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetMoveOptions").size() == options + 1 && man_.WorkerCount() == 0; }));
    world_.alerts.clear();
    SetSpeed(32);  // half of the top speed
    const size_t moves = cam_.Of("Move").size(), sets = cam_.Of("SetImagingSettings").size();
    const size_t ptzMoves = cam_.Of("ContinuousMove").size();
    for (int id : {1009, 1008, 1007, 1006, 1006}) {
      QWidget* w = Control(ptz_.get(), id);
      QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
      if (id == 1009 && c.focus) {
        ASSERT_TRUE(PumpUntil([&] { return cam_.Motion().focus; }));
      }
      QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
      ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; })) << id;
    }
    const auto since = [&](const char* op, size_t from) {
      std::vector<SoapRequest> all = cam_.Of(op);
      all.erase(all.begin(), all.begin() + static_cast<long>(from));
      return all;
    };
    const std::vector<SoapRequest> focus = since("Move", moves), iris = since("SetImagingSettings", sets);
    // No zero PTZ move stands in for either.
    EXPECT_EQ(cam_.Of("ContinuousMove").size(), ptzMoves);
    EXPECT_FALSE(cam_.Motion().focus);
    std::vector<std::string> said;
    if (c.focus) {
      ASSERT_EQ(focus.size(), 2u);
      EXPECT_NEAR(Num(SoapValue(focus[0].body, "Speed")), 1.0f, 1e-6);
      EXPECT_NEAR(Num(SoapValue(focus[1].body, "Speed")), -1.0f, 1e-6);
    } else {
      EXPECT_TRUE(focus.empty());
      said.assign(2, "This camera does not offer this control");
    }
    if (c.iris) {
      // One step of a tenth of -22 .. 0 a press, from the iris read.
      ASSERT_EQ(iris.size(), 3u);
      const float steps[3] = {-8.8f, -11.0f, -13.2f};
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Num(SoapValue(iris[static_cast<size_t>(i)].body, "Iris")), steps[i], 1e-4) << i;
        EXPECT_EQ(SoapValue(iris[static_cast<size_t>(i)].body, "Mode"), "MANUAL");
        EXPECT_EQ(SoapValue(iris[static_cast<size_t>(i)].body, "Brightness"), "");
      }
    } else {
      EXPECT_TRUE(iris.empty());
      said.insert(said.end(), 3, "This camera does not offer this control");
    }
    EXPECT_EQ(world_.alerts, said);
    EXPECT_EQ(cam_.Refused(), 0);
    EXPECT_EQ(cam_.Misaddressed(), 0);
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
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(pane.Slider(kIds[i])->value(), Position(c.values[i], c.ranges[i].min, c.ranges[i].max)) << kNames[i];
      EXPECT_TRUE(pane.Slider(kIds[i])->isEnabled()) << kNames[i];
    }
    EXPECT_EQ(pane.Note(), QString());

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

// A read that fails leaves none of the camera shown before on the sliders:
// they stand at 0 and off, and the note says why.
TEST_P(OnvifPanesTest, AFailedReadResetsTheSlidersAndWritesNothing) {
  const struct {
    const char* what;
    bool http401;
    const char* password;
    bool noRanges;
    const char* note;
  } cases[] = {
      {"refused login", false, "wrong", false, "Invalid User or Password "},
      {"refused login, HTTP 401 to HTTP Digest", true, "wrong", false,
       "The camera refused the HTTP Digest login of user admin"},
      {"options without ranges", false, "pw", true, "This camera offers no image settings"},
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
    // A 401 that asks for HTTP Digest has the request sent once more with it.
    const size_t sent = c.http401 ? 2 : 1;
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetProfiles").size() == asked + sent && man_.WorkerCount() == 0; }));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(pane.Slider(ids[i])->value(), 0) << ids[i] << " was " << shown[i];
      // A value the camera did not give is not offered as one.
      EXPECT_FALSE(pane.Slider(ids[i])->isEnabled()) << ids[i];
    }
    EXPECT_EQ(pane.Note().toStdString(), c.note);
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

TEST_P(OnvifPanesTest, PresetsAreListedCalledStoredAndRemovedThroughThePtzService) {
  cam_.Edit([](OnvifCameraScript& s) { s.presets = {{"p1", "door"}, {"p2", "gate"}}; });
  PtzPreset tab(3013, [this] { return &rig_->camera; });
  tab.resize(470, 300);
  tab.show();
  auto* list = static_cast<QTreeWidget*>(Control(&tab, 3057));
  auto* id = static_cast<QLineEdit*>(Control(&tab, 1101));
  auto* title = static_cast<QLineEdit*>(Control(&tab, 1102));
  const auto rows = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(0).toStdString());
    return out;
  };
  const auto settle = [&](const char* op, size_t n) {
    return PumpUntil([&] { return cam_.Of(op).size() == n && man_.WorkerCount() == 0; });
  };
  using Rows = std::vector<std::string>;
  tab.AttachCamera();
  ASSERT_TRUE(settle("GetPresets", 1));
  EXPECT_EQ(rows(), (Rows{"001 door", "002 gate"}));
  EXPECT_EQ(SoapValue(cam_.Of("GetPresets")[0].body, "ProfileToken"), "main");
  // A row chosen gives its number; Call goes to its preset.
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_EQ(id->text(), "2");
  tab.OnButton(1003);
  ASSERT_TRUE(settle("GotoPreset", 1));
  EXPECT_EQ(cam_.Motion().lastGoto, "p2");
  const struct {
    const char* what;
    int button;
    const char* id;
    const char* title;
    const char* op;
    const char* token;  // the preset token the request names ("" none)
    Rows after;
  } steps[] = {
      {"Add with a title: a new preset of that name", 1002, "", "yard", "SetPreset", "",
       {"001 door", "002 gate", "003 yard"}},
      {"Set on a row: its preset takes the position and the title", 3058, "1", "front", "SetPreset", "p1",
       {"001 front", "002 gate", "003 yard"}},
      {"Del on a row", 1004, "2", "", "RemovePreset", "p2", {"001 front", "002 yard"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const size_t lists = cam_.Of("GetPresets").size(), sent = cam_.Of(step.op).size();
    id->setText(step.id);
    title->setText(step.title);
    tab.OnButton(step.button);
    // The list follows the change the camera took.
    ASSERT_TRUE(settle("GetPresets", lists + 1));
    ASSERT_EQ(cam_.Of(step.op).size(), sent + 1);
    EXPECT_EQ(SoapValue(cam_.Of(step.op).back().body, "PresetToken"), step.token);
    EXPECT_EQ(rows(), step.after);
  }
  // A name the camera holds already: its reason shows, the list stays.
  world_.alerts.clear();
  id->clear();
  title->setText("yard");
  tab.OnButton(1002);
  ASSERT_TRUE(PumpUntil([&] { return !world_.alerts.empty() && man_.WorkerCount() == 0; }));
  EXPECT_EQ(world_.alerts, std::vector<std::string>{"The camera refused: The requested name already exists"});
  EXPECT_EQ(rows(), (Rows{"001 front", "002 yard"}));
  // Nothing went to the stream device as a text command.
  EXPECT_TRUE(rig_->TakeCommands().empty());
  EXPECT_EQ(cam_.Refused(), 0);
  EXPECT_EQ(cam_.Misaddressed(), 0);

  // A camera without PTZ: the tab says so and asks nothing of it.
  cam_.Edit([](OnvifCameraScript& s) { s.ptzProfiles.clear(); });
  rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, cam_.port());
  const size_t profiles = cam_.Of("GetProfiles").size(), lists = cam_.Of("GetPresets").size();
  tab.AttachCamera();
  EXPECT_TRUE(rows().empty());
  ASSERT_TRUE(settle("GetProfiles", profiles + 1));
  world_.alerts.clear();
  id->setText("1");
  for (int button : {1002, 1003, 1004, 3058}) tab.OnButton(button);
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  EXPECT_EQ(world_.alerts, std::vector<std::string>(4, "This camera has no PTZ"));
  EXPECT_EQ(cam_.Of("GetPresets").size(), lists);
  EXPECT_EQ(cam_.Of("GotoPreset").size(), 1u);
  EXPECT_EQ(cam_.Of("RemovePreset").size(), 1u);
}

// A camera that does not answer the read of its image settings: the page
// says it did not answer (not that the camera has none), the sliders stand
// at 0 and off rather than where the camera shown before had them, and the
// read is asked again after growing waits, a bounded number of times, and at
// once when the camera is selected again.
TEST_P(OnvifPanesTest, AnUnansweredImageReadIsToldAndAskedAgainBounded) {
  const FakeClock clock;
  man_.SetTimeoutSec(1);
  cam_.Edit([](OnvifCameraScript& s) { s.silentOperation = "GetImagingSettings"; });
  ImagePane& pane = Image();
  const int ids[3] = {ImagePane::kBrightness, ImagePane::kContrast, ImagePane::kSaturation};
  for (int id : ids) {
    QSignalBlocker quiet(pane.Slider(id));
    pane.Slider(id)->setValue(200);
  }
  const std::string unanswered = LiveString(4478);
  ASSERT_EQ(unanswered, "The camera did not answer the request for its image settings");
  const auto reads = [&] { return cam_.Of("GetImagingSettings").size(); };
  const auto told = [&](size_t n) {
    return PumpUntil(
        [&] { return reads() == n && man_.WorkerCount() == 0 && pane.Note().toStdString() == unanswered; });
  };
  pane.AttachCamera();
  ASSERT_TRUE(told(1)) << pane.Note().toStdString();
  for (int id : ids) {
    EXPECT_EQ(pane.Slider(id)->value(), 0) << id;
    EXPECT_FALSE(pane.Slider(id)->isEnabled()) << id;
  }
  // Asked again after 5, 10 and 20 s, then no more.
  size_t n = 1;
  for (uint64_t wait : {5000, 10000, 20000}) {
    Advance(wait - 1);
    EXPECT_EQ(man_.WorkerCount(), 0u) << wait;
    Advance(1);
    ASSERT_TRUE(told(++n)) << wait;
  }
  Advance(120000);
  EXPECT_EQ(man_.WorkerCount(), 0u);
  EXPECT_EQ(reads(), n);
  EXPECT_EQ(pane.Note().toStdString(), unanswered);
  // Selected again once it answers: asked at once, and its values shown.
  cam_.Edit([](OnvifCameraScript& s) { s.silentOperation.clear(); });
  pane.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return reads() == n + 1 && man_.WorkerCount() == 0; }));
  EXPECT_EQ(pane.Note(), QString());
  for (int id : ids) EXPECT_TRUE(pane.Slider(id)->isEnabled()) << id;
  EXPECT_EQ(cam_.Refused(), 0);
  EXPECT_EQ(cam_.Misaddressed(), 0);
}

// A camera that does not answer the read of its presets: the list is
// emptied (not left as it was before), the page says the camera did not
// answer, and the list is asked again later and shown once it answers.
TEST_P(OnvifPanesTest, AnUnansweredPresetReadIsToldAndAskedAgain) {
  const FakeClock clock;
  man_.SetTimeoutSec(1);
  cam_.Edit([](OnvifCameraScript& s) { s.presets = {{"p1", "door"}}; });
  PtzPreset tab(3013, [this] { return &rig_->camera; });
  tab.resize(470, 300);
  tab.show();
  auto* list = static_cast<QTreeWidget*>(Control(&tab, 3057));
  const std::string unanswered = LiveString(4479);
  ASSERT_EQ(unanswered, "The camera did not answer the request for its presets");
  const auto lists = [&] { return cam_.Of("GetPresets").size(); };
  tab.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return lists() == 1 && man_.WorkerCount() == 0; }));
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(tab.Note(), QString());
  // A change the camera takes, whose list it then leaves unanswered.
  cam_.Edit([](OnvifCameraScript& s) { s.silentOperation = "GetPresets"; });
  static_cast<QLineEdit*>(Control(&tab, 1102))->setText("gate");
  tab.OnButton(1002);
  ASSERT_TRUE(PumpUntil(
      [&] { return lists() == 2 && man_.WorkerCount() == 0 && tab.Note().toStdString() == unanswered; }))
      << tab.Note().toStdString();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_TRUE(tab.OnvifTokens().empty());
  Advance(4999);
  EXPECT_EQ(man_.WorkerCount(), 0u);
  cam_.Edit([](OnvifCameraScript& s) { s.silentOperation.clear(); });
  Advance(1);
  ASSERT_TRUE(
      PumpUntil([&] { return lists() == 3 && man_.WorkerCount() == 0 && list->topLevelItemCount() == 2; }));
  EXPECT_EQ(tab.Note(), QString());
  EXPECT_EQ(cam_.Refused(), 0);
  EXPECT_EQ(cam_.Misaddressed(), 0);
}

// What only the strict camera does: serve each service at an address of its
// own.
class OnvifPanesTestStrict : public OnvifPanesTest {};

// A camera whose media service is named at an address where nothing can be
// reached: the image and preset pages say the media service cannot be
// reached, with its address, not that the camera has not answered yet.
TEST_P(OnvifPanesTestStrict, AnUnreachableMediaServiceIsToldInThePages) {
  const FakeClock clock;
  OnvifPeerMode mode = GetParam();
  mode.unreachableService = "media";
  OnvifCamera cam(mode);
  rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, cam.port());
  ImagePane& image = Image();
  PtzPreset presets(3013, [this] { return &rig_->camera; });
  presets.resize(470, 300);
  presets.show();
  image.AttachCamera();
  presets.AttachCamera();
  const std::string start = LiveString(4480).substr(0, LiveString(4480).find("%s"));
  ASSERT_EQ(start, "The camera's media service cannot be reached: ");
  ASSERT_TRUE(PumpUntil([&] {
    return man_.WorkerCount() == 0 && image.Note().startsWith(QString::fromStdString(start)) &&
           presets.Note().startsWith(QString::fromStdString(start));
  })) << image.Note().toStdString() << " / " << presets.Note().toStdString();
  const std::string media = cam.ServiceUrl("media");
  EXPECT_EQ(image.Note().toStdString(), start + media);
  EXPECT_EQ(presets.Note().toStdString(), start + media);
  EXPECT_FALSE(image.Slider(ImagePane::kBrightness)->isEnabled());
  EXPECT_TRUE(cam.Of("GetImagingSettings").empty());
  EXPECT_EQ(cam.Refused(), 0);
}

// The image page of a camera whose imaging service is https with an expired
// certificate: its note names the certificate's problem, not a camera that
// has not answered.
TEST_P(OnvifPanesTest, ARefusedCertificateIsNamedInTheImagePage) {
  if (!GetParam().strict) GTEST_SKIP() << "only the strict camera serves a service over TLS";
  OnvifPeerMode mode = GetParam();
  mode.httpsService = "imaging";
  mode.httpsCertificate = "expired";
  OnvifCamera cam(mode);
  man_.SetTls({cam.CaFile(), false});
  rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, cam.port());
  ImagePane& pane = Image();
  pane.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return !cam.Of("GetProfiles").empty() && man_.WorkerCount() == 0; }));
  const std::string note = pane.Note().toStdString();
  const std::string text = LiveString(ctlpane::kStrCertificate);
  EXPECT_EQ(note.rfind(text.substr(0, text.find("%s")), 0), 0u) << note;
  EXPECT_NE(note.find("certificate has expired"), std::string::npos) << note;
  EXPECT_TRUE(cam.Of("GetOptions").empty());
  man_.SetTls({});
}

// A press on a camera that refused the page's login says which login it
// refused instead of a camera that has not answered, and sends nothing.
TEST_P(OnvifPanesTest, APressTellsTheRefusedLogin) {
  const struct {
    const char* what;
    const char* digest;  // the camera's HTTP Digest algorithm, "" none
    const char* alert;
  } cases[] = {
      {"token", "", "Invalid User or Password "},
      {"HTTP Digest", "MD5", "The camera refused the HTTP Digest login of user admin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cam_.Edit([&](OnvifCameraScript& s) { s.httpDigest = c.digest; });
    ptz_.reset();
    rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, cam_.port());
    rig_->camera.row.devicePassword = "wrong";
    PtzPane& pane = Ptz();
    const size_t asked = cam_.Of("GetProfiles").size();
    pane.AttachCamera();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetProfiles").size() > asked && man_.WorkerCount() == 0; }));
    world_.alerts.clear();
    QWidget* up = Control(ptz_.get(), 1000);
    QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
    QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
    ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
    ASSERT_FALSE(world_.alerts.empty());
    EXPECT_EQ(world_.alerts.front(), c.alert);
    EXPECT_TRUE(cam_.Of("ContinuousMove").empty());
  }
}

// The PTZ page of a camera whose PTZ service is https with a certificate the
// program does not accept: a press tells the certificate's problem and the
// setting that would take it, not a camera that has not answered.
TEST_P(OnvifPanesTest, APressTellsARefusedCertificate) {
  if (!GetParam().strict) GTEST_SKIP() << "only the strict camera serves a service over TLS";
  OnvifPeerMode mode = GetParam();
  mode.httpsService = "ptz";
  OnvifCamera cam(mode);
  man_.SetTls({"", false});  // the system's roots: the camera's CA is unknown
  rig_ = std::make_unique<CameraRig>("onvif_ipc", 0, cam.port());
  PtzPane& pane = Ptz();
  pane.AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return !cam.Of("GetProfiles").empty() && man_.WorkerCount() == 0; }));
  const size_t alerts = world_.alerts.size();
  QWidget* up = Control(ptz_.get(), 1000);
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return world_.alerts.size() > alerts && man_.WorkerCount() == 0; }));
  const std::string alert = world_.alerts.back();
  const std::string text = LiveString(ctlpane::kStrCertificate);
  EXPECT_EQ(alert.rfind(text.substr(0, text.find("%s")), 0), 0u) << alert;
  EXPECT_NE(alert.find("unable to get local issuer certificate"), std::string::npos) << alert;
  EXPECT_NE(alert.find("CAFile"), std::string::npos) << alert;
  EXPECT_TRUE(cam.Of("ContinuousMove").empty());
  man_.SetTls({});
}

INSTANTIATE_TEST_SUITE_P(Modes, OnvifPanesTest,
                         ::testing::Values(OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Modes, OnvifPanesTestStrict, ::testing::Values(OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
