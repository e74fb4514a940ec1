// The playback panes: opening through the local, NVR and cloud players, the
// alerts, the speed, the draw source, player events handed to the UI thread
// as 1164, the cloud pane's status events and the playback grid's pane kinds.
#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>

#include "LangMan.h"
#include "LiveMessages.h"
#include "NvrVodVideoWnd.h"
#include "VideoWndCB.h"
#include "VodConfigCB.h"
#include "VodVideoWnd.h"
#include "VodVideoWndFrame.h"
#include "VumoCloudVideoWnd.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"
#include "support/fake_trace_viewer.h"
#include "support/live_fakes.h"
#include "support/media_fixtures.h"
#include "support/scripted_player.h"
#include "support/wait.h"

namespace {

using Calls = std::vector<std::string>;

class Speed : public VodConfigCB {
 public:
  double GetPlaySpeed() override { return 2.0; }
};

class EventSink : public VideoWndCB {
 public:
  void OnVideoWndEvent(CStringEx text) override { texts.emplace_back(text.c_str()); }
  std::vector<std::string> texts;
};

class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

class VodVideoWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    lang_.LoadLanguages(1033);
    SetLiveHost(LiveHost{[this](const std::string& t) { alerts_.push_back(t); }, {}, [this] { return page_; },
                         [this] { return &lang_; }});
    NvrFilePlayer::SetMaker([this]() -> NvrFilePlayer* {
      ++made_;
      nvr_ = new ScriptedNvrPlayer;
      return nvr_;
    });
    VumoCloudPlayer::SetMaker([this]() -> VumoCloudPlayer* {
      ++made_;
      cloud_ = new ScriptedCloudPlayer;
      return cloud_;
    });
  }
  void TearDown() override {
    NvrFilePlayer::SetMaker({});
    VumoCloudPlayer::SetMaker({});
    ResetLiveHost();
  }
  void Pump() {
    for (int i = 0; i < 3; ++i) {
      platform::qt::PumpNow();
      QApplication::processEvents();
    }
  }

  LiveEnv env_;
  CLangMan lang_;
  std::vector<std::string> alerts_;
  int page_ = 0;
  int made_ = 0;
  ScriptedNvrPlayer* nvr_ = nullptr;      // owned by its pane
  ScriptedCloudPlayer* cloud_ = nullptr;  // owned by its pane
};

TEST_F(VodVideoWndTest, LocalFileThatDoesNotOpenAlertsAndStillBindsThePlayer) {
  VodVideoWnd pane;
  EXPECT_EQ(pane.ClosePlayer(), -1);  // no player yet
  const std::string missing = env_.root() + "/none.mp4";
  EXPECT_NE(pane.Open(missing.c_str(), 0, 0), 0);
  ASSERT_NE(pane.GetPlayer(), nullptr);
  EXPECT_EQ(pane.GetDrawVideo(), pane.GetPlayer());
  EXPECT_EQ(pane.GetPlayer()->GetPlayStatus(), 0);
  EXPECT_EQ(alerts_, Calls{"Fail to play,please make sure record file is valid"});
  LocalFilePlayer* first = pane.GetPlayer();
  EXPECT_NE(pane.Open(missing.c_str(), 0, 0), 0);
  EXPECT_EQ(pane.GetPlayer(), first);  // the same player, reopened
  EXPECT_EQ(pane.ClosePlayer(), 0);
  EXPECT_EQ(pane.GetDrawVideo(), nullptr);
}

TEST_F(VodVideoWndTest, NvrPaneGivesItsWindowAfterASuccessfulOpen) {
  NvrVodVideoWnd pane;
  Speed speed;
  pane.SetVodConfigCB(&speed);
  EXPECT_EQ(pane.Open("IP=1.2.3.4\r\n", 1, 1700000000LL), 0);
  ASSERT_EQ(made_, 1);
  EXPECT_EQ(nvr_->Calls(), (Calls{"SetLocalFilePlayerCB", "Open:IP=1.2.3.4\r\n:1:1700000000", "SetVideoWindow",
                                  "SetSpeed", "Play"}));
  EXPECT_EQ(nvr_->window.load(), static_cast<long>(pane.GetSafeHwnd()));
  EXPECT_EQ(nvr_->speed, 2.0);
  EXPECT_EQ(pane.GetDrawVideo(), nvr_);
  // A second open reuses the player; a failed one closes it and alerts.
  nvr_->openResult = -7;
  EXPECT_EQ(pane.Open("x", 0, 0), -7);
  EXPECT_EQ(made_, 1);
  const Calls calls = nvr_->Calls();
  EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"Open:x:0:0", "Close"}));
  EXPECT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(pane.GetDrawVideo(), nvr_);
}

TEST_F(VodVideoWndTest, SpeedWithoutSourceIsOneAndPlayResultIsReturned) {
  NvrVodVideoWnd pane;
  pane.Open("x", 0, 0);
  nvr_->playResult = 5;
  EXPECT_EQ(pane.Open("y", 0, 0), 5);
  EXPECT_EQ(nvr_->speed, 1.0);
}

TEST_F(VodVideoWndTest, NvrPaneWithoutAPlayerMakerFailsWithTheAlert) {
  NvrFilePlayer::SetMaker({});
  NvrVodVideoWnd pane;
  EXPECT_EQ(pane.Open("x", 0, 0), -1);
  EXPECT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(pane.GetDrawVideo(), nullptr);
}

TEST_F(VodVideoWndTest, PlayerEventsReachTheUiThreadAsMessages) {
  NvrVodVideoWnd pane;
  pane.Open("x", 0, 0);
  // Without a callback: play done closes and unbinds; a good snapshot alerts.
  nvr_->Fire("event=EVT_SnapAck\r\nerror=0\r\nfilePath=/snaps/a.jpg\r\n");
  nvr_->Fire("event=EVT_SnapAck\r\nerror=3\r\nfilePath=/snaps/b.jpg\r\n");
  nvr_->Fire("no event here\r\n");
  EXPECT_TRUE(alerts_.empty());  // nothing before the UI thread runs
  Pump();
  EXPECT_EQ(alerts_, Calls{"Snap success,file save as\r\n/snaps/a.jpg"});
  nvr_->Fire("event=EVT_PlayDone\r\nerror=0\r\nfilePath=x\r\n");
  Pump();
  EXPECT_EQ(nvr_->Calls().back(), "Close");
  EXPECT_EQ(pane.GetDrawVideo(), nullptr);
  // With a callback: the text goes there, nothing else happens.
  pane.Open("x", 0, 0);
  EventSink sink;
  pane.SetCallback(&sink);
  nvr_->Fire("event=EVT_PlayDone\r\nerror=0\r\nfilePath=x\r\n");
  Pump();
  EXPECT_EQ(sink.texts, Calls{"event=EVT_PlayDone\r\nerror=0\r\nfilePath=x\r\n"});
  EXPECT_EQ(pane.GetDrawVideo(), nvr_);
  pane.SetCallback(nullptr);
}

// A player that gives up on a file it cannot decode ends it with an error:
// the pane closes the player, so no time runs on, and says why.
TEST_F(VodVideoWndTest, PlayDoneWithAnErrorClosesAndAlerts) {
  NvrVodVideoWnd pane;
  pane.Open("x", 0, 0);
  nvr_->Fire("event=EVT_PlayDone\r\nerror=-1\r\nfilePath=x\r\n");
  Pump();
  EXPECT_EQ(nvr_->Calls().back(), "Close");
  EXPECT_EQ(pane.GetDrawVideo(), nullptr);
  EXPECT_EQ(alerts_, Calls{"Fail to play,please make sure record file is valid"});
}

// The local player on a file whose pictures cannot be decoded: the pane
// tells the operator, and the player is closed (no time runs on).
TEST_F(VodVideoWndTest, LocalFileThatCannotBeDecodedAlertsAndCloses) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string path = env_.root() + "/broken.mp4";
  ASSERT_TRUE(media_fixtures::MakeUndecodableMp4(path));
  VodVideoWnd pane;
  pane.resize(320, 240);
  pane.show();
  ASSERT_EQ(pane.Open(path.c_str(), 0, 0), 0);
  ASSERT_NE(pane.GetPlayer(), nullptr);
  EXPECT_NE(pane.GetPlayer()->GetPlayStatus(), 0);
  EXPECT_TRUE(alerts_.empty());
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    Pump();
    return !alerts_.empty();
  }));
  EXPECT_EQ(alerts_, Calls{"Fail to play,please make sure record file is valid"});
  EXPECT_EQ(pane.GetPlayer()->GetPlayStatus(), 0);
  EXPECT_EQ(pane.GetDrawVideo(), nullptr);
}

// Record texts carry the device's login; the trace of the event must not.
TEST_F(VodVideoWndTest, PlayerEventTracesKeepTheRecordPasswordOut) {
  ScopedRuntimeDir rt;
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  NvrVodVideoWnd pane;
  pane.Open("x", 0, 0);
  nvr_->Fire("event=EVT_RecordStart\r\nIP=10.0.0.2\r\nUSER=admin\r\nPASSWORD=Canary9x\r\nCHANNELNUM=1\r\n");
  Pump();
  ASSERT_FALSE(viewer.WaitForLine("CHANNELNUM=1", 3000).empty());
  for (const std::string& line : viewer.Lines()) EXPECT_EQ(line.find("Canary9x"), std::string::npos) << line;
}

TEST_F(VodVideoWndTest, EventForAPaneThatIsGoneIsDropped) {
  auto pane = std::make_unique<NvrVodVideoWnd>();
  pane->Open("x", 0, 0);
  const HWND hwnd = pane->GetSafeHwnd();
  nvr_->Fire("event=EVT_SnapAck\r\nerror=0\r\nfilePath=/a.jpg\r\n");  // queued, not yet handled
  pane.reset();
  Pump();
  EXPECT_TRUE(alerts_.empty());
  EXPECT_FALSE(platform::IsWindow(hwnd));
  EXPECT_FALSE(platform::PostMessage(hwnd, kMsgPlayerEvent, 0, 0));
}

// The device's first stream reports Connected, never ChannelConnected: the
// pane draws the recording from then on.
TEST_F(VodVideoWndTest, CloudPaneDrawsOnceTheStreamIsOpen) {
  VumoCloudVideoWnd pane;
  pane.resize(160, 120);
  pane.show();
  ASSERT_EQ(pane.Open("IP=dev\r\nBEGIN_TIME=1\r\n", 0, 0), 0);
  cloud_->Fire("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Connecting\r\n");
  Pump();
  EXPECT_EQ(pane.GetDrawVideo(), nullptr);
  cloud_->Fire("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Connected\r\n");
  Pump();
  EXPECT_EQ(pane.GetDrawVideo(), cloud_);
}

TEST_F(VodVideoWndTest, CloudPaneOpensWithoutBindingAndFollowsTheStatus) {
  VumoCloudVideoWnd pane;
  pane.resize(160, 120);
  pane.show();
  Speed speed;
  pane.SetVodConfigCB(&speed);
  EXPECT_EQ(pane.Open("IP=dev\r\nBEGIN_TIME=1\r\n", 0, 0), 0);
  EXPECT_EQ(cloud_->Calls(), (Calls{"SetLocalFilePlayerCB", "Open:IP=dev\r\nBEGIN_TIME=1\r\n:0:0", "SetVideoWindow",
                                    "SetSpeed", "Play"}));
  EXPECT_EQ(pane.GetDrawVideo(), nullptr);
  Pump();
  PaintCounter counter(&pane);
  cloud_->Fire("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Connecting\r\n");
  Pump();
  cloud_->Fire("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Connecting\r\n");
  Pump();
  EXPECT_EQ(pane.GetTitle().toStdString(), "Connecting");
  EXPECT_EQ(counter.paints, 1);
  cloud_->Fire("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_ChannelConnected\r\n");
  Pump();
  EXPECT_EQ(pane.GetDrawVideo(), cloud_);
  cloud_->Fire("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Connected\r\n");
  Pump();
  EXPECT_EQ(pane.GetDrawVideo(), cloud_);
  cloud_->Fire("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Disconnected\r\n");
  Pump();
  EXPECT_EQ(pane.GetDrawVideo(), nullptr);
  // Other events go to the base handler unchanged.
  EventSink sink;
  pane.SetCallback(&sink);
  cloud_->Fire("event=EVT_PlayDone\r\nerror=0\r\nfilePath=IP=dev\r\n");
  Pump();
  EXPECT_EQ(sink.texts, Calls{"event=EVT_PlayDone\r\nerror=0\r\nfilePath=IP=dev\r\n"});
  pane.SetCallback(nullptr);
  // A second open reuses the player.
  EXPECT_EQ(pane.Open("IP=dev\r\n", 0, 0), 0);
  EXPECT_EQ(made_, 1);
}

TEST_F(VodVideoWndTest, CloudPaneOpenFailures) {
  VumoCloudVideoWnd pane;
  cloud_ = nullptr;
  VumoCloudPlayer::SetMaker([] { return static_cast<VumoCloudPlayer*>(nullptr); });
  EXPECT_EQ(pane.Open("x", 0, 0), -1);  // no player: no alert
  EXPECT_TRUE(alerts_.empty());
  VumoCloudPlayer::SetMaker([this]() -> VumoCloudPlayer* {
    cloud_ = new ScriptedCloudPlayer;
    cloud_->openResult = -1;
    return cloud_;
  });
  EXPECT_EQ(pane.Open("x", 0, 0), -1);
  EXPECT_EQ(cloud_->Calls(), (Calls{"SetLocalFilePlayerCB", "Open:x:0:0", "Close"}));
  EXPECT_EQ(alerts_, Calls{"Fail to play,please make sure record file is valid"});
  EXPECT_EQ(pane.GetDrawVideo(), nullptr);
}

TEST_F(VodVideoWndTest, PlaybackGridMakesThePaneKindOfThePage) {
  QWidget page;
  for (int kind = 0; kind < 4; ++kind) {
    page_ = kind;
    VodVideoWndFrame grid(&page);
    grid.SetVideoWndCount(16);
    grid.Create();
    ASSERT_EQ(grid.GetVideoWndCount(), 16);
    VideoWnd* pane = grid.GetVideoWndAt(15);
    switch (kind) {
      case 0:
        EXPECT_NE(dynamic_cast<VodVideoWnd*>(pane), nullptr);
        EXPECT_EQ(dynamic_cast<NvrVodVideoWnd*>(pane), nullptr);
        EXPECT_EQ(dynamic_cast<VumoCloudVideoWnd*>(pane), nullptr);
        break;
      case 1:
        EXPECT_NE(dynamic_cast<NvrVodVideoWnd*>(pane), nullptr);
        break;
      default:
        EXPECT_NE(dynamic_cast<VumoCloudVideoWnd*>(pane), nullptr);
        break;
    }
  }
}

}  // namespace

namespace {

TEST_F(VodVideoWndTest, AGridGoesWithItsParentWhileItsPanesPlay) {
  // The panes live beside the grid in its parent; the parent's own teardown
  // deletes the grid, which deletes its panes, each closing its player.
  page_ = 1;
  auto* parent = new QWidget;
  auto* grid = new VodVideoWndFrame(parent);
  grid->SetVideoWndCount(4);
  grid->Create();
  parent->resize(400, 300);
  parent->show();
  for (int i = 0; i < 4; ++i) dynamic_cast<VodVideoWnd*>(grid->GetVideoWndAt(i))->Open("x", 0, 0);
  QApplication::processEvents();
  delete parent;
}

}  // namespace
