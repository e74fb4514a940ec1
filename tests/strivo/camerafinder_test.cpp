#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camerafinderimpl_windows.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/winmsg.h"
#include "support/held_port.h"
#include "support/media_fixtures.h"
#include "support/udp_peer.h"
#include "support/wait.h"

namespace {

namespace mf = media_fixtures;

std::atomic<uint64_t> g_now{5000000};
uint64_t FakeNow() { return g_now.load(); }

// The socket of this process bound to `port` (the finder's answer socket),
// other than `held`; -1 when there is none.
int SocketOnPort(int port, int held) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd == held) continue;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == port)
      return fd;
  }
  return -1;
}

// Memory the kernel holds for a socket's received datagrams: it grows with
// every datagram queued and shrinks only as they are read.
uint32_t QueuedMemory(int fd) {
  uint32_t mem[SK_MEMINFO_VARS] = {};
  socklen_t len = sizeof mem;
  if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, mem, &len) != 0) return 0;
  return mem[SK_MEMINFO_RMEM_ALLOC];
}

struct Recorder : CameraFinderCB {
  void OnSearchAck(CStringEx text) override {
    answers.emplace_back(text.c_str());
    if (onAck) onAck();
  }
  std::vector<std::string> answers;
  std::function<void()> onAck;
};

class CameraFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = mf::MakeTempDir("finder");
    platform::SetAppProfilePath(dir_ + "/profile.ini");
    ackPort_ = ackHeld_.port();
    ASSERT_NE(ackPort_, 0);
    platform::Profile p = platform::AppProfile();
    // Searches go to the loopback responder, never to the broadcast address.
    ASSERT_TRUE(p.WriteString("CameraFinder", "SearchAddress", "127.0.0.1"));
    ASSERT_TRUE(p.WriteInt("CameraFinder", "SearchPort", responder_.port()));
    ASSERT_TRUE(p.WriteInt("CameraFinder", "AckPort", ackPort_));
    platform::SetNowMsSource(FakeNow);
  }
  void TearDown() override {
    platform::SetNowMsSource(nullptr);
    platform::SetAppProfilePath("");
    mf::RemoveTree(dir_);
  }

  std::unique_ptr<CameraFinder> NewFinder() {
    return std::unique_ptr<CameraFinder>(CameraFinderFactory::CreateCameraFinder());
  }
  // Serves this thread's windows until `done` holds. The fake clock stands
  // still, so only zero waits are asked of the loop.
  template <class Pred>
  bool PumpUntil(Pred done) {
    return vyrtest::WaitUntil([&] {
      if (done()) return true;
      platform::PumpWindowMessages(0);
      return false;
    });
  }
  // Sends an answer to the finder and waits until its socket holds it. No
  // answer is read meanwhile: the finder reads only while this thread pumps.
  void SendQueued(int answerSocket, const std::string& answer) {
    const uint32_t before = QueuedMemory(answerSocket);
    responder_.SendTo(ackPort_, answer);
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return QueuedMemory(answerSocket) > before; })) << answer;
  }
  static std::string Search(int seq, const std::string& magic) {
    return "IPCamSearch\r\nVersion:1\r\nnSeq:" + std::to_string(seq) + "\r\nmagic:" + magic + "\r\n";
  }

  std::string dir_;
  UdpPeer responder_;
  // The finder binds its answer port itself; held meanwhile, no other test
  // takes it.
  vyrtest::HeldUdpPort ackHeld_;
  int ackPort_ = 0;
};

// The first search goes out at Start; each period adds one with the next
// sequence value; Stop ends them and a new Start continues the sequence.
TEST_F(CameraFinderTest, SearchesRepeatWithRisingSequence) {
  platform::SetTick32Now(1234);
  auto finder = NewFinder();
  ASSERT_TRUE(finder);
  const std::string magic = static_cast<CameraFinderImpl_Windows*>(finder.get())->GetMagic().c_str();
  EXPECT_EQ(magic, "IPCamSdk_Windows_00001234");
  platform::ResetTick32Offset();

  ASSERT_EQ(finder->Start(), 0);
  EXPECT_EQ(responder_.Receive(nullptr, 10000), Search(1, magic));
  for (int seq = 2; seq <= 4; ++seq) {
    g_now += 2999;
    platform::PumpWindowMessages(0);
    EXPECT_EQ(responder_.Receive(nullptr, 0), "") << "early at " << seq;
    g_now += 1;
    std::string got;
    ASSERT_TRUE(PumpUntil([&] { return !(got = responder_.Receive(nullptr, 0)).empty(); }));
    EXPECT_EQ(got, Search(seq, magic));
  }

  EXPECT_EQ(finder->Stop(), 0);
  g_now += 6000;
  platform::PumpWindowMessages(0);
  EXPECT_EQ(responder_.Receive(nullptr, 50), "");
  ASSERT_EQ(finder->Start(), 0);
  EXPECT_EQ(responder_.Receive(nullptr, 10000), Search(5, magic));
  // Start while searching sends at once as well.
  ASSERT_EQ(finder->Start(), 0);
  EXPECT_EQ(responder_.Receive(nullptr, 10000), Search(6, magic));
}

TEST_F(CameraFinderTest, MagicFollowsTheCreationTick) {
  auto a = NewFinder();
  g_now += 1;
  auto b = NewFinder();
  auto magic = [](CameraFinder* f) {
    return std::string(static_cast<CameraFinderImpl_Windows*>(f)->GetMagic().c_str());
  };
  EXPECT_NE(magic(a.get()), magic(b.get()));
  EXPECT_EQ(magic(a.get()).size(), std::string("IPCamSdk_Windows_").size() + 8);
}

TEST_F(CameraFinderTest, StopWithoutStartDoesNothing) {
  auto finder = NewFinder();
  EXPECT_EQ(finder->Stop(), 0);
  EXPECT_EQ(finder->Stop(), 0);
  EXPECT_EQ(responder_.Receive(nullptr, 50), "");
}

// Answers that wait together are handed over one by one in one notification;
// a long one keeps its first 2,047 bytes.
TEST_F(CameraFinderTest, AnswersAreDeliveredOneByOne) {
  auto finder = NewFinder();
  Recorder cb;
  finder->SetCB(&cb);
  ASSERT_EQ(finder->Start(), 0);
  ASSERT_NE(responder_.Receive(nullptr, 10000), "");
  // The first notice of a new selection is the write notice.
  PumpUntil([] { return platform::PumpWindowMessages(0) == 0; });

  const std::string longAnswer(3000, 'x');
  const int answers = SocketOnPort(ackPort_, ackHeld_.fd());
  ASSERT_GE(answers, 0);
  for (const std::string& a : {std::string("0123456789"), std::string("ip=10.0.0.9\r\n"), longAnswer})
    SendQueued(answers, a);
  int handled = 0;
  ASSERT_TRUE(PumpUntil([&] { return (handled = platform::PumpWindowMessages(0)) > 0; }));
  EXPECT_EQ(handled, 1);
  ASSERT_EQ(cb.answers.size(), 3u);
  EXPECT_EQ(cb.answers[0], "0123456789");
  EXPECT_EQ(cb.answers[1], "ip=10.0.0.9\r\n");
  EXPECT_EQ(cb.answers[2], longAnswer.substr(0, 2047));
}

TEST_F(CameraFinderTest, WithoutCallbackAnswersAreDropped) {
  auto finder = NewFinder();
  ASSERT_EQ(finder->Start(), 0);
  const int answers = SocketOnPort(ackPort_, ackHeld_.fd());
  ASSERT_GE(answers, 0);
  SendQueued(answers, "lost");
  ASSERT_TRUE(PumpUntil([&] { return QueuedMemory(answers) == 0; }));  // read and dropped
  Recorder cb;
  finder->SetCB(&cb);
  responder_.SendTo(ackPort_, "kept");
  ASSERT_TRUE(PumpUntil([&] { return !cb.answers.empty(); }));
  EXPECT_EQ(cb.answers, std::vector<std::string>{"kept"});
}

// A callback that stops the finder ends the read loop.
TEST_F(CameraFinderTest, CallbackMayStopTheFinder) {
  auto finder = NewFinder();
  Recorder cb;
  cb.onAck = [&] { finder->Stop(); };
  finder->SetCB(&cb);
  ASSERT_EQ(finder->Start(), 0);
  const int answers = SocketOnPort(ackPort_, ackHeld_.fd());
  ASSERT_GE(answers, 0);
  SendQueued(answers, "one");
  SendQueued(answers, "two");
  ASSERT_TRUE(PumpUntil([&] { return !cb.answers.empty(); }));
  for (int i = 0; i < 5; ++i) platform::PumpWindowMessages(0);
  EXPECT_EQ(cb.answers, std::vector<std::string>{"one"});
}

}  // namespace
