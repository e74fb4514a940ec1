// The asynchronous configuration worker through KX_NET_ServerConfigAsync:
// requests against the loopback camera complete in order, each reported to a
// message window of the test (pumped here) with the queued copy; requests for
// unknown or logged-out cameras and closed windows report nothing; records
// larger than the request's buffer are refused; DeInit waits for a busy
// worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"
#include "platform/winmsg.h"
#include "support/loopback_login.h"
#include "support/fake_qxp_camera.h"
#include "support/wait.h"

namespace {

// The first number of a small range above WM_USER. Tests add 1, 2 or 3 to tell which of several
// requests a message belongs to.
constexpr uint32_t kDone = platform::WM_USER + 7;

// The address is kept for comparison and must not be followed: the request it points to is valid
// while its message is handled, not afterwards.
struct Seen {
  uint32_t message;
  unsigned id;
  int result;
  int length;
  std::vector<uint8_t> buffer;  // the first 64 bytes
  const void* address;
};

// Copies what it needs while it handles the message, as a caller must.
class Recorder : public platform::IWindowHandler {
 public:
  // wparam carries the pointer to the finished request. The handler runs on the test's thread
  // while it pumps, or while DeInit serves messages there, so the list needs no lock.
  int64_t OnWindowMessage(platform::WindowMessage& m) override {
    const auto* r = reinterpret_cast<const KX_CONFIG_REQUEST*>(static_cast<uintptr_t>(m.wparam));
    seen.push_back(Seen{m.message, r->configId, r->result, r->length,
                        std::vector<uint8_t>(r->buffer, r->buffer + 64), r});
    EXPECT_EQ(m.lparam, 0);
    return 0;
  }
  std::vector<Seen> seen;
};

KX_LOGIN_INFO LoginFor(uint16_t port) { return kxtest::LoopbackLogin(port, &kxtest::IgnoreStatus); }

// Gives each test a logged-in loopback camera and one open window whose messages land in
// recorder_. Tests that need another window or camera replace those fields in the request.
class ConfigWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KX_NET_Init(), 0);
    KX_LOGIN_INFO info = LoginFor(cam_.port());
    ASSERT_EQ(KX_NET_Login(&device_, &info), 0);
    window_ = platform::CreateWindowHandle("config", platform::Rect{}, &recorder_);
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    // DeInit comes before the window is destroyed, because the worker may still be reporting to
    // it, and before the camera member goes away. Tests that already called DeInit get a second
    // call here, so its result isn't checked.
    KX_NET_DeInit();
    platform::DestroyWindowHandle(window_);
  }
  KX_CONFIG_REQUEST Request(bool set, unsigned id, uint32_t message = kDone) {
    KX_CONFIG_REQUEST r;
    // Clears result, length and buffer too, so a test can later tell that its own request was left
    // untouched.
    memset(&r, 0, sizeof r);
    r.isSet = set ? 1 : 0;
    r.window = window_;
    r.device = device_;
    r.message = message;
    r.configId = id;
    return r;
  }
  // Pumps this thread's windows until n messages arrived (or 10 s passed).
  bool PumpUntil(size_t n) {
    // The limit is fixed once, before the loop, so a trickle of messages can't extend it.
    const auto end = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::seconds(10));
    while (recorder_.seen.size() < n && std::chrono::steady_clock::now() < end) platform::PumpWindowMessages(50);
    // True also when more than n messages arrived. Tests that expect an exact number check the
    // size themselves.
    return recorder_.seen.size() >= n;
  }

  FakeQxpCamera cam_;
  KX_HANDLE device_ = 0;
  // The window holds this object's address, so it must outlive the window. TearDown destroys the
  // window before the members go.
  Recorder recorder_;
  platform::WindowHandle window_ = 0;
};

// A get and a set are queued back to back before anything is pumped, so the second waits behind
// the first. Different message numbers prove that each completion uses its own request's values.
TEST_F(ConfigWorker, TwoPostsCompleteInOrderEachWithItsOwnMessage) {
  cam_.SetCmdReply("audiocfg -act list", "[Success]inenable=1;involume=7;");
  KX_CONFIG_REQUEST get = Request(false, 0x20000002, kDone);
  KX_CONFIG_REQUEST set = Request(true, 0x30000012, kDone + 1);
  KX_CFG_IMAGE image{};
  image.bright = 42;
  memcpy(set.buffer, &image, sizeof image);
  set.length = sizeof image;
  // A result of 0 says that the request was queued. How the camera exchange went arrives later in
  // the message's copy.
  ASSERT_EQ(KX_NET_ServerConfigAsync(&get), 0);
  ASSERT_EQ(KX_NET_ServerConfigAsync(&set), 0);
  ASSERT_TRUE(PumpUntil(2));

  const Seen& first = recorder_.seen[0];
  EXPECT_EQ(first.message, kDone);
  EXPECT_EQ(first.id, 0x20000002u);
  EXPECT_EQ(first.result, 0);
  // 24 bytes is the audio layout, the same number the record carries in its own size field. The 64
  // bytes kept by the recorder are enough to hold it.
  EXPECT_EQ(first.length, 24);
  KX_CFG_AUDIO audio;
  memcpy(&audio, first.buffer.data(), sizeof audio);
  EXPECT_EQ(audio.size, 24u);
  EXPECT_EQ(audio.involume, 7);
  // The record arrives in the queued copy; the caller's request is only read.
  EXPECT_NE(first.address, static_cast<const void*>(&get));
  // The request started zeroed, so these zeros show that the record and result did not go into the
  // caller's memory.
  EXPECT_EQ(get.result, 0);
  EXPECT_EQ(get.length, 0);
  EXPECT_EQ(get.buffer[0], 0);

  EXPECT_EQ(recorder_.seen[1].message, kDone + 1);
  EXPECT_EQ(recorder_.seen[1].result, 0);
  const std::vector<std::string> cmds = cam_.Commands();
  ASSERT_GE(cmds.size(), 2u);
  // Counted from the end, since the login has sent commands of its own before these two.
  EXPECT_EQ(cmds[cmds.size() - 2], "audiocfg -act list");
  // rfind with position 0 tests for a prefix. The options after the brightness come from the other
  // image fields and aren't pinned here.
  EXPECT_EQ(cmds.back().rfind("vicfg -act set    -bright 42 ", 0), 0u) << cmds.back();
}

TEST_F(ConfigWorker, UnknownOrLoggedOutCamerasAndClosedWindowsGetNoMessage) {
  FakeQxpCamera other;
  KX_LOGIN_INFO info = LoginFor(other.port());
  KX_HANDLE gone = 0;
  ASSERT_EQ(KX_NET_Login(&gone, &info), 0);
  // The handle was valid once and is now logged out, which is a different case from the number
  // below that no login gave.
  ASSERT_EQ(KX_NET_Logout(gone), 0);
  Recorder elsewhere;
  const platform::WindowHandle closed = platform::CreateWindowHandle("closed", platform::Rect{}, &elsewhere);
  ASSERT_TRUE(platform::DestroyWindowHandle(closed));

  KX_CONFIG_REQUEST r = Request(false, 0x20000002, kDone);
  r.device = gone;
  ASSERT_EQ(KX_NET_ServerConfigAsync(&r), 0);
  // The same variable is posted again with other values while the earlier request may still be
  // waiting. That works because the worker has its own copy.
  r.device = device_ + 1000;
  ASSERT_EQ(KX_NET_ServerConfigAsync(&r), 0);
  r = Request(false, 0x20000002, kDone + 1);
  r.window = closed;
  ASSERT_EQ(KX_NET_ServerConfigAsync(&r), 0);
  r = Request(false, 0x20000002, kDone + 2);  // the last: the others ran before it
  ASSERT_EQ(KX_NET_ServerConfigAsync(&r), 0);
  ASSERT_TRUE(PumpUntil(1));
  // One more turn without waiting picks up a stray message that is already queued, so the count of
  // one below means something.
  platform::PumpWindowMessages(0);
  ASSERT_EQ(recorder_.seen.size(), 1u);
  EXPECT_EQ(recorder_.seen[0].message, kDone + 2);
  EXPECT_TRUE(elsewhere.seen.empty());
  // Five commands is what a login alone sends, so the request for the logged-out camera never
  // reached it.
  EXPECT_TRUE(other.Commands().size() == 5u) << "the logged-out camera got only its login";
}

TEST_F(ConfigWorker, AWindowClosedWhileItsRequestRunsGetsNoMessage) {
  Recorder closing;
  const platform::WindowHandle doomed = platform::CreateWindowHandle("doomed", platform::Rect{}, &closing);
  cam_.Hold("audiocfg -act list");
  KX_CONFIG_REQUEST r = Request(false, 0x20000002);
  r.window = doomed;
  ASSERT_EQ(KX_NET_ServerConfigAsync(&r), 0);
  // Once the camera has seen the command, the worker is in the middle of the request, waiting for
  // the held answer. Destroying the window earlier would test a window closed before its request
  // ran.
  ASSERT_TRUE(cam_.WaitForCommand("audiocfg -act list", 5000));
  ASSERT_TRUE(platform::DestroyWindowHandle(doomed));
  cam_.Release();
  // Acts as a marker: requests finish in order, so when this message arrives the one for the
  // destroyed window is over, and its silence is final.
  KX_CONFIG_REQUEST next = Request(false, 0x20000046, kDone + 3);
  ASSERT_EQ(KX_NET_ServerConfigAsync(&next), 0);
  ASSERT_TRUE(PumpUntil(1));
  EXPECT_EQ(recorder_.seen[0].message, kDone + 3);
  EXPECT_TRUE(closing.seen.empty());
}

// The refusal is still reported through the window like any other result, but the camera receives
// no command, which the unchanged count shows. The list covers three gets and one set.
TEST_F(ConfigWorker, RecordsLargerThanTheBufferAreRefusedWithMinusThree) {
  const size_t before = cam_.Commands().size();
  for (auto [set, id] : std::vector<std::pair<bool, unsigned>>{
           {false, 0x20000024}, {false, 0x20000025}, {false, 0x4001000}, {true, 0x30000026}}) {
    KX_CONFIG_REQUEST r = Request(set, id);
    ASSERT_EQ(KX_NET_ServerConfigAsync(&r), 0);
  }
  ASSERT_TRUE(PumpUntil(4));
  for (const Seen& s : recorder_.seen) EXPECT_EQ(s.result, -3) << std::hex << s.id;
  EXPECT_EQ(cam_.Commands().size(), before);
  // An unknown id is the session's answer.
  KX_CONFIG_REQUEST r = Request(false, 0x2000000a);
  // -100 instead of -3 shows that this id passed the size check and was turned down further on.
  ASSERT_EQ(KX_NET_ServerConfigAsync(&r), 0);
  ASSERT_TRUE(PumpUntil(5));
  EXPECT_EQ(recorder_.seen[4].result, -100);
}

TEST_F(ConfigWorker, DeInitWithAnIdleWorkerReturns) {
  KX_CONFIG_REQUEST r = Request(false, 0x20000002);
  ASSERT_EQ(KX_NET_ServerConfigAsync(&r), 0);
  // Waiting for the message first makes sure the worker has nothing left to do when DeInit is
  // called.
  ASSERT_TRUE(PumpUntil(1));
  EXPECT_EQ(KX_NET_DeInit(), 0);
  // A new worker after a new Init.
  ASSERT_EQ(KX_NET_Init(), 0);
  // The handle in r dates from before DeInit and no new login was made, so only the queueing is
  // checked and no message is awaited.
  EXPECT_EQ(KX_NET_ServerConfigAsync(&r), 0);
}

TEST_F(ConfigWorker, DeInitWaitsUntilTheBusyWorkerLetGoOfItsSession) {
  cam_.Hold("audiocfg -act list");
  KX_CONFIG_REQUEST r = Request(false, 0x20000002);
  ASSERT_EQ(KX_NET_ServerConfigAsync(&r), 0);
  ASSERT_TRUE(cam_.WaitForCommand("audiocfg -act list", 5000));
  // DeInit blocks until the worker is done, so it runs on a thread of its own. This one has to
  // stay free to release the camera and serve the window.
  std::future<int> deinit = std::async(std::launch::async, [] { return KX_NET_DeInit(); });
  // While the camera holds its answer the worker still runs on the session.
  platform::PumpWindowMessages(100);
  // A wait of zero just asks whether DeInit has returned. After 100 ms of pumping it must not
  // have, as the camera still holds the answer.
  EXPECT_EQ(deinit.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(recorder_.seen.empty());
  cam_.Release();
  while (deinit.wait_for(std::chrono::seconds(0)) != std::future_status::ready) platform::PumpWindowMessages(20);
  EXPECT_EQ(deinit.get(), 0);
  // No pumping follows the return of DeInit, so the message must have been handled while it was
  // still waiting.
  ASSERT_EQ(recorder_.seen.size(), 1u);  // reported before DeInit returned
  EXPECT_EQ(recorder_.seen[0].result, 0);
}

TEST_F(ConfigWorker, DeInitOnTheWindowsOwnThreadServesTheMessageOfTheRunningRequest) {
  cam_.Hold("audiocfg -act list");
  KX_CONFIG_REQUEST r = Request(false, 0x20000002);
  ASSERT_EQ(KX_NET_ServerConfigAsync(&r), 0);
  ASSERT_TRUE(cam_.WaitForCommand("audiocfg -act list", 5000));
  // The answer has to be released before DeInit: this thread would otherwise block inside it with
  // nobody left to let the camera go on.
  cam_.Release();
  // This thread pumps nothing else: the message can only be served inside.
  EXPECT_EQ(KX_NET_DeInit(), 0);
  // The count is checked without PumpUntil, which would hide a message left in the queue by
  // serving it late.
  ASSERT_EQ(recorder_.seen.size(), 1u);
  EXPECT_EQ(recorder_.seen[0].result, 0);
}

}  // namespace
