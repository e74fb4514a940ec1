// The request manager against a loopback device: order per listener,
// parallel listeners, cancel and shutdown, and a pull the camera holds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "OnvifMan.h"
#include "OnvifSession.h"
#include "soapStub.h"
#include "support/held_port.h"
#include "support/onvif_listener.h"
#include "support/soap_peer.h"
#include "support/thread_state.h"
#include "support/wait.h"

namespace {

class OnvifManTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(man_.Create()); }

  // A GetStreamUri whose profile token tells the requests apart.
  int Submit(OnvifListener* l, const std::string& url, const std::string& token,
             const std::string& command = "GetStreamUri") {
    KeyValueEx bag;
    bag.SetString("ProfileToken", token);
    return man_.Submit(l, url, command, bag);
  }
  static std::vector<std::string> Tokens(const std::vector<OnvifResult>& results) {
    std::vector<std::string> t;
    for (const OnvifResult& r : results) t.push_back(r.token);
    return t;
  }

  SoapPeer peer_;
  OnvifMan man_;
};

TEST_F(OnvifManTest, OneListenerInOrderOneAtATimeWhileListenersRunInParallel) {
  RecordingListener a, b;
  peer_.Hold();
  for (const char* token : {"a1", "a2", "a3"}) ASSERT_EQ(Submit(&a, peer_.Url("/a"), token), 0);
  ASSERT_EQ(Submit(&b, peer_.Url("/b"), "b1"), 0);
  EXPECT_EQ(man_.WorkerCount(), 2u);
  // a1 and b1 are at the device together; a2 waits for a1.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return peer_.Waiting() == 2; }));
  peer_.Release();
  ASSERT_TRUE(PumpUntil([&] { return a.results.size() == 3 && b.results.size() == 1; }));
  EXPECT_EQ(Tokens(a.results), (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_EQ(peer_.MaxOpenOnPath("/a"), 1);
  for (const OnvifResult& r : a.results) {
    EXPECT_EQ(r.command, "GetStreamUri");
    EXPECT_EQ(r.url, peer_.Url("/a"));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.ret, 0);
    EXPECT_NE(r.worker, 0);
  }
  EXPECT_NE(a.results[0].worker, b.results[0].worker);
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
}

TEST_F(OnvifManTest, SubmitTakesTheBagsContentAndRefusesANullListener) {
  RecordingListener a;
  KeyValueEx bag;
  bag.SetString("ProfileToken", "p");
  EXPECT_EQ(man_.Submit(nullptr, peer_.Url(), "GetStreamUri", bag), -1);
  EXPECT_EQ(bag.GetString("ProfileToken", ""), "p");
  EXPECT_EQ(bag.GetString("__OnvifUrl", "none"), "none");
  EXPECT_EQ(man_.Cancel(&a), -1);

  EXPECT_EQ(man_.Submit(&a, peer_.Url(), "GetStreamUri", bag), 0);
  EXPECT_TRUE(bag.Empty());
  bag.SetString("ProfileToken", "q");  // the caller's bag is still its own
  ASSERT_TRUE(PumpUntil([&] { return a.results.size() == 1; }));
  EXPECT_EQ(a.results[0].token, "p");
}

TEST_F(OnvifManTest, CancelDropsTheResultAndTheQueueAndRefusesUntilTheJobEnds) {
  RecordingListener a;
  peer_.Hold();
  for (const char* token : {"a1", "a2", "a3"}) ASSERT_EQ(Submit(&a, peer_.Url(), token), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return peer_.Waiting() == 1; }));
  EXPECT_EQ(man_.Cancel(&a), 0);
  KeyValueEx bag;
  bag.SetString("ProfileToken", "late");
  EXPECT_EQ(man_.Submit(&a, peer_.Url(), "GetStreamUri", bag), -1);
  EXPECT_EQ(bag.GetString("ProfileToken", ""), "late");  // kept, with the address added
  EXPECT_EQ(bag.GetString("__OnvifUrl", ""), peer_.Url());
  peer_.Release();
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  EXPECT_TRUE(a.results.empty());
  EXPECT_EQ(peer_.Requests().size(), 1u);

  // Once the job ended the listener may ask again.
  ASSERT_EQ(Submit(&a, peer_.Url(), "again"), 0);
  ASSERT_TRUE(PumpUntil([&] { return a.results.size() == 1; }));
  EXPECT_EQ(a.results[0].token, "again");
}

TEST_F(OnvifManTest, AnUnknownOperationRunsNothingAndTheNextRequestRuns) {
  RecordingListener a;
  for (const char* command : {"getstreamuri", "GetStreamUri ", "", "GetStreamUriX"})
    ASSERT_EQ(Submit(&a, peer_.Url(), command, command), 0);
  ASSERT_EQ(Submit(&a, peer_.Url(), "known"), 0);
  ASSERT_TRUE(PumpUntil([&] { return a.results.size() == 1 && man_.WorkerCount() == 0; }));
  EXPECT_EQ(a.results[0].token, "known");
  EXPECT_EQ(peer_.Requests().size(), 1u);
}

TEST_F(OnvifManTest, ANewListenerAtAGoneListenersAddressHasWorkOfItsOwn) {
  alignas(RecordingListener) unsigned char place[sizeof(RecordingListener)];
  auto* gone = new (place) RecordingListener;
  peer_.Hold();
  ASSERT_EQ(Submit(gone, peer_.Url(), "gone1"), 0);
  ASSERT_EQ(Submit(gone, peer_.Url(), "gone2"), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return peer_.Waiting() == 1; }));
  EXPECT_EQ(man_.Cancel(gone), 0);
  gone->~RecordingListener();
  auto* fresh = new (place) RecordingListener;
  EXPECT_EQ(man_.Cancel(fresh), -1);  // nothing of its own to cancel
  ASSERT_EQ(Submit(fresh, peer_.Url(), "new1"), 0);
  ASSERT_EQ(Submit(fresh, peer_.Url(), "new2"), 0);
  EXPECT_EQ(man_.WorkerCount(), 2u);
  // The gone listener's job still runs beside the new one's first.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return peer_.Waiting() == 2; }));
  peer_.Release();
  ASSERT_TRUE(PumpUntil([&] { return fresh->results.size() == 2 && man_.WorkerCount() == 0; }));
  EXPECT_EQ(Tokens(fresh->results), (std::vector<std::string>{"new1", "new2"}));
  EXPECT_EQ(peer_.Requests().size(), 3u);  // gone2 was dropped
  EXPECT_EQ(peer_.MaxOpenOnPath("/onvif/device_service"), 2);

  // Cancelled, the new listener is refused until its own job ends.
  peer_.Hold();
  ASSERT_EQ(Submit(fresh, peer_.Url(), "new3"), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return peer_.Waiting() == 1; }));
  EXPECT_EQ(man_.Cancel(fresh), 0);
  EXPECT_EQ(Submit(fresh, peer_.Url(), "late"), -1);
  peer_.Release();
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }));
  EXPECT_EQ(fresh->results.size(), 2u);
  fresh->~RecordingListener();
}

// A window of the test thread that counts what reaches it.
class Counter : public platform::IWindowHandler {
 public:
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    seen.push_back(msg.message);
    return 0;
  }
  std::vector<uint32_t> seen;
};

TEST_F(OnvifManTest, PrecloseWaitsForRunningJobsDeliversNothingAndDropsInput) {
  RecordingListener a;
  Counter counter;
  const HWND other = platform::CreateWindowHandle("other", platform::Rect{}, &counter);
  peer_.Hold();
  ASSERT_EQ(Submit(&a, peer_.Url(), "a1"), 0);
  ASSERT_EQ(Submit(&a, peer_.Url(), "a2"), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return peer_.Waiting() == 1; }));
  for (uint32_t m : {0x100u, 0x201u, 0xA1u, platform::WM_USER + 9}) platform::PostMessage(other, m);
  // The device answers only once the manager is closing.
  std::thread release([&] { peer_.Release(); });
  man_.Preclose();
  release.join();
  EXPECT_EQ(man_.WorkerCount(), 0u);
  EXPECT_TRUE(a.results.empty());
  EXPECT_EQ(peer_.Requests().size(), 1u);
  EXPECT_EQ(counter.seen, (std::vector<uint32_t>{platform::WM_USER + 9}));
  EXPECT_FALSE(platform::IsWindow(man_.GetSafeHwnd()));
  platform::DestroyWindowHandle(other);

  // Nothing running: at once.
  OnvifMan idle;
  ASSERT_TRUE(idle.Create());
  idle.Preclose();
  EXPECT_EQ(idle.GetSafeHwnd(), 0u);
}

// An address where nothing answers a connect: a loopback listener whose
// queue is full (one connection it never takes) drops every further
// connection request, as a camera gone from the network does.
class FullListener {
 public:
  FullListener() : port_(listen_.port()) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (port_ == 0 || connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) port_ = 0;
  }
  ~FullListener() { close(filler_); }
  int port() const { return port_; }

 private:
  vyrtest::QuietListener listen_{0};
  int filler_ = -1;
  int port_ = 0;
};

// A camera that is silent (it took the requests and says nothing) or gone
// (its connect never completes) at the program's close: the close ends the
// requests, an Unsubscribe among them, rather than waiting out their
// time-outs, and every job's thread has ended when it returns.
TEST(OnvifManClose, ASilentOrAGoneCameraDoesNotHoldTheClose) {
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "gone" : "silent");
    SoapPeer silent;
    silent.Hold();
    FullListener full;
    ASSERT_NE(full.port(), 0);
    const std::string base = gone ? "http://127.0.0.1:" + std::to_string(full.port()) : silent.Url("");
    OnvifMan man;
    ASSERT_TRUE(man.Create());
    man.SetTimeoutSec(600);  // nothing but the close ends them
    RecordingListener camera, closing;
    KeyValueEx bag;
    ASSERT_EQ(man.Submit(&camera, base + "/onvif/device_service", "GetSystemDateAndTime", bag), 0);
    ASSERT_EQ(man.Submit(&closing, base + "/onvif/Subscription?Idx=1", "Unsubscribe", bag), 0);
    if (!gone) {
      ASSERT_TRUE(vyrtest::WaitUntil([&] { return silent.Waiting() == 2; }));
    }
    EXPECT_EQ(man.JobThreads(), 2u);
    // The program's close begins it while its cameras close: nothing is
    // delivered from then on, and the close still ends the requests.
    if (gone) {
      OnvifMan::BeginProgramClose();
      platform::PumpWindowMessages(20);
      EXPECT_TRUE(camera.results.empty() && closing.results.empty());
    }
    man.Preclose();
    EXPECT_EQ(man.WorkerCount(), 0u);
    EXPECT_EQ(man.JobThreads(), 0u);
    EXPECT_TRUE(camera.results.empty() && closing.results.empty());
    if (!gone) {
      EXPECT_EQ(silent.Waiting(), 2);  // the camera never answered
    }
  }
}

// A TLS handshake the camera never answers (its server took the connection
// and says nothing) does not hold the close. One the camera breaks off (it
// goes down, or resets) did not answer: the session may take it for lost. A
// refused certificate is an answer (the session test shows that).
TEST(OnvifManTls, AHandshakeLeftUnansweredHoldsNoCloseAndOneBrokenOffIsNoAnswer) {
  for (const bool brokenOff : {false, true}) {
    SCOPED_TRACE(brokenOff ? "broken off" : "unanswered");
    vyrtest::QuietListener listener;
    ASSERT_GT(listener.port(), 0);
    OnvifMan man;
    ASSERT_TRUE(man.Create());
    man.SetTimeoutSec(600);  // nothing but the camera or the close ends it
    RecordingListener camera;
    KeyValueEx bag;
    const std::string url = "https://127.0.0.1:" + std::to_string(listener.port()) + "/onvif/device_service";
    ASSERT_EQ(man.Submit(&camera, url, "GetSystemDateAndTime", bag), 0);
    // Connected: the kernel took it for the listener, which reads nothing.
    int taken = -1;
    ASSERT_TRUE(
        vyrtest::WaitUntil([&] { return (taken = accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK)) >= 0; }));
    if (brokenOff) {
      close(taken);
      ASSERT_TRUE(PumpUntil([&] { return camera.results.size() == 1; }));
      EXPECT_TRUE(OnvifSession::NoAnswer(camera.results[0].result)) << camera.results[0].result;
    }
    man.Preclose();
    EXPECT_EQ(man.WorkerCount(), 0u);
    EXPECT_EQ(man.JobThreads(), 0u);
    if (!brokenOff) {
      EXPECT_TRUE(camera.results.empty());
      close(taken);
    }
  }
}

// The close returns only once every job's thread has ended: each job's
// thread, told its end to the manager, is held at its last step until the
// closing thread sleeps in the kernel's wait for a thread (a join); a
// manager that let its threads go would return with this one still held.
namespace joined {
std::mutex mu;
std::condition_variable cv;
bool entered = false, released = false;  // guarded by mu
std::atomic<int> ended{0};

void HoldTheEnd() {
  std::unique_lock<std::mutex> lock(mu);
  entered = true;
  cv.notify_all();
  cv.wait(lock, [] { return released; });
  ++ended;
}

void Release() {
  {
    std::lock_guard<std::mutex> lock(mu);
    released = true;
  }
  cv.notify_all();
}

// The thread sleeps in a futex wait: how a join waits.
bool InFutexWait(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  return (in >> nr) && nr == SYS_futex && vyrtest::ThreadAsleep(tid);
}
}  // namespace joined

TEST_F(OnvifManTest, PrecloseJoinsEveryJobsThread) {
  RecordingListener a;
  ASSERT_EQ(Submit(&a, peer_.Url(), "a1"), 0);
  // The first job's thread has ended: the hook holds only the next one's.
  ASSERT_TRUE(PumpUntil([&] { return a.results.size() == 1 && man_.WorkerCount() == 0; }));
  OnvifWorker::SetJobEndHook(joined::HoldTheEnd);
  ASSERT_EQ(Submit(&a, peer_.Url(), "a2"), 0);
  const pid_t closing = static_cast<pid_t>(gettid());
  std::thread watcher([closing] {
    {
      std::unique_lock<std::mutex> lock(joined::mu);
      joined::cv.wait(lock, [] { return joined::entered; });
    }
    vyrtest::WaitUntil([closing] { return joined::InFutexWait(closing); }, 60000);
    joined::Release();
  });
  man_.Preclose();
  const int endedAtReturn = joined::ended.load();
  joined::Release();
  watcher.join();
  EXPECT_TRUE(vyrtest::WaitUntil([] { return joined::ended.load() == 1; }));
  OnvifWorker::SetJobEndHook(nullptr);
  EXPECT_EQ(endedAtReturn, 1);
  EXPECT_EQ(man_.JobThreads(), 0u);
}

// A camera that holds an empty pull for as long as it was asked to (30 s
// here): the listener's cancel and the manager's close end it at once, and
// the camera's other requests go out meanwhile. Both ends are told by the
// camera still holding the pull once they returned, not by a clock.
class HeldPullTest : public ::testing::TestWithParam<OnvifPeerMode> {
 protected:
  static OnvifPeerMode Mode() {
    OnvifPeerMode mode = GetParam();
    mode.clockOffsetSec = 0;  // the bags carry no clock offset
    return mode;
  }
  HeldPullTest() : cam_(Mode()) {}
  void SetUp() override {
    ASSERT_TRUE(man_.Create());
    man_.SetPullHoldSec(kHoldSec);
    cam_.Edit([](OnvifCameraScript& s) { s.pullDelayMs = kHoldSec * 1000; });
    RecordingListener subscriber;
    subscriber.readResponse = [](const std::string&, void* response) {
      auto* r = static_cast<_tev__CreatePullPointSubscriptionResponse*>(response);
      return r && r->SubscriptionReference.Address ? std::string(r->SubscriptionReference.Address) : std::string();
    };
    KeyValueEx bag;
    Login(bag);
    ASSERT_EQ(man_.Submit(&subscriber, cam_.ServiceUrl("events"), "CreatePullPointSubscription", bag), 0);
    ASSERT_TRUE(PumpUntil([&] { return subscriber.results.size() == 1 && man_.WorkerCount() == 0; }));
    ASSERT_EQ(subscriber.results[0].result, 0);
    subscription_ = subscriber.results[0].extra;
    ASSERT_FALSE(subscription_.empty());
  }
  void TearDown() override { man_.Preclose(); }

  static void Login(KeyValueEx& bag) {
    bag.SetString("user", "admin");
    bag.SetString("password", "pw");
  }
  int Pull(OnvifListener* l) {
    KeyValueEx bag;
    Login(bag);
    return man_.Submit(l, subscription_, "PullMessages", bag);
  }

  static constexpr int kHoldSec = 30;
  OnvifCamera cam_;
  OnvifMan man_;
  std::string subscription_;
};

TEST_P(HeldPullTest, CancelEndsTheHeldPullAtOnceWhileOtherRequestsGoOut) {
  RecordingListener puller, other;
  ASSERT_EQ(Pull(&puller), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return cam_.HeldPulls() == 1; }));
  KeyValueEx bag;
  Login(bag);
  ASSERT_EQ(man_.Submit(&other, cam_.ServiceUrl("media"), "GetProfiles", bag), 0);
  ASSERT_TRUE(PumpUntil([&] { return other.results.size() == 1; }));
  EXPECT_EQ(other.results[0].result, 0);
  EXPECT_EQ(cam_.HeldPulls(), 1);

  EXPECT_EQ(man_.Cancel(&puller), 0);
  ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }, 10000)) << "the cancelled pull still runs";
  EXPECT_EQ(cam_.HeldPulls(), 1);  // the camera had not answered yet
  EXPECT_TRUE(puller.results.empty());

  // The listener may pull again at once, and that pull is held as well.
  ASSERT_EQ(Pull(&puller), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return cam_.HeldPulls() == 2; }));
  EXPECT_EQ(cam_.Refused(), 0);
}

TEST_P(HeldPullTest, PrecloseEndsEveryHeldPullAtOnce) {
  RecordingListener a, b;
  ASSERT_EQ(Pull(&a), 0);
  ASSERT_EQ(Pull(&b), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return cam_.HeldPulls() == 2; }));
  man_.Preclose();
  EXPECT_EQ(man_.WorkerCount(), 0u);
  EXPECT_EQ(cam_.HeldPulls(), 2);
  EXPECT_TRUE(a.results.empty() && b.results.empty());
}

// The cancel may come at any point of the pull's job: before it connects,
// while it connects or sends, or while the camera holds it.
TEST_P(HeldPullTest, ACancelAsThePullStartsEndsItWhereverItIs) {
  for (int i = 0; i < 20; ++i) {
    RecordingListener puller;
    ASSERT_EQ(Pull(&puller), 0);
    for (int spin = 0; spin < i * 5; ++spin) platform::PumpWindowMessages(0);
    EXPECT_EQ(man_.Cancel(&puller), 0);
    ASSERT_TRUE(PumpUntil([&] { return man_.WorkerCount() == 0; }, 10000)) << "round " << i;
    EXPECT_TRUE(puller.results.empty());
  }
  EXPECT_LE(cam_.HeldPulls(), 20);
  EXPECT_EQ(cam_.Refused(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, HeldPullTest, ::testing::Values(OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
