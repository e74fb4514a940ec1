// An ONVIF camera item against a loopback ONVIF camera: its stream paths and
// RTSP port from the profiles, its clock set from the PC, motion events from
// the pull point, and its close.
#include <QApplication>
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "OnvifMan.h"
#include "TreeItemData_IPCam.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "support/soap_peer.h"
#include "support/tree_fakes.h"

namespace {

using clienttest::PumpUntil;

class CameraOnvifTest : public ::testing::Test {
 protected:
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
  }

  TreeItemData_IPCam& MakeItem(const std::string& password = "pw") {
    DeviceRow r;
    r.deviceId = 7;
    r.deviceType = "onvif_ipc";
    r.deviceAddress = "127.0.0.1";
    r.devicePort = cam_.port();
    r.deviceUser = "admin";
    r.devicePassword = password;
    item_ = std::make_unique<TreeItemData_IPCam>(r);
    item_->mAddAlarmLog = [this](const std::string& text) { alarms_.push_back(text); };
    item_->CreateDevices();
    return *item_;
  }
  // Only while the item still owns every device made.
  int Connects(const std::string& call) {
    int n = 0;
    for (RecordingDevice* d : made_) n += d->Count(call);
    return n;
  }

  OnvifCamera cam_;
  OnvifMan man_;
  std::unique_ptr<TreeItemData_IPCam> item_;
  std::vector<RecordingDevice*> made_;  // owned by the item; the first two go when it re-makes them
  std::vector<std::string> alarms_;
};

TEST_F(CameraOnvifTest, StartAsksInOrderWithCredentialsAndLearnsPathsAndPort) {
  cam_.Edit([](OnvifCameraScript& s) {
    s.mainUri = "rtsp://192.168.1.20:8554/live/ch0";
    s.subUri = "rtsp://192.168.1.20:8554/live/ch1";
  });
  TreeItemData_IPCam& item = MakeItem();
  ASSERT_EQ(Connects("StartConnect(127.0.0.1:554)"), 2);
  item.StartOnvif();
  ASSERT_TRUE(
      PumpUntil([&] { return item.GetStreamUrl(false) == "live/ch1" && cam_.Of("SetSystemDateAndTime").size() == 1; }));
  const std::vector<SoapRequest> all = cam_.peer().Requests();
  ASSERT_GE(all.size(), 4u);
  const char* first[] = {"GetProfiles", "GetSystemDateAndTime", "GetEventProperties", "CreatePullPointSubscription"};
  const char* paths[] = {"/onvif/device_service", "/onvif/device_service", "/onvif/device_event", "/onvif/device_event"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(all[i].operation, first[i]);
    EXPECT_EQ(all[i].path, paths[i]) << first[i];
  }
  EXPECT_EQ(cam_.Refused(), 0);
  EXPECT_EQ(item.GetStreamUrl(true), "live/ch0");
  EXPECT_EQ(item.mRtspPort, 8554);
  ASSERT_EQ(cam_.Of("GetStreamUri").size(), 2u);
  EXPECT_EQ(SoapValue(cam_.Of("GetStreamUri")[0].body, "ProfileToken"), "main");
  // The devices connected to 554 are made again once, on the learned port,
  // and carry the learned paths.
  EXPECT_EQ(made_.size(), 4u);
  auto* main = static_cast<RecordingDevice*>(item.mMainDevice);
  auto* sub = static_cast<RecordingDevice*>(item.mSubDevice);
  ASSERT_TRUE(main && sub);
  EXPECT_EQ(main->Count("StartConnect(127.0.0.1:8554)"), 1);
  EXPECT_EQ(sub->Count("StartConnect(127.0.0.1:8554)"), 1);
  EXPECT_GE(main->Count("SetStreamUrl(live/ch0)"), 1);
  EXPECT_GE(sub->Count("SetStreamUrl(live/ch1)"), 1);
}

TEST_F(CameraOnvifTest, StreamUriEdgeCases) {
  const struct {
    int profiles;
    const char* mainUri;
    const char* main;
    const char* sub;
    int port;
    size_t devices;
    const char* subUri = "rtsp://127.0.0.1/";
  } cases[] = {
      {1, "rtsp://127.0.0.1/onvif/main", "onvif/main", "stream2", 554, 2},  // one profile: sub keeps stream2
      {2, "rtsp://u:p@127.0.0.1/a/b/main0", "a/b/main0", "", 554, 2},       // no port: 554, nothing re-made
      // Every segment and the query: the login goes in where the RTSP layer puts it.
      {2, "rtsp://127.0.0.1:8555/Streaming/Channels/101?x=1", "Streaming/Channels/101?x=1",
       "Streaming/Channels/102?transportmode=unicast&profile=Profile_2", 8555, 4,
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
    PumpUntil([] { return false; }, 200);  // the last answer is handled
    EXPECT_EQ(item.GetStreamUrl(false), c.sub);
    EXPECT_EQ(item.mRtspPort, c.port);
    EXPECT_EQ(made_.size(), c.devices) << c.mainUri;
  }
}

TEST_F(CameraOnvifTest, ClockIsSetFromThePcInTheCamerasZone) {
  const struct {
    const char* tz;
    int hours;
    const char* sent;
  } cases[] = {{"CST-8", -8, "CST-8"}, {"", -8, "-8"}, {"GMT+08:00", 8, "GMT8"}, {"UTC", -8, "UTC-8"}};
  for (const auto& c : cases) {
    cam_.Edit([&](OnvifCameraScript& s) { s.tz = c.tz; });
    const size_t before = cam_.Of("SetSystemDateAndTime").size();
    TreeItemData_IPCam& item = MakeItem();
    const time_t now = std::time(nullptr);
    item.StartOnvif();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("SetSystemDateAndTime").size() == before + 1; })) << c.tz;
    const std::string body = cam_.Of("SetSystemDateAndTime").back().body;
    EXPECT_EQ(SoapValue(body, "TZ"), c.sent);
    struct tm tm {};
    tm.tm_year = std::stoi(SoapValue(body, "Year")) - 1900;
    tm.tm_mon = std::stoi(SoapValue(body, "Month")) - 1;
    tm.tm_mday = std::stoi(SoapValue(body, "Day"));
    tm.tm_hour = std::stoi(SoapValue(body, "Hour"));
    tm.tm_min = std::stoi(SoapValue(body, "Minute"));
    tm.tm_sec = std::stoi(SoapValue(body, "Second"));
    tm.tm_isdst = -1;
    const time_t sent = mktime(&tm);
    EXPECT_LE(std::abs(static_cast<long>(sent - (now + c.hours * 3600))), 5L) << c.tz;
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

TEST_F(CameraOnvifTest, AWrongPasswordIsRefusedSetsNothingAndThePaneSaysSo) {
  TreeItemData_IPCam::SetDeviceMaker([this](bool main) {
    auto* d = new FailedDevice(main);
    made_.push_back(d);
    return d;
  });
  const std::string invalid = LiveString(164);
  ASSERT_EQ(QString::fromStdString(invalid).trimmed().toLower().toStdString(), "invalid user or password");
  const struct {
    bool http401;
    const char* password;
    bool refused;
  } cases[] = {{false, "wrong", true}, {true, "wrong", true}, {false, "pw", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.password) + (c.http401 ? " 401" : " fault"));
    cam_.Edit([&](OnvifCameraScript& s) { s.http401 = c.http401; });
    const int refused = cam_.Refused();
    const size_t clocks = cam_.Of("SetSystemDateAndTime").size();
    TreeItemData_IPCam& item = MakeItem(c.password);
    VideoWnd pane;
    pane.SetDeviceId(7);
    item.ShowInVideoWnd(&pane, true);
    item.StartOnvif();
    if (c.refused) {
      ASSERT_TRUE(PumpUntil([&] { return cam_.Refused() == refused + 4 && man_.WorkerCount() == 0; }))
          << cam_.Refused() - refused << " workers " << man_.WorkerCount();
      EXPECT_EQ(cam_.Of("SetSystemDateAndTime").size(), clocks);
      EXPECT_EQ(item.GetStreamUrl(true), "stream1");
    } else {
      ASSERT_TRUE(PumpUntil([&] { return cam_.Of("SetSystemDateAndTime").size() == clocks + 1; }));
      ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
    }
    EXPECT_EQ(item.OnvifLoginRefused(), c.refused);
    EXPECT_EQ(pane.GetTitle().toStdString() == invalid, c.refused) << pane.GetTitle().toStdString();
    // The stream's own failure later does not hide why.
    item.OnDeviceEvent(item.GetActiveDevice(),
                       CStringEx("event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Disconnected\r\n"));
    EXPECT_EQ(pane.GetTitle().toStdString(), c.refused ? invalid : "Failed to connect");
    // The pull goes on regardless.
    const size_t renews = cam_.Of("Renew").size();
    item.Tick();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Renew").size() == renews + 1; }));
    item.ShowInVideoWnd(nullptr, true);
  }
}

TEST_F(CameraOnvifTest, MotionTrueRaisesOneAlarmAndFalseNone) {
  const struct {
    const char* value;
    size_t alarms;
  } cases[] = {{"true", 1}, {"false", 0}};
  for (const auto& c : cases) {
    alarms_.clear();
    cam_.Edit([&](OnvifCameraScript& s) { s.pulls = {c.value}; });
    const size_t renews = cam_.Of("Renew").size();
    TreeItemData_IPCam& item = MakeItem();
    item.Tick();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Renew").size() == renews + 1; }));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(alarms_.size(), c.alarms) << c.value;
    EXPECT_EQ(item.mLastMotionTick != 0, c.alarms == 1);
    EXPECT_EQ(cam_.Of("Renew").back().path, "/onvif/device_event");
    EXPECT_EQ(cam_.Of("PullMessages").back().path, "/onvif/device_event");
  }
}

TEST_F(CameraOnvifTest, ASilentCameraNeverGetsASecondPullQueued) {
  TreeItemData_IPCam& item = MakeItem();
  cam_.peer().Hold();
  for (int i = 0; i < 40; ++i) {
    item.Tick();
    PumpUntil([] { return false; }, 10);
  }
  ASSERT_TRUE(PumpUntil([&] { return cam_.peer().Waiting() == 1; }));
  cam_.peer().Release();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Renew").size() == 1; }));
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(cam_.Of("PullMessages").size(), 1u);
  // The next tick pulls again once the Renew came back.
  item.Tick();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("PullMessages").size() == 2; }));
}

TEST_F(CameraOnvifTest, CloseUnsubscribesAndNoEarlierResultArrives) {
  TreeItemData_IPCam& item = MakeItem();
  cam_.peer().Hold();
  item.StartOnvif();
  ASSERT_TRUE(PumpUntil([&] { return cam_.peer().Waiting() == 1; }));
  item.Close();
  ASSERT_TRUE(PumpUntil([&] { return cam_.peer().Waiting() == 2; }));
  cam_.peer().Release();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("Unsubscribe").size() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  EXPECT_EQ(cam_.Of("Unsubscribe")[0].path, "/onvif/device_event");
  EXPECT_EQ(cam_.Of("GetSystemDateAndTime").size(), 0u);  // dropped, never sent
  EXPECT_EQ(item.GetStreamUrl(true), "stream1");
}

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
