// A camera's session: the service addresses it learns (GetServices, else
// GetCapabilities, else the device service), the camera's clock its tokens
// are made at, and the requests it holds until the camera has answered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include "OnvifMan.h"
#include "OnvifSession.h"
#include "support/onvif_listener.h"
#include "support/soap_peer.h"
#include "support/wait.h"

namespace {

using Service = OnvifSession::Service;

class OnvifSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(man_.Create()); }
  void TearDown() override { man_.Preclose(); }
  OnvifMan man_;
};

TEST_F(OnvifSessionTest, LearnsEachServiceAddressAndTheCamerasClock) {
  const struct {
    bool getServices, events;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const auto& c : cases) {
    OnvifPeerMode mode = OnvifPeerMode::Strict();
    mode.getServices = c.getServices;
    mode.events = c.events;
    OnvifCamera cam(mode);
    OnvifSession session(cam.peer().Url(), "admin", "pw");
    session.Open(false);
    RecordingListener l;
    KeyValueEx bag;
    // Held until the camera has answered, then sent to the media service.
    ASSERT_EQ(session.Submit(&l, "GetProfiles", bag), 0);
    EXPECT_FALSE(session.Ready());
    ASSERT_TRUE(PumpUntil([&] { return l.results.size() == 1; }));
    EXPECT_EQ(l.results[0].result, 0);
    EXPECT_EQ(l.results[0].url, cam.ServiceUrl("media"));
    const struct {
      Service service;
      const char* name;
    } services[] = {{Service::kDevice, "device"}, {Service::kMedia, "media"},   {Service::kPtz, "ptz"},
                    {Service::kImaging, "imaging"}, {Service::kEvents, "events"}};
    for (const auto& s : services) {
      if (s.service == Service::kEvents && !c.events) continue;
      EXPECT_EQ(session.Address(s.service), cam.ServiceUrl(s.name)) << s.name << c.getServices;
    }
    EXPECT_EQ(session.Offers(Service::kEvents), c.events);
    EXPECT_LE(std::abs(static_cast<long>(session.ClockOffsetSec() - mode.clockOffsetSec)), 3L);
    EXPECT_EQ(cam.Refused(), 0);
    EXPECT_EQ(cam.Misaddressed(), 0);
    EXPECT_TRUE(cam.Of("SetSystemDateAndTime").empty());
  }
}

TEST_F(OnvifSessionTest, ACameraThatTellsNothingIsUsedAtItsDeviceAddress) {
  SoapPeer peer([](const SoapRequest& r) -> std::string {
    return r.operation == "GetServices" || r.operation == "GetCapabilities" || r.operation == "GetSystemDateAndTime"
               ? SoapPeer::kNotFound
               : "";
  });
  OnvifSession session(peer.Url(), "admin", "pw");
  session.Open(true);
  RecordingListener l;
  KeyValueEx bag;
  ASSERT_EQ(session.Submit(&l, "GetImagingSettings", bag), 0);
  ASSERT_TRUE(PumpUntil([&] { return l.results.size() == 1; }));
  EXPECT_EQ(l.results[0].url, peer.Url());
  EXPECT_TRUE(session.Offers(Service::kEvents));
  EXPECT_EQ(session.ClockOffsetSec(), 0);
  // No clock read: none is set.
  for (const SoapRequest& r : peer.Requests()) EXPECT_NE(r.operation, "SetSystemDateAndTime");
}

TEST_F(OnvifSessionTest, SettingTheClockComesFirstAndCancelDropsWhatIsHeld) {
  OnvifCamera cam(OnvifPeerMode::Strict());
  OnvifSession session(cam.peer().Url(), "admin", "pw");
  cam.peer().Hold();
  session.Open(true);
  RecordingListener kept, dropped;
  KeyValueEx bag;
  ASSERT_EQ(session.Submit(&dropped, "GetProfiles", bag), 0);
  ASSERT_EQ(session.Submit(&kept, "GetOptions", bag), 0);
  bool ran = false;
  session.WhenReady(&dropped, [&] { ran = true; });
  session.Cancel(&dropped);
  cam.peer().Release();
  ASSERT_TRUE(PumpUntil([&] { return kept.results.size() == 1 && man_.WorkerCount() == 0; }));
  EXPECT_TRUE(dropped.results.empty());
  EXPECT_FALSE(ran);
  EXPECT_TRUE(cam.Of("GetProfiles").empty());
  // The clock was set before the held request, which was then made at the
  // camera's new time.
  const std::vector<SoapRequest> all = cam.peer().Requests();
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[2].operation, "SetSystemDateAndTime");
  EXPECT_EQ(all[3].operation, "GetOptions");
  EXPECT_EQ(session.ClockOffsetSec(), 0);
  EXPECT_LE(std::abs(static_cast<long>(cam.Now() - std::time(nullptr))), 3L);
  EXPECT_EQ(cam.Refused(), 0);
}

TEST_F(OnvifSessionTest, ASessionMadeWhereAGoneOneStoodOpensTheCamera) {
  OnvifCamera cam(OnvifPeerMode::Strict());
  // The new session takes the gone one's address, as a reopened camera's
  // often does.
  alignas(OnvifSession) unsigned char place[sizeof(OnvifSession)];
  auto* gone = new (place) OnvifSession(cam.peer().Url(), "admin", "pw");
  cam.peer().Hold();
  gone->Open(true);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return cam.peer().Waiting() == 1; }));
  gone->~OnvifSession();
  auto* session = new (place) OnvifSession(cam.peer().Url(), "admin", "pw");
  session->Open(true);
  RecordingListener l;
  KeyValueEx bag;
  ASSERT_EQ(session->Submit(&l, "GetOptions", bag), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return cam.peer().Waiting() == 2; }));
  cam.peer().Release();
  ASSERT_TRUE(PumpUntil([&] { return l.results.size() == 1 && man_.WorkerCount() == 0; }));
  EXPECT_EQ(l.results[0].result, 0);
  EXPECT_EQ(l.results[0].url, cam.ServiceUrl("imaging"));
  EXPECT_EQ(session->Address(Service::kMedia), cam.ServiceUrl("media"));
  EXPECT_EQ(session->Address(Service::kPtz), cam.ServiceUrl("ptz"));
  // Only the new session set the clock: the gone one's answer reached no one.
  EXPECT_EQ(cam.Of("SetSystemDateAndTime").size(), 1u);
  EXPECT_LE(std::abs(static_cast<long>(cam.Now() - std::time(nullptr))), 3L);
  EXPECT_EQ(cam.Misaddressed(), 0);
  EXPECT_EQ(cam.Refused(), 0);
  session->~OnvifSession();
}

}  // namespace
