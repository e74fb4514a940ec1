// An ONVIF camera item against a loopback ONVIF camera, strict as ONVIF Core
// and forgiving: its services learned, its stream paths and RTSP port from
// the profiles, its clock set to UTC in the PC's zone, motion events from the
// pull point at its own address, lost subscriptions made again without a
// tight loop, and its close.
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTreeCtrl.h"
#include "OnvifMan.h"
#include "OnvifSession.h"
#include "TreeItemData_IPCam.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/clock.h"
#include "support/scoped_tz.h"
#include "support/soap_peer.h"
#include "support/tree_fakes.h"

namespace {

using clienttest::PumpUntil;

std::atomic<uint64_t> gNow{1'000'000};
uint64_t FakeNow() { return gNow.load(); }

class CameraOnvifTest : public ::testing::TestWithParam<OnvifPeerMode> {
 protected:
  CameraOnvifTest() : cam_(GetParam()) {}
  void SetUp() override {
    EnsureQtApp();
    SetLiveHost(LiveHost{{}, {}, {}, {}});
    TreeItemData_IPCam::SetDeviceMaker([this](bool main) {
      auto* d = new RecordingDevice(main);
      made_.push_back(d);
      return d;
    });
    ASSERT_TRUE(man_.Create());
  }
  void TearDown() override {
    item_.reset();
    man_.Preclose();
    TreeItemData_IPCam::SetDeviceMaker(nullptr);
    platform::SetNowMsSource(nullptr);
  }

  // Shown in pane 7 as the tree shows a camera: devices made anew are shown
  // there again.
  static void ShowAsTheTreeDoes(TreeItemData_IPCam& item, VideoWnd& pane) {
    pane.SetDeviceId(7);
    item.mRecreateDevices = [&item, &pane] {
      item.CreateDevices();
      item.ShowInVideoWnd(&pane, true);
    };
    item.ShowInVideoWnd(&pane, true);
  }

  TreeItemData_IPCam& MakeItem(const std::string& password = "pw") { return MakeItemAt(cam_.port(), password); }
  // The same for a camera of the test's own at port.
  TreeItemData_IPCam& MakeItemAt(int port, const std::string& password = "pw") {
    DeviceRow r;
    r.deviceId = 7;
    r.deviceType = "onvif_ipc";
    r.deviceAddress = "127.0.0.1";
    r.devicePort = port;
    r.deviceUser = "admin";
    r.devicePassword = password;
    item_ = std::make_unique<TreeItemData_IPCam>(r);
    item_->mAddAlarmLog = [this](const std::string& text) { alarms_.push_back(text); };
    item_->CreateDevices();
    return *item_;
  }
  // Opens the item and waits for its subscription.
  TreeItemData_IPCam& Subscribed() {
    TreeItemData_IPCam& item = MakeItem();
    item.StartOnvif();
    EXPECT_TRUE(PumpUntil([&] { return !item.OnvifSubscriptionUrl().empty(); }));
    return item;
  }
  // Only while the item still owns every device made.
  int Connects(const std::string& call) {
    int n = 0;
    for (RecordingDevice* d : made_) n += d->Count(call);
    return n;
  }
  bool Strict() const { return GetParam().strict; }

  OnvifCamera cam_;
  OnvifMan man_;
  std::unique_ptr<TreeItemData_IPCam> item_;
  std::vector<RecordingDevice*> made_;  // owned by the item; the first two go when it re-makes them
  std::vector<std::string> alarms_;
};

TEST_P(CameraOnvifTest, StartSendsEachRequestToItsServiceAndLearnsPathsAndPort) {
  cam_.Edit([](OnvifCameraScript& s) {
    s.mainUri = "rtsp://192.168.1.20:8554/live/ch0";
    s.subUri = "rtsp://192.168.1.20:8554/live/ch1";
  });
  TreeItemData_IPCam& item = MakeItem();
  // No stream connects before the camera has named it.
  ASSERT_TRUE(made_.empty());
  item.StartOnvif();
  ASSERT_TRUE(PumpUntil([&] { return item.GetStreamUrl(false) == "live/ch1" && !item.OnvifSubscriptionUrl().empty(); }));
  const struct {
    const char* op;
    const char* service;
  } routes[] = {{"GetSystemDateAndTime", "device"}, {"GetServices", "device"},      {"SetSystemDateAndTime", "device"},
                {"GetProfiles", "media"},           {"GetStreamUri", "media"},      {"GetEventProperties", "events"},
                {"CreatePullPointSubscription", "events"}};
  for (const auto& r : routes) {
    ASSERT_FALSE(cam_.Of(r.op).empty()) << r.op;
    for (const SoapRequest& q : cam_.Of(r.op)) EXPECT_EQ(cam_.peer().Url(q.path), cam_.ServiceUrl(r.service)) << r.op;
  }
  // The clock is set before any request that needs the login goes out.
  const std::vector<SoapRequest> all = cam_.peer().Requests();
  EXPECT_EQ(all[0].operation, "GetSystemDateAndTime");
  EXPECT_EQ(cam_.Refused(), 0);
  EXPECT_EQ(item.OnvifSubscriptionUrl(),
            cam_.peer().Url(Strict() ? "/onvif/Subscription?Idx=1" : "/onvif/device_event"));
  EXPECT_EQ(item.GetStreamUrl(true), "live/ch0");
  EXPECT_EQ(item.mRtspPort, 8554);
  ASSERT_EQ(cam_.Of("GetStreamUri").size(), 2u);
  EXPECT_EQ(SoapValue(cam_.Of("GetStreamUri")[0].body, "ProfileToken"), "main");
  // The devices are made once, on the learned port, and carry the learned
  // paths.
  EXPECT_EQ(made_.size(), 2u);
  auto* main = static_cast<RecordingDevice*>(item.mMainDevice);
  auto* sub = static_cast<RecordingDevice*>(item.mSubDevice);
  ASSERT_TRUE(main && sub);
  EXPECT_EQ(main->Count("StartConnect(127.0.0.1:8554)"), 1);
  EXPECT_EQ(sub->Count("StartConnect(127.0.0.1:8554)"), 1);
  EXPECT_GE(main->Count("SetStreamUrl(live/ch0)"), 1);
  EXPECT_GE(sub->Count("SetStreamUrl(live/ch1)"), 1);
  // Made once both paths were in: neither ever had the default one.
  EXPECT_EQ(main->Count("SetStreamUrl(stream1)"), 0);
  EXPECT_EQ(sub->Count("SetStreamUrl(stream2)"), 0);
}

TEST_P(CameraOnvifTest, ServicesFromCapabilitiesOrNoEventService) {
  const struct {
    bool getServices, events;
  } cases[] = {{false, true}, {true, false}, {false, false}};
  for (const auto& c : cases) {
    OnvifPeerMode mode = GetParam();
    mode.getServices = c.getServices;
    mode.events = c.events;
    OnvifCamera cam(mode);
    DeviceRow r;
    r.deviceType = "onvif_ipc";
    r.deviceAddress = "127.0.0.1";
    r.devicePort = cam.port();
    r.deviceUser = "admin";
    r.devicePassword = "pw";
    TreeItemData_IPCam item(r);
    item.StartOnvif();
    ASSERT_TRUE(PumpUntil([&] { return item.GetStreamUrl(false) == mode.subPath && cam.Of("GetStreamUri").size() == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return c.events ? !item.OnvifSubscriptionUrl().empty() : man_.WorkerCount() == 0; }));
    EXPECT_EQ(cam.Of("GetCapabilities").size(), c.getServices ? 0u : 1u);
    EXPECT_EQ(cam.peer().Url(cam.Of("GetProfiles")[0].path), cam.ServiceUrl("media"));
    EXPECT_EQ(cam.Refused(), 0);
    if (!c.events) {
      for (int i = 0; i < 5; ++i) item.Tick();
      ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
      EXPECT_TRUE(cam.Of("CreatePullPointSubscription").empty());
      EXPECT_TRUE(cam.Of("PullMessages").empty());
    }
    item.Close();
    ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  }
}

TEST_P(CameraOnvifTest, StreamUriEdgeCases) {
  const struct {
    int profiles;
    const char* mainUri;
    const char* main;
    const char* sub;
    int port;
    const char* subUri = "rtsp://127.0.0.1/";
  } cases[] = {
      // One profile: its stream serves both, no path guessed for the sub stream.
      {1, "rtsp://127.0.0.1/onvif/main", "onvif/main", "onvif/main", 554},
      {2, "rtsp://u:p@127.0.0.1/a/b/main0", "a/b/main0", "", 554},  // no port: 554
      {2, "rtsp://127.0.0.1/stream1", "stream1", "stream2", 554, "rtsp://127.0.0.1/stream2"},
      // Every segment and the query: the login goes in where the RTSP layer puts it.
      {2, "rtsp://127.0.0.1:8555/Streaming/Channels/101?x=1", "Streaming/Channels/101?x=1",
       "Streaming/Channels/102?transportmode=unicast&profile=Profile_2", 8555,
       "rtsp://127.0.0.1:8555/Streaming/Channels/102?transportmode=unicast&profile=Profile_2"},
  };
  for (const auto& c : cases) {
    made_.clear();
    cam_.Edit([&](OnvifCameraScript& s) {
      s.profiles = c.profiles;
      s.mainUri = c.mainUri;
      s.subUri = c.subUri;
    });
    const size_t before = cam_.Of("GetStreamUri").size();
    TreeItemData_IPCam& item = MakeItem();
    item.StartOnvif();
    ASSERT_TRUE(PumpUntil([&] { return item.GetStreamUrl(true) == c.main; })) << c.mainUri;
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetStreamUri").size() == before + static_cast<size_t>(c.profiles); }));
    ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
    EXPECT_EQ(item.GetStreamUrl(false), c.sub);
    EXPECT_EQ(item.mRtspPort, c.port);
    // Made once, when both streams were named.
    ASSERT_EQ(made_.size(), 2u) << c.mainUri;
    EXPECT_EQ(made_[0]->Count("SetStreamUrl(" + std::string(c.main) + ")"), 1) << c.mainUri;
    EXPECT_EQ(made_[1]->Count("SetStreamUrl(" + std::string(c.sub) + ")"), 1) << c.mainUri;
  }
}

TEST_P(CameraOnvifTest, ClockIsSetToUtcWithThePcsOwnZone) {
  const struct {
    const char* pc;
    const char* sent;  // "": no zone sent, the camera keeps its own
    bool daylight;
  } cases[] = {
      {"UTC0", "UTC0", false},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", true},
      {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3", true},
      {":Asia/Shanghai", "CST-8", false},
      {"Nowhere/Unknown", "", false},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.pc);
    cam_.Edit([&](OnvifCameraScript& s) { s.tz = "CST-8"; });
    const size_t before = cam_.Of("SetSystemDateAndTime").size();
    TreeItemData_IPCam& item = MakeItem();
    item.StartOnvif();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("SetSystemDateAndTime").size() == before + 1; })) << c.pc;
    ASSERT_TRUE(PumpUntil([&] { return !item.OnvifSubscriptionUrl().empty(); })) << c.pc;
    const std::string body = cam_.Of("SetSystemDateAndTime").back().body;
    EXPECT_EQ(SoapValue(body, "TZ"), c.sent) << c.pc;
    EXPECT_EQ(body.find("TimeZone>") != std::string::npos, *c.sent != 0) << c.pc;
    EXPECT_EQ(SoapValue(body, "DaylightSavings"), c.daylight ? "true" : "false") << c.pc;
    EXPECT_LE(std::abs(static_cast<long>(SoapUtc(body) - std::time(nullptr))), 5L) << c.pc;
    if (Strict()) {
      // The camera's clock is right now, in the zone sent or its own.
      EXPECT_LE(std::abs(static_cast<long>(cam_.Now() - std::time(nullptr))), 5L) << c.pc;
      EXPECT_EQ(cam_.Zone(), *c.sent ? c.sent : "CST-8") << c.pc;
    }
  }
  EXPECT_EQ(cam_.Refused(), 0);
}

// A device whose connection failed as the stream layer reports it.
class FailedDevice : public RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  CameraDeviceStatus GetDeviceStatus() const override { return deviceStatus_Disconnected; }
  CameraDeviceDisconnectReason GetDisconnectReason() const override { return disconnectReason_ConnectFail; }
};

TEST_P(CameraOnvifTest, AWrongPasswordIsRefusedSetsNothingAndThePaneSaysSo) {
  TreeItemData_IPCam::SetDeviceMaker([this](bool main) {
    auto* d = new FailedDevice(main);
    made_.push_back(d);
    return d;
  });
  const std::string invalid = LiveString(164);
  ASSERT_EQ(QString::fromStdString(invalid).trimmed().toLower().toStdString(), "invalid user or password");
  // The login the camera refused is named: the token's refusal is a wrong
  // user or password; an HTTP Digest one says so; HTTP Basic is not sent.
  const std::string digest = "The camera refused the HTTP Digest login of user admin";
  const std::string basic = LiveString(4482);
  ASSERT_EQ(basic.rfind("The camera asks for an HTTP Basic login", 0), 0u) << basic;
  const struct {
    const char* what;
    bool http401;
    const char* digest;  // the camera's HTTP Digest algorithm, "" none
    bool basic;
    const char* password;
    const std::string* title;  // null: not refused
  } cases[] = {
      {"token refused", false, "", false, "wrong", &invalid},
      {"401 to HTTP Digest", true, "", false, "wrong", &digest},
      {"HTTP Digest MD5 refused", false, "MD5", false, "wrong", &digest},
      {"HTTP Digest SHA-256 refused", false, "SHA-256", false, "wrong", &digest},
      {"HTTP Basic asked", false, "", true, "pw", &basic},
      {"right password", false, "", false, "pw", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool refused = c.title != nullptr;
    cam_.Edit([&](OnvifCameraScript& s) {
      s.http401 = c.http401;
      s.httpDigest = c.digest;
      s.httpBasic = c.basic;
    });
    const int refusals = cam_.Refused();
    const time_t clock = cam_.Now();
    platform::SetNowMsSource(&FakeNow);  // the retries wait on it
    TreeItemData_IPCam& item = MakeItem(c.password);
    VideoWnd pane;
    pane.SetDeviceId(7);
    item.ShowInVideoWnd(&pane, true);
    item.StartOnvif();
    if (refused) {
      ASSERT_TRUE(PumpUntil([&] { return cam_.Refused() >= refusals + 3 && man_.WorkerCount() == 0; }))
          << cam_.Refused() - refusals << " workers " << man_.WorkerCount();
      EXPECT_TRUE(cam_.Of("GetStreamUri").empty());
      EXPECT_EQ(item.GetStreamUrl(true), "stream1");
      EXPECT_TRUE(item.OnvifSubscriptionUrl().empty());
      EXPECT_LE(std::abs(static_cast<long>(cam_.Now() - clock)), 5L);
    } else {
      ASSERT_TRUE(PumpUntil([&] { return !item.OnvifSubscriptionUrl().empty() && man_.WorkerCount() == 0; }));
    }
    EXPECT_EQ(item.OnvifLoginRefused(), refused);
    if (refused) EXPECT_EQ(pane.GetTitle().toStdString(), *c.title);
    else EXPECT_NE(pane.GetTitle().toStdString(), invalid);
    // Refused, the camera named no stream: none connects on a guessed path.
    EXPECT_EQ(item.GetActiveDevice() == nullptr, refused);
    // The stream's own failure later does not hide why.
    if (!refused) {
      item.OnDeviceEvent(item.GetActiveDevice(),
                         CStringEx("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Disconnected\r\n"));
    }
    EXPECT_EQ(pane.GetTitle().toStdString(), refused ? *c.title : "Failed to connect");
    // Without a subscription ticks send nothing more for a while; with one
    // the pull goes on.
    const size_t sent = cam_.peer().Requests().size();
    const size_t renews = cam_.Of("Renew").size();
    cam_.Edit([](OnvifCameraScript& s) { s.pulls = {""}; });  // answered at once, not held
    for (int i = 0; i < (refused ? 5 : 1); ++i) item.Tick();
    if (refused) {
      ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
      EXPECT_EQ(cam_.peer().Requests().size(), sent);
      EXPECT_TRUE(cam_.Of("PullMessages").empty());
    } else {
      ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Renew").size() == renews + 1; }));
    }
    item.ShowInVideoWnd(nullptr, true);
  }
}

TEST_P(CameraOnvifTest, MotionTrueRaisesOneAlarmAndFalseNone) {
  const struct {
    const char* value;
    size_t alarms;
  } cases[] = {{"true", 1}, {"false", 0}};
  for (const auto& c : cases) {
    alarms_.clear();
    TreeItemData_IPCam& item = Subscribed();
    cam_.Edit([&](OnvifCameraScript& s) { s.pulls = {c.value}; });
    const size_t renews = cam_.Of("Renew").size();
    item.Tick();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Renew").size() == renews + 1; }));
    ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
    EXPECT_EQ(alarms_.size(), c.alarms) << c.value;
    EXPECT_EQ(item.mLastMotionTick != 0, c.alarms == 1);
    EXPECT_EQ(cam_.peer().Url(cam_.Of("Renew").back().path), item.OnvifSubscriptionUrl());
    EXPECT_EQ(cam_.peer().Url(cam_.Of("PullMessages").back().path), item.OnvifSubscriptionUrl());
    EXPECT_EQ(SoapValue(cam_.Of("PullMessages").back().body, "To"), item.OnvifSubscriptionUrl());
    EXPECT_EQ(cam_.Refused(), 0);
  }
}

TEST_P(CameraOnvifTest, ASilentCameraNeverGetsASecondPullQueued) {
  TreeItemData_IPCam& item = Subscribed();
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  cam_.peer().Hold();
  for (int i = 0; i < 40; ++i) {
    item.Tick();
    platform::PumpWindowMessages(2);
  }
  ASSERT_TRUE(PumpUntil([&] { return cam_.peer().Waiting() == 1; }));
  EXPECT_EQ(cam_.Of("PullMessages").size(), 1u);
  cam_.Edit([](OnvifCameraScript& s) { s.pulls = {""}; });
  cam_.peer().Release();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Renew").size() == 1 && man_.WorkerCount() == 0; }));
  EXPECT_EQ(cam_.Of("PullMessages").size(), 1u);
  // The next tick pulls again once the Renew came back.
  item.Tick();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("PullMessages").size() == 2; }));
}

// A pull the camera holds for its whole time-out comes back as a pull, not as
// a receive time-out of the client.
TEST_P(CameraOnvifTest, AHeldPullOutlastsTheRequestTimeOut) {
  if (!Strict()) GTEST_SKIP() << "only the strict camera holds a pull";
  man_.SetTimeoutSec(1);
  man_.SetPullHoldSec(2);
  TreeItemData_IPCam& item = Subscribed();
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  item.Tick();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Renew").size() == 1; }, 10000));
  EXPECT_EQ(SoapValue(cam_.Of("PullMessages")[0].body, "Timeout"), "PT2S");
  EXPECT_EQ(item.OnvifSubscriptionUrl(), cam_.peer().Url("/onvif/Subscription?Idx=1"));
}

// The camera restarts: its subscription is gone; it is made again after a
// wait, and a camera that keeps refusing is asked less and less often.
TEST_P(CameraOnvifTest, ALostSubscriptionIsMadeAgainWithABackOff) {
  if (!Strict()) GTEST_SKIP() << "only the strict camera loses subscriptions";
  platform::SetNowMsSource(&FakeNow);
  TreeItemData_IPCam& item = Subscribed();
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  cam_.Restart();
  const auto tickIdle = [&] {
    item.Tick();
    return PumpUntil([&] { return man_.WorkerCount() == 0; });
  };
  ASSERT_TRUE(tickIdle());  // the pull meets ResourceUnknownFault
  EXPECT_TRUE(item.OnvifSubscriptionUrl().empty());
  const size_t subscribes = cam_.Of("CreatePullPointSubscription").size();
  const size_t sent = cam_.peer().Requests().size();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(tickIdle());
  EXPECT_EQ(cam_.peer().Requests().size(), sent);  // no tight loop
  gNow += 1000;
  ASSERT_TRUE(tickIdle());
  EXPECT_EQ(cam_.Of("CreatePullPointSubscription").size(), subscribes + 1);
  ASSERT_EQ(item.OnvifSubscriptionUrl(), cam_.peer().Url("/onvif/Subscription?Idx=2"));
  cam_.Edit([](OnvifCameraScript& s) { s.pulls = {"true"}; });
  ASSERT_TRUE(tickIdle());
  EXPECT_EQ(alarms_.size(), 1u);

  // Now the event service is gone too: each failure doubles the wait.
  cam_.Edit([](OnvifCameraScript& s) { s.mode.events = false; });
  cam_.Restart();
  ASSERT_TRUE(tickIdle());  // the pull fails: 1 s
  std::vector<size_t> attempts;
  for (int second = 0; second < 16; ++second) {
    gNow += 1000;
    ASSERT_TRUE(tickIdle());
    attempts.push_back(cam_.Of("CreatePullPointSubscription").size() - subscribes - 1);
  }
  // Tried after 1 s, then 2 s, 4 s and 8 s later.
  EXPECT_EQ(attempts, (std::vector<size_t>{1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4}));
}

// The camera starts again an hour later with its clock three hours off:
// every token made at the old offset is refused as a wrong password would
// be. The clock is read once more, the subscription made again within a
// minute of ticks, and motion raises its alarm; no loop of requests follows.
TEST_P(CameraOnvifTest, ACameraBackWithAnotherClockIsReadAgainAndAlarmsReturn) {
  platform::SetNowMsSource(&FakeNow);
  TreeItemData_IPCam& item = Subscribed();
  VideoWnd pane;
  pane.SetDeviceId(7);
  item.ShowInVideoWnd(&pane, true);
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  gNow += 3600 * 1000;
  const size_t reads = cam_.Of("GetSystemDateAndTime").size();
  cam_.Restart(-10801);
  const auto tickIdle = [&] {
    gNow += 600;
    // The program's loop serves the session's timer between ticks.
    platform::qt::PumpNow();
    item.Tick();
    return PumpUntil([&] { return man_.WorkerCount() == 0; });
  };
  const uint64_t restarted = gNow;
  do {
    ASSERT_TRUE(tickIdle());
  } while ((item.OnvifSubscriptionUrl().empty() || (Strict() && cam_.Subscriptions() == 0)) &&
           gNow - restarted < 60000);
  EXPECT_FALSE(item.OnvifSubscriptionUrl().empty());
  EXPECT_LT(gNow - restarted, 60000u);
  EXPECT_FALSE(item.OnvifLoginRefused());
  EXPECT_NE(pane.GetTitle().toStdString(), LiveString(164));
  if (Strict()) {
    EXPECT_EQ(cam_.Of("GetSystemDateAndTime").size(), reads + 1);  // read once
    EXPECT_GE(cam_.Refused(), 1);
    EXPECT_LE(cam_.Refused(), 3);
  }
  // Motion after the restart: one event, one alarm.
  const size_t alarms = alarms_.size();
  cam_.RaiseMotion(true);
  for (int i = 0; i < 20 && cam_.MotionDelivered() == 0; ++i) ASSERT_TRUE(tickIdle());
  EXPECT_EQ(cam_.MotionDelivered(), 1);
  EXPECT_EQ(alarms_.size(), alarms + 1);
  // Pulling on: only pulls and renews, the clock left alone.
  const size_t sent = cam_.peer().Requests().size();
  const size_t pulls = cam_.Of("PullMessages").size() + cam_.Of("Renew").size();
  cam_.Edit([](OnvifCameraScript& s) { s.pulls = {"", "", "", "", ""}; });
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tickIdle());
  EXPECT_EQ(cam_.peer().Requests().size() - sent, cam_.Of("PullMessages").size() + cam_.Of("Renew").size() - pulls);
  EXPECT_EQ(cam_.Of("GetSystemDateAndTime").size(), reads + (Strict() ? 1 : 0));
  item.ShowInVideoWnd(nullptr, true);
}

// Opened twice in a row (added to a live tree, then double-clicked) while
// the first subscription is still out: the camera keeps one subscription
// and every motion event raises one alarm.
TEST_P(CameraOnvifTest, AReopenedCameraKeepsOneSubscriptionAndOneAlarmPerEvent) {
  platform::SetNowMsSource(&FakeNow);
  man_.SetPullHoldSec(1);
  TreeItemData_IPCam& item = MakeItem();
  cam_.Edit([](OnvifCameraScript& s) { s.holdOperation = "CreatePullPointSubscription"; });
  item.StartOnvif();
  ASSERT_TRUE(PumpUntil([&] { return !cam_.Of("CreatePullPointSubscription").empty(); }));
  item.StartOnvif();
  // The second open's subscription waits behind the first, as the item's
  // requests run one after the other.
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("SetSystemDateAndTime").size() == 2 && man_.WorkerCount() == 1; }));
  cam_.Edit([](OnvifCameraScript& s) { s.holdOperation.clear(); });
  ASSERT_TRUE(PumpUntil([&] {
    return cam_.Of("CreatePullPointSubscription").size() == 2 && !item.OnvifSubscriptionUrl().empty() &&
           man_.WorkerCount() == 0;
  }));
  if (Strict()) {
    EXPECT_EQ(cam_.Subscriptions(), 1);
    EXPECT_EQ(item.OnvifSubscriptionUrl(), cam_.peer().Url("/onvif/Subscription?Idx=2"));
  }
  const auto tickIdle = [&] {
    gNow += 4000;  // beyond the alarm rows' gap: a second alarm would show
    item.Tick();
    return PumpUntil([&] { return man_.WorkerCount() == 0; });
  };
  for (int event = 1; event <= 2; ++event) {
    const size_t alarms = alarms_.size();
    cam_.RaiseMotion(true);
    for (int i = 0; i < 10 && cam_.MotionDelivered() < event; ++i) ASSERT_TRUE(tickIdle());
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(tickIdle());
    EXPECT_EQ(cam_.MotionDelivered(), event);
    EXPECT_EQ(alarms_.size(), alarms + 1) << event;
  }
  EXPECT_EQ(cam_.Refused(), 0);
}

TEST_P(CameraOnvifTest, CloseUnsubscribesAndNoEarlierResultArrives) {
  TreeItemData_IPCam& item = Subscribed();
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  const std::string subscription = item.OnvifSubscriptionUrl();
  cam_.peer().Hold();
  item.Tick();
  ASSERT_TRUE(PumpUntil([&] { return cam_.peer().Waiting() == 1; }));
  item.Close();
  ASSERT_TRUE(PumpUntil([&] { return cam_.peer().Waiting() == 2; }));
  cam_.peer().Release();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Unsubscribe").size() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  EXPECT_EQ(cam_.peer().Url(cam_.Of("Unsubscribe")[0].path), subscription);
  EXPECT_TRUE(cam_.Of("Renew").empty());  // the pull's result never reached the item
  EXPECT_EQ(cam_.Refused(), 0);
  if (Strict()) {
    EXPECT_EQ(cam_.Subscriptions(), 0);
  }
}

// The camera holds a pull for 30 s. A reopen meanwhile (its pane closed, the
// camera opened again) learns the camera and subscribes anew at once, the old
// subscription's pull given up, and closing the camera ends the new one's at
// once: the camera still holds both when the item has none left running.
TEST_P(CameraOnvifTest, AHeldPullDelaysNoReopenAndEndsWithTheClose) {
  man_.SetPullHoldSec(30);
  cam_.Edit([](OnvifCameraScript& s) { s.pullDelayMs = 30000; });
  TreeItemData_IPCam& item = Subscribed();
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  item.Tick();
  ASSERT_TRUE(PumpUntil([&] { return cam_.HeldPulls() == 1; }));
  const size_t profiles = cam_.Of("GetProfiles").size(), uris = cam_.Of("GetStreamUri").size();
  const size_t subscribes = cam_.Of("CreatePullPointSubscription").size();
  item.StartOnvif();
  ASSERT_TRUE(PumpUntil([&] {
    return cam_.Of("GetStreamUri").size() == uris + 2 && !item.OnvifSubscriptionUrl().empty();
  }, 10000)) << "the reopen waited behind the held pull";
  EXPECT_EQ(cam_.Of("GetProfiles").size(), profiles + 1);
  EXPECT_EQ(cam_.Of("CreatePullPointSubscription").size(), subscribes + 1);
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }, 10000)) << "the old pull still runs";
  item.Tick();
  ASSERT_TRUE(PumpUntil([&] { return cam_.HeldPulls() == 2; }));
  EXPECT_EQ(cam_.peer().Url(cam_.Of("PullMessages").back().path), item.OnvifSubscriptionUrl());
  EXPECT_EQ(man_.WorkerCount(), 1u);
  item.Close();
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }, 10000)) << "the close waited for the held pull";
  EXPECT_EQ(cam_.HeldPulls(), 2);
  EXPECT_TRUE(cam_.Of("Renew").empty());  // no pull came back to the item
  EXPECT_EQ(cam_.Of("Unsubscribe").size(), 2u);
  EXPECT_EQ(cam_.Refused(), 0);
}

// A device whose stream connected, pictures or not.
class ConnectedDevice : public RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  CameraDeviceStatus GetDeviceStatus() const override { return deviceStatus_Connected; }
};

// Opened again from the tree after the camera's password changed: the
// streams learned at the last opening serve at once, so the stream may
// connect (the pane back to the camera's address) before the camera refuses
// the ONVIF login: the pane still says why.
TEST_P(CameraOnvifTest, ARefusalAfterTheStreamConnectedStillReachesThePane) {
  TreeItemData_IPCam::SetDeviceMaker([this](bool main) {
    auto* d = new ConnectedDevice(main);
    made_.push_back(d);
    return d;
  });
  platform::SetNowMsSource(&FakeNow);
  TreeItemData_IPCam& item = Subscribed();
  ASSERT_TRUE(PumpUntil([&] { return made_.size() == 2 && man_.WorkerCount() == 0; }));
  cam_.Edit([](OnvifCameraScript& s) { s.password = "changed"; });
  const int refused = cam_.Refused();
  VideoWnd pane;
  pane.SetDeviceId(7);
  item.StartOnvif();
  item.ShowInVideoWnd(&pane, true);
  item.OnDeviceEvent(item.GetActiveDevice(),
                     CStringEx("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Connected\r\n"));
  ASSERT_EQ(pane.GetTitle().toStdString(), item.row.deviceAddress);
  ASSERT_TRUE(PumpUntil([&] { return cam_.Refused() > refused && man_.WorkerCount() == 0; }));
  EXPECT_EQ(pane.GetTitle().toStdString(), LiveString(164));
  EXPECT_EQ(made_.size(), 2u);  // the streams were not made again
  item.ShowInVideoWnd(nullptr, true);
}

// The camera answers its opening but its media service fails for a while:
// the profiles are asked again, less and less often, and the streams are
// made once the camera names them.
TEST_P(CameraOnvifTest, FailedProfilesAreAskedAgainWithABackOffUntilTheStreamsAreNamed) {
  const struct {
    const char* failing;
  } cases[] = {{"GetProfiles"}, {"GetStreamUri"}};
  platform::SetNowMsSource(&FakeNow);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    made_.clear();
    cam_.Edit([&](OnvifCameraScript& s) {
      s.failOperation = c.failing;
      s.mode.events = false;  // no pulls beside
    });
    const size_t before = cam_.Of(c.failing).size();
    TreeItemData_IPCam& item = MakeItem();
    item.StartOnvif();
    const auto tickIdle = [&] {
      item.Tick();
      return PumpUntil([&] { return man_.WorkerCount() == 0; });
    };
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of(c.failing).size() > before && man_.WorkerCount() == 0; }));
    const size_t first = cam_.Of(c.failing).size();
    std::vector<size_t> asked;
    for (int second = 1; second <= 8; ++second) {
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(tickIdle());  // no tight loop within a second
      gNow += 1000;
      ASSERT_TRUE(tickIdle());
      asked.push_back(cam_.Of(c.failing).size() - first);
    }
    // 1 s, then 2 s and 4 s later (GetStreamUri: two a round, one per stream).
    const size_t n = std::string(c.failing) == "GetStreamUri" ? 2 : 1;
    EXPECT_EQ(asked, (std::vector<size_t>{n, n, 2 * n, 2 * n, 2 * n, 2 * n, 3 * n, 3 * n}));
    EXPECT_TRUE(made_.empty());
    cam_.Edit([](OnvifCameraScript& s) { s.failOperation.clear(); });
    const uint64_t fixed = gNow;
    while (made_.size() < 2 && gNow - fixed < 60000) {
      gNow += 1000;
      ASSERT_TRUE(tickIdle());
    }
    EXPECT_EQ(made_.size(), 2u);
    EXPECT_LE(gNow - fixed, 30000u);
    EXPECT_EQ(item.GetStreamUrl(true), GetParam().mainPath);
    EXPECT_EQ(cam_.Refused(), 0);
    item.Close();
    ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  }
}

// Edited in a live tree to another address (here another port: another
// camera), the camera is opened anew there: its streams are made on the
// paths and port the new camera names, none on the old camera's.
TEST_P(CameraOnvifTest, AnEditedCameraIsOpenedAnewAtItsNewAddress) {
  OnvifCamera other(GetParam());
  other.Edit([](OnvifCameraScript& s) {
    s.mainUri = "rtsp://127.0.0.1:8557/other/main";
    s.subUri = "rtsp://127.0.0.1:8557/other/sub";
  });
  QWidget page;
  auto* tree = new DeviceTreeCtrl(&page);
  tree->mAutoSyncDeviceTime = false;
  DeviceRow r;
  r.deviceId = 7;
  r.deviceType = "onvif_ipc";
  r.deviceAddress = "127.0.0.1";
  r.devicePort = cam_.port();
  r.deviceUser = "admin";
  r.devicePassword = "pw";
  TreeItemData_IPCam* item = DeviceTreeCtrl::CameraData(tree->AddCamera(r));
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return made_.size() == 2 && man_.WorkerCount() == 0; }));
  EXPECT_EQ(made_[0]->Count("StartConnect(127.0.0.1:554)"), 1);
  r.devicePort = other.port();
  tree->OnDeviceUpdated(r);
  ASSERT_TRUE(PumpUntil([&] { return made_.size() == 4 && man_.WorkerCount() == 0; }));
  EXPECT_EQ(item->GetStreamUrl(true), "other/main");
  EXPECT_EQ(item->GetStreamUrl(false), "other/sub");
  EXPECT_EQ(made_[2]->Calls(), (std::vector<std::string>{"SetStreamUrl(other/main)", "StartConnect(127.0.0.1:8557)",
                                                         "SetParam(mainstream,1)"}));
  EXPECT_EQ(made_[3]->Count("SetStreamUrl(other/sub)"), 1);
  EXPECT_EQ(other.Refused(), 0);
  EXPECT_FALSE(other.Of("GetStreamUri").empty());
  delete tree;
}

// A device whose state the test sets, as the stream layer reports it.
class StateDevice : public RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  CameraDeviceStatus GetDeviceStatus() const override { return status; }
  CameraDeviceDisconnectReason GetDisconnectReason() const override { return reason; }
  CameraDeviceStatus status = deviceStatus_Connecting;
  CameraDeviceDisconnectReason reason = disconnectReason_None;
};

// A camera whose stream stops answering (the connection taken, nothing
// sent): after its silence drops the connection, each new connection it takes
// and keeps silent still shows that it failed to connect, as a refused one
// does, until it plays again.
TEST_P(CameraOnvifTest, AStreamThatTakesTheConnectionAndSaysNothingShowsItFailed) {
  std::vector<StateDevice*> devices;
  TreeItemData_IPCam::SetDeviceMaker([&](bool main) {
    auto* d = new StateDevice(main);
    devices.push_back(d);
    made_.push_back(d);
    return d;
  });
  TreeItemData_IPCam& item = Subscribed();
  ASSERT_TRUE(PumpUntil([&] { return devices.size() == 2 && man_.WorkerCount() == 0; }));
  VideoWnd pane;
  pane.SetDeviceId(7);
  item.ShowInVideoWnd(&pane, true);
  StateDevice* shown = devices[0];
  const std::string address = item.row.deviceAddress, failed = LiveString(166), connecting = LiveString(163);
  const struct {
    CameraDeviceStatus status;
    CameraDeviceDisconnectReason reason;
    const char* status_text;
    std::string title;
  } steps[] = {
      {deviceStatus_Connecting, disconnectReason_None, "deviceStatus_Connecting", connecting},
      {deviceStatus_ChannelConnected, disconnectReason_None, "deviceStatus_ChannelConnected", address},
      // Silent: the connection is dropped.
      {deviceStatus_Disconnected, disconnectReason_None, "deviceStatus_Disconnected", failed},
      {deviceStatus_Connecting, disconnectReason_None, "deviceStatus_Connecting", connecting},
      {deviceStatus_ChannelConnected, disconnectReason_None, "deviceStatus_ChannelConnected", failed},
      // Refused: the same text.
      {deviceStatus_Disconnected, disconnectReason_ConnectFail, "deviceStatus_Disconnected", failed},
      {deviceStatus_ChannelConnected, disconnectReason_None, "deviceStatus_ChannelConnected", failed},
      {deviceStatus_Connected, disconnectReason_None, "deviceStatus_Connected", address},
      {deviceStatus_ChannelConnected, disconnectReason_None, "deviceStatus_ChannelConnected", address},
  };
  for (const auto& step : steps) {
    shown->status = step.status;
    shown->reason = step.reason;
    item.OnDeviceEvent(shown, CStringEx(("event=EVT_DeviceStatusChanged\r\nstatus=" + std::string(step.status_text) +
                                         "\r\n").c_str()));
    EXPECT_EQ(pane.GetTitle().toStdString(), step.title) << step.status_text;
  }
  item.ShowInVideoWnd(nullptr, true);
}

// A listener for the requests a pane of the camera makes.
class PaneListener : public OnvifListener {
 public:
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void*) override {
    results.push_back({command, bag->GetString("__OnvifUrl", ""), result});
  }
  struct Result {
    std::string command, url;
    int result;
  };
  std::vector<Result> results;
};

// After a power cut the PC is up before its camera: the camera is off when
// the program opens it. No stream connects with a guessed path and the pane
// says the camera failed to connect; once the camera is back, within a
// minute of ticks and with no one touching anything, its streams are made on
// the paths it names, its events raise alarms and PTZ moves it.
TEST_P(CameraOnvifTest, ACameraOffAtTheStartComesBackWithVideoEventsAndPtz) {
  platform::SetNowMsSource(&FakeNow);
  cam_.peer().SetDown(true);
  TreeItemData_IPCam& item = MakeItem();
  VideoWnd pane;
  ShowAsTheTreeDoes(item, pane);
  item.StartOnvif();
  const auto tickIdle = [&] {
    gNow += 600;
    // The program's loop serves the session's timer between ticks.
    platform::qt::PumpNow();
    item.Tick();
    return PumpUntil([&] { return man_.WorkerCount() == 0; });
  };
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(tickIdle());  // two minutes off
  EXPECT_TRUE(made_.empty());
  EXPECT_EQ(pane.GetTitle().toStdString(), LiveString(166));
  EXPECT_GE(cam_.peer().TurnedAway(), 5);
  EXPECT_LE(cam_.peer().TurnedAway(), 10);  // asked less and less often

  cam_.peer().SetDown(false);
  const uint64_t back = gNow;
  while ((made_.size() < 2 || item.OnvifSubscriptionUrl().empty()) && gNow - back < 60000) ASSERT_TRUE(tickIdle());
  EXPECT_LT(gNow - back, 60000u);
  ASSERT_EQ(made_.size(), 2u);
  for (RecordingDevice* d : made_) {
    EXPECT_EQ(d->Count("StartConnect(127.0.0.1:554)"), 1);
    EXPECT_EQ(d->Count(std::string("SetStreamUrl(") + (d == made_[0] ? GetParam().mainPath : GetParam().subPath) + ")"),
              1);
  }
  EXPECT_EQ(pane.GetTitle().toStdString(), item.row.deviceAddress);

  cam_.RaiseMotion(true);
  for (int i = 0; i < 20 && cam_.MotionDelivered() == 0; ++i) ASSERT_TRUE(tickIdle());
  EXPECT_EQ(cam_.MotionDelivered(), 1);
  EXPECT_EQ(alarms_.size(), 1u);

  PaneListener ptz;
  KeyValueEx bag;
  bag.SetString("ProfileToken", "main");
  bag.SetFloat("x", 0.5f);
  ASSERT_EQ(item.GetOnvifSession()->Submit(&ptz, "ContinuousMove", bag), 0);
  ASSERT_TRUE(PumpUntil([&] { return ptz.results.size() == 1; }));
  EXPECT_EQ(ptz.results[0].result, 0);
  EXPECT_EQ(ptz.results[0].url, cam_.ServiceUrl("ptz"));
  EXPECT_EQ(cam_.Refused(), 0);
  EXPECT_EQ(cam_.Misaddressed(), 0);
  item.GetOnvifSession()->Cancel(&ptz);
  item.ShowInVideoWnd(nullptr, true);
}

// A camera that starts again serves its streams on another RTSP port: a
// restart the events tell (its subscription gone), a power cut the session
// tells (its requests unanswered, then answered again), or only the shown
// stream failing again and again. Each has the stream addresses asked again
// and the streams made on the new port, with no one touching anything.
TEST_P(CameraOnvifTest, ACameraBackOnAnotherRtspPortHasItsStreamsAskedAgain) {
  enum class How { kRestart, kPowerCut, kStreamFails };
  const struct {
    const char* what;
    How how;
  } cases[] = {{"restart", How::kRestart}, {"power cut", How::kPowerCut}, {"stream fails", How::kStreamFails}};
  // The strict camera holds an empty pull for its whole time-out.
  man_.SetPullHoldSec(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SetNowMsSource(&FakeNow);
    OnvifCamera cam(GetParam());
    std::vector<StateDevice*> devices;
    TreeItemData_IPCam::SetDeviceMaker([&](bool main) {
      auto* d = new StateDevice(main);
      devices.push_back(d);
      return d;
    });
    DeviceRow r;
    r.deviceId = 7;
    r.deviceType = "onvif_ipc";
    r.deviceAddress = "127.0.0.1";
    r.devicePort = cam.port();
    r.deviceUser = "admin";
    r.devicePassword = "pw";
    auto item = std::make_unique<TreeItemData_IPCam>(r);
    VideoWnd pane;
    item->CreateDevices();
    ShowAsTheTreeDoes(*item, pane);
    item->StartOnvif();
    const auto tickIdle = [&] {
      gNow += 600;
      platform::qt::PumpNow();
      item->Tick();
      // Everything but a pull the camera holds has come back.
      return PumpUntil([&] { return man_.WorkerCount() == static_cast<size_t>(cam.HeldPulls()); });
    };
    ASSERT_TRUE(PumpUntil([&] { return devices.size() == 2 && !item->OnvifSubscriptionUrl().empty(); }));
    ASSERT_EQ(devices[0]->Count("StartConnect(127.0.0.1:554)"), 1);
    const std::string moved = "rtsp://127.0.0.1:8554/";
    cam.Edit([&](OnvifCameraScript& s) {
      s.mainUri = moved + GetParam().mainPath;
      s.subUri = moved + GetParam().subPath;
    });
    const size_t profiles = cam.Of("GetProfiles").size();
    if (c.how == How::kRestart) {
      cam.Restart();
      // The forgiving camera keeps its one pull point: only the stream tells.
      if (!GetParam().strict) continue;
    } else if (c.how == How::kPowerCut) {
      cam.peer().SetDown(true);
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(tickIdle());
      EXPECT_TRUE(item->GetOnvifSession()->Unanswered());
      cam.peer().SetDown(false);
    }
    // The shown stream fails on the old port meanwhile, as the camera core
    // reports it each time it tries.
    const auto failOnce = [&] {
      StateDevice* shown = static_cast<StateDevice*>(item->GetActiveDevice());
      if (!shown || shown->Count("StartConnect(127.0.0.1:554)") == 0) return;
      shown->status = deviceStatus_Disconnected;
      shown->reason = disconnectReason_ConnectFail;
      item->OnDeviceEvent(shown, CStringEx("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Disconnected\r\n"));
    };
    const uint64_t back = gNow;
    while (devices.size() < 4 && gNow - back < 60000) {
      if (c.how == How::kStreamFails) failOnce();
      ASSERT_TRUE(tickIdle());
    }
    EXPECT_LT(gNow - back, 60000u);
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_GT(cam.Of("GetProfiles").size(), profiles);
    EXPECT_EQ(devices[2]->Count("StartConnect(127.0.0.1:8554)"), 1);
    EXPECT_EQ(devices[3]->Count("StartConnect(127.0.0.1:8554)"), 1);
    EXPECT_EQ(item->mRtspPort, 8554);
    // Playing again: no more asking.
    const size_t asked = cam.Of("GetProfiles").size();
    auto* shown = static_cast<StateDevice*>(item->GetActiveDevice());
    shown->status = deviceStatus_Connected;
    item->OnDeviceEvent(shown, CStringEx("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Connected\r\n"));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(tickIdle());
    EXPECT_EQ(cam.Of("GetProfiles").size(), asked);
    EXPECT_EQ(cam.Refused(), 0);
    item->ShowInVideoWnd(nullptr, true);
    item.reset();
  }
}

// A camera whose GetStreamUri always faults names no stream: the pane says
// so with the camera's reason, not "Connecting" for ever, and nothing
// connects with a guessed path.
TEST_P(CameraOnvifTest, ACameraThatNamesNoStreamSaysWhyInThePane) {
  platform::SetNowMsSource(&FakeNow);
  man_.SetPullHoldSec(1);
  cam_.Edit([](OnvifCameraScript& s) { s.failOperation = "GetStreamUri"; });
  TreeItemData_IPCam& item = MakeItem();
  VideoWnd pane;
  ShowAsTheTreeDoes(item, pane);
  item.StartOnvif();
  ASSERT_TRUE(PumpUntil([&] { return !cam_.Of("GetStreamUri").empty() && man_.WorkerCount() == 0; }));
  for (int i = 0; i < 10; ++i) {
    gNow += 600;
    platform::qt::PumpNow();
    item.Tick();
    ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == static_cast<size_t>(cam_.HeldPulls()); }));
  }
  EXPECT_TRUE(made_.empty());
  const std::string title = pane.GetTitle().toStdString();
  const std::string text = LiveString(4476);
  ASSERT_NE(text.find("%s"), std::string::npos);
  EXPECT_EQ(title.rfind(text.substr(0, text.find("%s")), 0), 0u) << title;
  EXPECT_GT(title.size(), text.size() - 2) << title;
  // Named at last: the streams are made and the pane leaves the reason.
  cam_.Edit([](OnvifCameraScript& s) { s.failOperation.clear(); });
  const uint64_t from = gNow;
  while (made_.size() < 2 && gNow - from < 60000) {
    gNow += 600;
    platform::qt::PumpNow();
    item.Tick();
    ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == static_cast<size_t>(cam_.HeldPulls()); }));
  }
  EXPECT_EQ(made_.size(), 2u);
  EXPECT_EQ(pane.GetTitle().toStdString().find(text.substr(0, text.find("%s"))), std::string::npos)
      << pane.GetTitle().toStdString();
  item.ShowInVideoWnd(nullptr, true);
}

// A camera whose media service is https with a certificate the program does
// not accept: the pane names the certificate's problem and the setting that
// would take it, not a camera that names no stream.
TEST_P(CameraOnvifTest, ARefusedCertificateIsNamedInThePane) {
  if (!GetParam().strict) GTEST_SKIP() << "only the strict camera serves a service over TLS";
  platform::SetNowMsSource(&FakeNow);
  man_.SetPullHoldSec(1);
  OnvifPeerMode mode = GetParam();
  mode.httpsService = "media";
  OnvifCamera cam(mode);
  man_.SetTls({"", false});  // the system's roots: the camera's CA is unknown
  TreeItemData_IPCam& item = MakeItemAt(cam.port());
  VideoWnd pane;
  ShowAsTheTreeDoes(item, pane);
  item.StartOnvif();
  ASSERT_TRUE(PumpUntil([&] { return item.GetOnvifSession()->Ready() && man_.WorkerCount() <= 1; }));
  for (int i = 0; i < 5; ++i) {
    gNow += 600;
    platform::qt::PumpNow();
    item.Tick();
    ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == static_cast<size_t>(cam.HeldPulls()); }));
  }
  const std::string title = pane.GetTitle().toStdString();
  const std::string text = LiveString(4477);
  ASSERT_NE(text.find("%s"), std::string::npos);
  EXPECT_EQ(title.rfind(text.substr(0, text.find("%s")), 0), 0u) << title;
  EXPECT_NE(title.find("unable to get local issuer certificate"), std::string::npos) << title;
  EXPECT_NE(title.find("CAFile"), std::string::npos) << title;
  EXPECT_TRUE(item.GetOnvifSession()->Ready());
  EXPECT_TRUE(cam.Of("GetProfiles").empty());
  // In the small panes of the 16- and 64-pane layouts (a 1280 x 720 grid)
  // the text keeps its start and is cut at its end; the tip has all of it.
  const QString whole = pane.GetTitle();
  for (const QSize size : {QSize(320, 180), QSize(160, 90)}) {
    SCOPED_TRACE(size.width());
    pane.resize(size);
    pane.grab();  // a paint: what it drew
    const QString shown = pane.ShownTitle();
    const QRect at = pane.TitleRect();
    EXPECT_TRUE(pane.rect().contains(at)) << at.x() << "," << at.width();
    EXPECT_LE(pane.fontMetrics().horizontalAdvance(shown), at.width());
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_GT(shown.size(), 8);
    EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_EQ(pane.TitleTip(), whole);
    QHelpEvent tip(QEvent::ToolTip, at.center(), pane.mapToGlobal(at.center()));
    QCoreApplication::sendEvent(&pane, &tip);
    EXPECT_EQ(QToolTip::text(), whole);
  }
  // Room for all of it: drawn whole, no tip.
  pane.resize(pane.fontMetrics().horizontalAdvance(whole) + 40, 200);
  pane.grab();
  EXPECT_EQ(pane.ShownTitle(), whole);
  EXPECT_EQ(pane.TitleTip(), QString());
  man_.SetTls({});
  item.ShowInVideoWnd(nullptr, true);
}

// What only the strict camera does: serve each service at an address of its
// own.
class CameraOnvifTestStrict : public CameraOnvifTest {};

// A camera whose media service is named where nothing can be reached, or
// takes the request and never answers (its device service answers): the
// pane says so, with the service's address, not "Connecting" for ever; the
// camera stays open and its profiles are asked again.
TEST_P(CameraOnvifTestStrict, AMediaServiceThatCannotBeReachedOrDoesNotAnswerIsToldInThePane) {
  platform::SetNowMsSource(&FakeNow);
  man_.SetPullHoldSec(1);
  man_.SetTimeoutSec(1);
  ASSERT_EQ(LiveString(4480), "The camera's media service cannot be reached: %s");
  ASSERT_EQ(LiveString(4484), "The camera's media service does not answer: %s");
  const struct {
    const char* what;
    const char* unreachable;  // a service named where nothing listens
    const char* silent;       // an operation the camera never answers
    const char* title;        // before the media service's address
  } cases[] = {
      {"not reached", "media", "", "The camera's media service cannot be reached: "},
      {"never answered", "", "GetProfiles", "The camera's media service does not answer: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OnvifPeerMode mode = GetParam();
    mode.unreachableService = c.unreachable;
    OnvifCamera cam(mode);
    cam.Edit([&](OnvifCameraScript& s) { s.silentOperation = c.silent; });
    TreeItemData_IPCam& item = MakeItemAt(cam.port());
    VideoWnd pane;
    ShowAsTheTreeDoes(item, pane);
    item.StartOnvif();
    ASSERT_TRUE(PumpUntil([&] { return item.GetOnvifSession()->Ready(); }));
    const std::string want = c.title + cam.ServiceUrl("media");
    for (int i = 0; i < 60 && pane.GetTitle().toStdString() != want; ++i) {
      gNow += 600;
      platform::qt::PumpNow();
      item.Tick();
      ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == static_cast<size_t>(cam.HeldPulls()); }));
    }
    EXPECT_EQ(pane.GetTitle().toStdString(), want);
    EXPECT_TRUE(item.GetOnvifSession()->Ready());
    EXPECT_FALSE(item.GetOnvifSession()->Unanswered());
    EXPECT_TRUE(made_.empty());
    EXPECT_EQ(cam.Refused(), 0);
    item.ShowInVideoWnd(nullptr, true);
    cam.Edit([](OnvifCameraScript& s) { s.silentOperation.clear(); });
    item_.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CameraOnvifTest,
                         ::testing::Values(OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Modes, CameraOnvifTestStrict, ::testing::Values(OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtspStreamPath, KeepsEverySegmentAndTheQuery) {
  const struct {
    const char* uri;
    bool ok;
    const char* path;
  } cases[] = {
      {"rtsp://cam:8555/Streaming/Channels/stream1?x=1", true, "Streaming/Channels/stream1?x=1"},
      {"rtsp://u:p@192.168.1.20/live/ch0", true, "live/ch0"},
      {"rtsp://cam/ch0", true, "ch0"},
      {"rtsp://cam:554/", true, ""},
      {"rtsp://cam", true, ""},
      {"rtsp://cam?profile=1", true, "?profile=1"},
      {"rtsp://[fe80::1]:554/a/b", true, "a/b"},
      {"rtsp://cam/a%20b/c?d=e&f=g", true, "a%20b/c?d=e&f=g"},
      {"rtsp://cam/a b", false, "kept"},
      {"rtsp://cam/a\r\nCSeq: 9", false, "kept"},
  };
  for (const auto& c : cases) {
    std::string path = "kept";
    EXPECT_EQ(RtspStreamPath(c.uri, &path), c.ok) << c.uri;
    EXPECT_EQ(path, c.path) << c.uri;
  }
}

TEST(ParseRtspUrl, Cases) {
  const std::string longHost(100, 'h'), host99(99, 'h');
  const struct {
    std::string uri;
    int result;
    const char* user;
    const char* password;
    std::string host;
    int port;
  } cases[] = {
      {"rtsp://192.168.1.20:8554/live/ch0", 1, "", "", "192.168.1.20", 8554},
      {"rtsp://192.168.1.20/live/ch0", 1, "", "", "192.168.1.20", 554},
      {"rtsp://admin:se:cret@cam.local:10554/a", 1, "admin", "se:cret", "cam.local", 10554},
      {"rtsp://admin@cam.local", 1, "admin", "", "cam.local", 554},
      {"rtsp://" + host99 + ":1/x", 1, "", "", host99, 1},
      {"rtsp://" + longHost + "/x", -1, "", "", "", 554},
      {"rtsp://h:0/x", -1, "", "", "h", 554},
      {"rtsp://h:70000/x", -1, "", "", "h", 554},
      {"rtsp://h:65535", 1, "", "", "h", 65535},
      {"rtsp://h:/x", -1, "", "", "h", 554},
      {"http", 1, "", "", "", 554},
      {"", 1, "", "", "", 554},
  };
  for (const auto& c : cases) {
    std::string user, password, host;
    int port = 554;
    EXPECT_EQ(ParseRtspUrl(c.uri.c_str(), &user, &password, &host, &port), c.result) << c.uri;
    EXPECT_EQ(user, c.user) << c.uri;
    EXPECT_EQ(password, c.password) << c.uri;
    if (c.result == 1 || !c.host.empty()) {
      EXPECT_EQ(host, c.host) << c.uri;
    }
    EXPECT_EQ(port, c.port) << c.uri;
  }
}

}  // namespace
