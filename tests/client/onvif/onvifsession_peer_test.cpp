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
#include "OnvifTls.h"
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

namespace {

using Change = OnvifSession::Change;

// One request after the other, each once the last was answered; the results.
std::vector<int> AskInTurn(OnvifSession& session, SessionListener& l, const std::vector<std::string>& commands,
                           OnvifMan& man) {
  std::vector<int> results;
  for (const std::string& command : commands) {
    const size_t before = l.results.size();
    KeyValueEx bag;
    bag.SetString("VideoSourceToken", "vsrc");
    bag.SetString("ProfileToken", "main");
    bag.SetInt("PanTilt", 1);
    if (session.Submit(&l, command, bag) != 0) return results;
    if (!PumpUntil([&] { return l.results.size() == before + 1 && man.WorkerCount() == 0; }, 60000)) return results;
    results.push_back(l.results.back().result);
  }
  return results;
}

// A camera that answers everything but one operation, or names one service
// at an address where nothing listens: those requests fail, and only they.
// The camera is never taken for lost, its clock is set once, and its other
// services answer all along; a service not reached fails at once, without a
// try, until its wait is over.
TEST_F(OnvifSessionTest, AnUnansweredRequestFailsItselfAndTheCameraStaysOpen) {
  man_.SetTimeoutSec(1);
  const struct {
    const char* name;
    const char* silent;       // an operation the camera never answers
    const char* unreachable;  // a service at an address nothing listens at
    const char* failing;      // the operation that fails
  } cases[] = {
      {"an operation never answered", "GetImagingSettings", "", "GetImagingSettings"},
      {"a device operation never answered", "GetDeviceInformation", "", "GetDeviceInformation"},
      {"a service not reached", "", "ptz", "Stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnvifPeerMode mode = OnvifPeerMode::Strict();
    mode.unreachableService = c.unreachable;
    OnvifCamera cam(mode);
    cam.Edit([&](OnvifCameraScript& s) { s.silentOperation = c.silent; });
    OnvifSession session(cam.peer().Url(), "admin", "pw");
    session.Open(true);
    ASSERT_TRUE(PumpUntil([&] { return session.Ready() && man_.WorkerCount() == 0; }));
    std::vector<Change> changes;
    int owner = 0;
    session.Watch(&owner, [&](Change change) { changes.push_back(change); });
    SessionListener l(session);
    for (int round = 0; round < 4; ++round) {
      const std::vector<int> results = AskInTurn(session, l, {c.failing, "GetOptions", "GetProfiles"}, man_);
      ASSERT_EQ(results.size(), 3u) << round;
      EXPECT_TRUE(OnvifSession::NoAnswer(results[0])) << round << " " << results[0];
      EXPECT_EQ(results[1], 0) << round;
      EXPECT_EQ(results[2], 0) << round;
    }
    for (int i = 0; i < 50; ++i) platform::PumpWindowMessages(2);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(session.Ready());
    EXPECT_FALSE(session.Unanswered());
    EXPECT_EQ(cam.Of("SetSystemDateAndTime").size(), 1u);
    EXPECT_EQ(cam.Of("GetServices").size(), 1u);
    if (*c.unreachable) {
      EXPECT_TRUE(session.Unreached(Service::kPtz));
      EXPECT_FALSE(session.Unreached(Service::kImaging));
    } else {
      EXPECT_EQ(cam.Of(c.failing).size(), 4u);
    }
    EXPECT_EQ(cam.Refused(), 0);
    session.Unwatch(&owner);
  }
}

// A camera lost again soon after each reopening ends in the same fault: its
// reopens come less and less often, and none sets its clock again.
TEST_F(OnvifSessionTest, ACameraLostAgainAndAgainIsReopenedLessOftenAndItsClockSetOnce) {
  platform::SetNowMsSource(&FakeNow);
  man_.SetTimeoutSec(1);
  OnvifCamera cam(OnvifPeerMode::Strict());
  OnvifSession session(cam.peer().Url(), "admin", "pw");
  session.Open(true);
  ASSERT_TRUE(PumpUntil([&] { return session.Ready() && man_.WorkerCount() == 0; }));
  SessionListener l(session);
  const auto second = [&] {
    gNow += 1000;
    platform::PumpWindowMessages(0);
    return PumpUntil([&] { return man_.WorkerCount() == 0; });
  };
  // Down for a moment each time a request of the pane goes: the request and
  // the camera's clock go unanswered, and it is back for its reopening.
  std::vector<uint64_t> gaps;
  uint64_t last = gNow;
  for (int loss = 0; loss < 5; ++loss) {
    ASSERT_TRUE(PumpUntil([&] { return session.Ready(); }));
    cam.peer().SetDown(true);
    KeyValueEx bag;
    bag.SetString("VideoSourceToken", "vsrc");
    ASSERT_EQ(session.Submit(&l, "GetOptions", bag), 0);
    ASSERT_TRUE(PumpUntil([&] { return !session.Ready() && man_.WorkerCount() == 0; }));
    cam.peer().SetDown(false);
    const uint64_t lost = gNow;
    for (int s = 0; s < 40 && !session.Ready(); ++s) ASSERT_TRUE(second());
    ASSERT_TRUE(session.Ready()) << loss;
    gaps.push_back(gNow - lost);
    last = gNow;
  }
  (void)last;
  // Each loss comes within a minute of the opening before it: the reopening
  // that goes at once finds the camera still down the first time, and from
  // then on each waits twice the last, 30 s at most.
  EXPECT_EQ(gaps, (std::vector<uint64_t>{2000, 4000, 8000, 16000, 30000}));
  EXPECT_EQ(cam.Of("SetSystemDateAndTime").size(), 1u);
  platform::SetNowMsSource(nullptr);
}

// A camera ready for a minute that stops answering for a moment (a request
// and the probe after it go unanswered) is opened again at once, with no
// wait: it is ready again before a second has passed, its clock not set again.
TEST_F(OnvifSessionTest, ACameraLostAfterAMinuteReadyIsReopenedAtOnce) {
  platform::SetNowMsSource(&FakeNow);
  man_.SetTimeoutSec(1);
  OnvifCamera cam(OnvifPeerMode::Strict());
  OnvifSession session(cam.peer().Url(), "admin", "pw");
  session.Open(true);
  ASSERT_TRUE(PumpUntil([&] { return session.Ready() && man_.WorkerCount() == 0; }));
  for (uint64_t s = 0; s < OnvifSession::kStableMs / 1000; ++s) {
    gNow += 1000;
    platform::PumpWindowMessages(0);
  }
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  std::vector<Change> changes;
  int owner = 0;
  session.Watch(&owner, [&](Change change) { changes.push_back(change); });
  SessionListener l(session);
  cam.Edit([](OnvifCameraScript& s) { s.silentRequests = 2; });
  const uint64_t lost = gNow;
  KeyValueEx bag;
  bag.SetString("VideoSourceToken", "vsrc");
  ASSERT_EQ(session.Submit(&l, "GetOptions", bag), 0);
  // Served without waiting on the clock, which stands still here: a wait for
  // the next message would never end if the reopening waited for its timer.
  ASSERT_TRUE(vyrtest::WaitUntil(
      [&] {
        platform::PumpWindowMessages(0);
        return changes.size() == 2 && man_.WorkerCount() == 0;
      },
      20000));
  EXPECT_EQ(changes, (std::vector<Change>{Change::kLost, Change::kReady}));
  EXPECT_EQ(gNow, lost);
  EXPECT_TRUE(session.Ready());
  ASSERT_EQ(l.results.size(), 1u);
  EXPECT_TRUE(OnvifSession::NoAnswer(l.results[0].result));
  EXPECT_EQ(cam.Of("SetSystemDateAndTime").size(), 1u);
  session.Unwatch(&owner);
  platform::SetNowMsSource(nullptr);
}

// A camera that answers every request after 12 s: past the default time-out,
// so its first opening goes unanswered; the next waits longer, and it opens
// and answers.
TEST_F(OnvifSessionTest, ACameraThatAnswersInTwelveSecondsOpens) {
  ASSERT_EQ(man_.TimeoutSec(), OnvifMan::kTimeoutSec);
  OnvifCamera cam(OnvifPeerMode::Strict());
  cam.Edit([](OnvifCameraScript& s) { s.answerDelayMs = 12000; });
  OnvifSession session(cam.peer().Url(), "admin", "pw");
  session.Open(false);
  SessionListener l(session);
  KeyValueEx bag;
  ASSERT_EQ(session.Submit(&l, "GetProfiles", bag), 0);
  ASSERT_TRUE(PumpUntil([&] { return l.results.size() == 1; }, 120000));
  EXPECT_EQ(l.results[0].result, 0);
  EXPECT_TRUE(session.Ready());
  EXPECT_GT(session.TimeoutSec(), 12);
  EXPECT_LE(session.TimeoutSec(), OnvifSession::kTimeoutCapSec);
}

// A certificate the program refuses is named with OpenSSL's reason and the
// setting that would take it; the refusal is the camera's answer.
TEST_F(OnvifSessionTest, ARefusedCertificateNamesItsReasonAndTheSettingThatWouldAcceptIt) {
  const struct {
    const char* certificate;
    bool trusted;  // CAFile names the camera's CA
    const char* reason;
    const char* setting;
  } cases[] = {
      {"", false, "unable to get local issuer certificate", "CAFile"},
      {"self-signed", true, "self-signed certificate", "AcceptOwnCertificate"},
      {"expired", true, "certificate has expired", "no setting"},
      {"other-name", true, "IP address mismatch", "no setting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    OnvifPeerMode mode = OnvifPeerMode::Strict();
    mode.httpsService = "ptz";
    mode.httpsCertificate = c.certificate;
    OnvifCamera cam(mode);
    // Untrusted: the system's roots, none of which signed it.
    man_.SetTls({c.trusted ? cam.CaFile() : "", false});
    OnvifSession session(cam.peer().Url(), "admin", "pw");
    session.Open(false);
    SessionListener l(session);
    const std::vector<int> results = AskInTurn(session, l, {"Stop"}, man_);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], SOAP_SSL_ERROR);
    const std::string fault = l.results[0].fault;
    EXPECT_NE(fault.find("certificate is refused"), std::string::npos) << fault;
    EXPECT_NE(fault.find(c.reason), std::string::npos) << fault;
    EXPECT_NE(fault.find(c.setting), std::string::npos) << fault;
    EXPECT_TRUE(session.Ready());
    EXPECT_TRUE(cam.Of("Stop").empty());
  }
  man_.SetTls({});
}

// Every request to a camera's https service after the first resumes its TLS
// session, from one context made once.
TEST_F(OnvifSessionTest, TlsRequestsShareOneContextAndResumeTheSession) {
  OnvifPeerMode mode = OnvifPeerMode::Strict();
  mode.httpsService = "ptz";
  OnvifCamera cam(mode);
  man_.SetTls({cam.CaFile(), false});
  OnvifSession session(cam.peer().Url(), "admin", "pw");
  session.Open(false);
  SessionListener l(session);
  const int made = OnvifTlsContextsMade();
  const std::vector<int> results = AskInTurn(session, l, {"Stop", "Stop", "Stop", "Stop", "Stop"}, man_);
  EXPECT_EQ(results, std::vector<int>(5, 0));
  EXPECT_EQ(cam.Of("Stop").size(), 5u);
  EXPECT_EQ(OnvifTlsContextsMade(), made + 1);
  ASSERT_NE(cam.tlsPeer(), nullptr);
  EXPECT_EQ(cam.tlsPeer()->TlsConnections(), 5);
  EXPECT_GE(cam.tlsPeer()->Resumed(), 4);
  man_.SetTls({});
}

}  // namespace

namespace {

// A camera whose login is HTTP Digest (MD5 or SHA-256, qop=auth) and that
// takes no UsernameToken for one: the first request is challenged and goes
// again with the digest; from then on every request carries it at once.
// A wrong password is refused, and the refusal names the login.
TEST_F(OnvifSessionTest, ACameraThatWantsHttpDigestGetsItOnceAskedAndFromThenOn) {
  for (const char* algorithm : {"MD5", "SHA-256"}) {
    for (const bool right : {true, false}) {
      SCOPED_TRACE(std::string(algorithm) + (right ? " right password" : " wrong password"));
      OnvifCamera cam(OnvifPeerMode::Strict());
      cam.Edit([&](OnvifCameraScript& s) { s.httpDigest = algorithm; });
      OnvifSession session(cam.peer().Url(), "admin", right ? "pw" : "wrong");
      session.Open(false);
      SessionListener l(session);
      const std::vector<int> results = AskInTurn(session, l, {"GetProfiles", "GetOptions", "Stop", "GetPresets"}, man_);
      ASSERT_EQ(results.size(), 4u);
      if (right) {
        EXPECT_EQ(results, std::vector<int>(4, 0));
        EXPECT_TRUE(session.UsesDigest());
        EXPECT_EQ(cam.Refused(), 1);  // the first request's challenge only
        EXPECT_EQ(cam.DigestTaken(), 4);
        for (const char* op : {"GetProfiles", "GetOptions", "Stop", "GetPresets"})
          EXPECT_EQ(cam.Of(op).back().authorization.find("algorithm=" + std::string(algorithm)), 7u) << op;
      } else {
        EXPECT_EQ(results, std::vector<int>(4, 401));
        EXPECT_EQ(cam.DigestTaken(), 0);
        ASSERT_FALSE(l.results.empty());
        EXPECT_NE(l.results[0].fault.find("HTTP Digest login of user admin"), std::string::npos) << l.results[0].fault;
      }
    }
  }
}

}  // namespace

namespace {

// A camera that comes back from a power cut with its clock lost has it set
// again at its reopening; one that kept it does not.
TEST_F(OnvifSessionTest, AReopenedCameraHasItsClockSetOnlyWhenItLostIt) {
  platform::SetNowMsSource(&FakeNow);
  man_.SetTimeoutSec(1);
  for (const bool lostClock : {false, true}) {
    SCOPED_TRACE(lostClock ? "clock lost" : "clock kept");
    OnvifCamera cam(OnvifPeerMode::Strict());
    OnvifSession session(cam.peer().Url(), "admin", "pw");
    session.Open(true);
    ASSERT_TRUE(PumpUntil([&] { return session.Ready() && man_.WorkerCount() == 0; }));
    ASSERT_EQ(cam.Of("SetSystemDateAndTime").size(), 1u);
    SessionListener l(session);
    cam.peer().SetDown(true);
    KeyValueEx bag;
    bag.SetString("VideoSourceToken", "vsrc");
    ASSERT_EQ(session.Submit(&l, "GetOptions", bag), 0);
    ASSERT_TRUE(PumpUntil([&] { return !session.Ready() && man_.WorkerCount() == 0; }));
    if (lostClock) cam.Restart(-30 * 24 * 3600);
    else cam.Restart();
    cam.peer().SetDown(false);
    for (int s = 0; s < 40 && !session.Ready(); ++s) {
      gNow += 1000;
      platform::PumpWindowMessages(0);
      ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
    }
    ASSERT_TRUE(session.Ready());
    EXPECT_EQ(cam.Of("SetSystemDateAndTime").size(), lostClock ? 2u : 1u);
    EXPECT_LE(std::abs(static_cast<long>(cam.Now() - std::time(nullptr))), 3L);
  }
  platform::SetNowMsSource(nullptr);
}

}  // namespace
