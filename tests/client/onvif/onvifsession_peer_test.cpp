// A camera's session: the service addresses it learns (GetServices, else
// GetCapabilities, else the device service), the camera's clock its tokens
// are made at, and the requests it holds until the camera has answered.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "OnvifMan.h"
#include "OnvifSession.h"
#include "soapStub.h"
#include "support/onvif_listener.h"
#include "support/soap_peer.h"
#include "platform/clock.h"
#include "support/wait.h"

namespace {

using Service = OnvifSession::Service;

std::atomic<uint64_t> gNow{5'000'000};
uint64_t FakeNow() { return gNow.load(); }

// A listener that lets the session weigh a refused login first, as the
// program's requesters do.
class SessionListener : public RecordingListener {
 public:
  explicit SessionListener(OnvifSession& session) : session_(session) {}
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override {
    if (session_.TakeRefused(this, bag, result)) return;
    RecordingListener::OnOnvifResult(command, bag, result, response);
  }

 private:
  OnvifSession& session_;
};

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

// A refused login has the camera's clock read once more: a clock that moved
// (the camera started again without its time) has the requests sent again at
// the new time; one that did not hands the refusal back, a wrong password.
TEST_F(OnvifSessionTest, ARefusalReadsTheClockAgainAndSendsOnceMoreOnlyWhenItMoved) {
  const struct {
    const char* name;
    const char* password;  // the camera's is "pw"
    int newClockSec;       // the camera's clock after its restart, minus the PC's
    int result;            // what the listener gets
    size_t sent;           // GetOptions requests at the camera
    uint64_t afterOpenMs;  // the restart's time after the open
  } cases[] = {
      {"clock moved", "pw", -10801, 0, 2, 60000},
      {"clock moved right after the open", "pw", -10801, 0, 2, 1000},
      {"wrong password", "wrong", OnvifPeerMode::Strict().clockOffsetSec, -1, 1, 60000},
      {"wrong password at the open", "wrong", OnvifPeerMode::Strict().clockOffsetSec, -1, 1, 0},
      {"both", "wrong", -10801, -1, 2, 60000},
  };
  platform::SetNowMsSource(&FakeNow);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnvifCamera cam(OnvifPeerMode::Strict());
    OnvifSession session(cam.peer().Url(), "admin", c.password);
    session.Open(false);
    ASSERT_TRUE(PumpUntil([&] { return session.Ready() && man_.WorkerCount() == 0; }));
    gNow += c.afterOpenMs;
    cam.Restart(c.newClockSec);
    const size_t reads = cam.Of("GetSystemDateAndTime").size();
    SessionListener pane(session), item(session);
    KeyValueEx bag;
    bag.SetString("VideoSourceToken", "vsrc");
    ASSERT_EQ(session.Submit(&pane, "GetOptions", bag), 0);
    bag.SetString("VideoSourceToken", "vsrc");
    ASSERT_EQ(session.Submit(&item, "GetImagingSettings", bag), 0);
    ASSERT_TRUE(PumpUntil([&] { return pane.results.size() == 1 && item.results.size() == 1 && man_.WorkerCount() == 0; }));
    EXPECT_EQ(pane.results[0].result == 0, c.result == 0) << pane.results[0].result;
    EXPECT_EQ(item.results[0].result == 0, c.result == 0) << item.results[0].result;
    // One read for both refusals; each request sent once more at most.
    EXPECT_EQ(cam.Of("GetSystemDateAndTime").size(), reads + 1);
    EXPECT_EQ(cam.Of("GetOptions").size(), c.sent);
    EXPECT_EQ(cam.Of("GetImagingSettings").size(), c.sent);
    EXPECT_LE(std::abs(static_cast<long>(session.ClockOffsetSec() - c.newClockSec)), 3L);
    // Refused again soon after: handed back at once, no read.
    ASSERT_EQ(session.Submit(&pane, "GetOptions", bag), 0);
    ASSERT_TRUE(PumpUntil([&] { return pane.results.size() == 2 && man_.WorkerCount() == 0; }));
    EXPECT_EQ(cam.Of("GetSystemDateAndTime").size(), reads + 1);
    EXPECT_EQ(pane.results[1].result == 0, c.result == 0);
  }
  platform::SetNowMsSource(nullptr);
}

// The camera is off when the program opens it (a power cut: the PC is up
// first): nothing of the opening is taken, the held request waits, and the
// session's own timer opens the camera again after 1 s, 2 s, 4 s ... at most
// 30 s apart, with nobody ticking it; once it answers, the clock is set and
// the request goes to its service.
TEST_F(OnvifSessionTest, ACameraOffAtTheOpeningIsOpenedAgainUntilItAnswers) {
  platform::SetNowMsSource(&FakeNow);
  OnvifCamera cam(OnvifPeerMode::Strict());
  cam.peer().SetDown(true);
  OnvifSession session(cam.peer().Url(), "admin", "pw");
  session.Open(true);
  RecordingListener l;
  KeyValueEx bag;
  bag.SetString("VideoSourceToken", "vsrc");
  ASSERT_EQ(session.Submit(&l, "GetOptions", bag), 0);
  const auto idle = [&] { return PumpUntil([&] { return man_.WorkerCount() == 0; }); };
  ASSERT_TRUE(PumpUntil([&] { return session.Unanswered() && man_.WorkerCount() == 0; }));
  EXPECT_FALSE(session.Ready());
  EXPECT_EQ(cam.peer().TurnedAway(), 1);  // the services are not asked of a camera that is off
  // Second by second for two minutes: the openings' times.
  const uint64_t start = gNow;
  std::vector<uint64_t> openings;
  // A second of the program's loop: the session's timer, then its requests.
  const auto second = [&] {
    gNow += 1000;
    platform::PumpWindowMessages(0);
    return idle();
  };
  for (int s = 1; s <= 120; ++s) {
    const int before = cam.peer().TurnedAway();
    ASSERT_TRUE(second());
    if (cam.peer().TurnedAway() != before) openings.push_back((gNow - start) / 1000);
  }
  EXPECT_EQ(openings, (std::vector<uint64_t>{1, 3, 7, 15, 31, 61, 91}));
  EXPECT_TRUE(l.results.empty());
  EXPECT_TRUE(cam.peer().Requests().empty());
  // Back: the next opening reads and sets the clock, learns the services and
  // sends what was held.
  cam.peer().SetDown(false);
  for (int s = 0; s < 30 && l.results.empty(); ++s) ASSERT_TRUE(second());
  ASSERT_EQ(l.results.size(), 1u);
  EXPECT_EQ(l.results[0].result, 0);
  EXPECT_EQ(l.results[0].url, cam.ServiceUrl("imaging"));
  EXPECT_TRUE(session.Ready());
  EXPECT_FALSE(session.Unanswered());
  EXPECT_EQ(cam.Of("SetSystemDateAndTime").size(), 1u);
  EXPECT_EQ(cam.Refused(), 0);
  EXPECT_EQ(cam.Misaddressed(), 0);
  // Ready: no opening more.
  const size_t sent = cam.peer().Requests().size();
  for (int s = 0; s < 120; ++s) ASSERT_TRUE(second());
  EXPECT_EQ(cam.peer().Requests().size(), sent);
  platform::SetNowMsSource(nullptr);
}

// A ready camera that stops answering (its power cut) is lost: its users are
// told, later requests wait, and the session's timer opens it again until it
// answers; then they are told it is ready and what waited goes out.
TEST_F(OnvifSessionTest, AReadyCameraThatStopsAnsweringIsLostAndOpenedAgainByItself) {
  platform::SetNowMsSource(&FakeNow);
  OnvifCamera cam(OnvifPeerMode::Strict());
  OnvifSession session(cam.peer().Url(), "admin", "pw");
  session.Open(false);
  ASSERT_TRUE(PumpUntil([&] { return session.Ready() && man_.WorkerCount() == 0; }));
  std::vector<OnvifSession::Change> changes;
  int owner = 0;
  session.Watch(&owner, [&](OnvifSession::Change c) { changes.push_back(c); });
  const auto idle = [&] { return PumpUntil([&] { return man_.WorkerCount() == 0; }); };
  const auto second = [&] {
    gNow += 1000;
    platform::PumpWindowMessages(0);
    return idle();
  };
  cam.peer().SetDown(true);
  SessionListener pane(session);
  KeyValueEx bag;
  bag.SetString("VideoSourceToken", "vsrc");
  ASSERT_EQ(session.Submit(&pane, "GetOptions", bag), 0);
  ASSERT_TRUE(PumpUntil([&] { return !changes.empty() && man_.WorkerCount() == 0; }));
  ASSERT_EQ(pane.results.size(), 1u);
  EXPECT_TRUE(OnvifSession::NoAnswer(pane.results[0].result));
  EXPECT_EQ(changes, std::vector<OnvifSession::Change>{OnvifSession::Change::kLost});
  EXPECT_FALSE(session.Ready());
  EXPECT_TRUE(session.Unanswered());
  bag.SetString("VideoSourceToken", "vsrc");
  ASSERT_EQ(session.Submit(&pane, "GetOptions", bag), 0);  // waits for the camera
  const int turned = cam.peer().TurnedAway();
  for (int s = 0; s < 60; ++s) ASSERT_TRUE(second());
  EXPECT_GT(cam.peer().TurnedAway(), turned + 2);
  EXPECT_EQ(pane.results.size(), 1u);
  EXPECT_EQ(changes.size(), 1u);  // lost once
  cam.peer().SetDown(false);
  for (int s = 0; s < 31 && pane.results.size() < 2; ++s) ASSERT_TRUE(second());
  ASSERT_EQ(pane.results.size(), 2u);
  EXPECT_EQ(pane.results[1].result, 0);
  EXPECT_EQ(pane.results[1].url, cam.ServiceUrl("imaging"));
  EXPECT_EQ(changes, (std::vector<OnvifSession::Change>{OnvifSession::Change::kLost, OnvifSession::Change::kReady}));
  session.Unwatch(&owner);
  platform::SetNowMsSource(nullptr);
}

// A camera that answers its opening with refusals or errors has answered:
// it is used as it is, not opened again.
TEST_F(OnvifSessionTest, ACameraThatAnswersWithErrorsIsNotOpenedAgain) {
  SoapPeer peer([](const SoapRequest&) -> std::string { return SoapPeer::kFault; });
  OnvifSession session(peer.Url(), "admin", "pw");
  session.Open(true);
  ASSERT_TRUE(PumpUntil([&] { return session.Ready() && man_.WorkerCount() == 0; }));
  EXPECT_FALSE(session.Unanswered());
  const size_t sent = peer.Requests().size();
  session.Tick();
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  EXPECT_EQ(peer.Requests().size(), sent);
}

// Two pages and a camera item ask for the profiles at once: one request, an
// answer to each in its own bag.
TEST_F(OnvifSessionTest, ProfilesAskedWhileOneIsOutShareItsAnswer) {
  OnvifCamera cam(OnvifPeerMode::Strict());
  OnvifSession session(cam.peer().Url(), "admin", "pw");
  session.Open(false);
  RecordingListener a, b, gone;
  a.readResponse = b.readResponse = [](const std::string&, void* response) {
    auto* r = static_cast<_trt__GetProfilesResponse*>(response);
    return r && !r->Profiles.empty() && r->Profiles[0] ? r->Profiles[0]->token : std::string("none");
  };
  for (RecordingListener* l : {&a, &gone, &b, &a}) {
    KeyValueEx bag;
    bag.SetString("ProfileToken", l == &b ? "b" : "a");
    ASSERT_EQ(session.Submit(l, "GetProfiles", bag), 0);
  }
  session.Forget(&gone);
  ASSERT_TRUE(PumpUntil([&] { return a.results.size() == 2 && b.results.size() == 1 && man_.WorkerCount() == 0; }));
  EXPECT_EQ(cam.Of("GetProfiles").size(), 1u);
  EXPECT_TRUE(gone.results.empty());
  for (const OnvifResult& r : {a.results[0], a.results[1], b.results[0]}) {
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.url, cam.ServiceUrl("media"));
    EXPECT_EQ(r.extra, "main");
  }
  EXPECT_EQ(b.results[0].token, "b");
  // Asked again after the answer: a new request.
  KeyValueEx bag;
  ASSERT_EQ(session.Submit(&b, "GetProfiles", bag), 0);
  ASSERT_TRUE(PumpUntil([&] { return b.results.size() == 2; }));
  EXPECT_EQ(cam.Of("GetProfiles").size(), 2u);
}

}  // namespace

namespace {

// A camera that names an https address for a service: the session keeps it,
// and the service's requests go there over TLS, to a certificate of the CA
// the setting names; without that CA nothing reaches the service, and the
// refused certificate is the camera's answer: the session keeps it ready
// instead of taking it for lost and opening it again at once, for ever.
TEST_F(OnvifSessionTest, AnHttpsServiceIsReachedOverTls) {
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "its CA trusted" : "its CA unknown");
    OnvifPeerMode mode = OnvifPeerMode::Strict();
    mode.httpsService = "ptz";
    OnvifCamera cam(mode);
    ASSERT_FALSE(cam.CaFile().empty());
    man_.SetTls({trusted ? cam.CaFile() : "", false});
    OnvifSession session(cam.peer().Url(), "admin", "pw");
    session.Open(false);
    SessionListener l(session);
    KeyValueEx bag;
    bag.SetString("ProfileToken", "main");
    bag.SetInt("PanTilt", 1);
    ASSERT_EQ(session.Submit(&l, "Stop", bag), 0);
    ASSERT_TRUE(PumpUntil([&] { return l.results.size() == 1; }));
    EXPECT_TRUE(session.Ready());
    EXPECT_FALSE(session.Unanswered());
    EXPECT_EQ(l.results[0].result, trusted ? 0 : SOAP_SSL_ERROR);
    EXPECT_EQ(session.Address(Service::kPtz).rfind("https://", 0), 0u) << session.Address(Service::kPtz);
    EXPECT_EQ(session.Address(Service::kPtz), cam.ServiceUrl("ptz"));
    EXPECT_EQ(l.results[0].url, cam.ServiceUrl("ptz"));
    EXPECT_EQ(l.results[0].result == 0, trusted) << l.results[0].result;
    EXPECT_EQ(cam.Of("Stop").size(), trusted ? 1u : 0u);
    EXPECT_EQ(cam.Refused(), 0);
    EXPECT_EQ(cam.Misaddressed(), 0);
  }
}

}  // namespace
