// RTP over UDP multicast, inside a network namespace of the test's own (the
// child process unshares its network, brings loopback up with multicast and
// routes 224.0.0.0/4 there): the SETUP reply names the group in "source=",
// the client binds the server port, joins the group and assembles frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/spawn.h"
#include "rtspoverudp.h"
#include "streammediachannel.h"
#include "support/fake_rtsp.h"
#include "support/wait.h"

using namespace kxnet;

namespace {

constexpr char kGroup[] = "239.1.2.3";
constexpr int kServerPort = 47000;

bool Run(const std::vector<std::string>& args) { return platform::Spawn(args, {.wait = true}) == 0; }

std::atomic<int> g_frames{0};
void OnData(KX_HANDLE, int kind, const unsigned char* data, int length, int64_t, const KX_STREAM_INFO*, void*) {
  if (kind == 1 && length == 8 && data[3] == 1 && data[4] == 0x65) g_frames++;
}

// The child's body: 0 when frames came through the group.
int MulticastChild() {
  if (unshare(CLONE_NEWNET) != 0) return 10;
  if (!Run({"/usr/sbin/ip", "link", "set", "lo", "up", "multicast", "on"})) return 11;
  if (!Run({"/usr/sbin/ip", "route", "add", "224.0.0.0/4", "dev", "lo"})) return 12;
  FakeRtsp peer;
  peer.SetHandler([](const FakeRtsp::Request& r) {
    if (r.method == "SETUP") {
      return FakeRtsp::Reply(r.cseq, std::string("Transport: RTP/AVP;multicast;destination=") + kGroup +
                                         ";source=" + kGroup + ";server_port=" + std::to_string(kServerPort) + "-" +
                                         std::to_string(kServerPort + 1) + "\r\nSession: 77\r\n");
    }
    return FakeRtsp::DefaultAnswer(r, false);
  });
  CStreamMediaChannel channel;
  KX_STREAM_INFO info;
  if (channel.Open("127.0.0.1", "live", peer.port(), 2, "", "", 0, &info, &OnData, nullptr, nullptr, nullptr,
                   nullptr) != 0) {
    return 13;
  }
  auto* session = static_cast<CRTSPProtocol*>(channel.Session());
  vyrtest::WaitUntil([&] { return session->State() == kStateRunning; }, 5000);
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  in_addr local{};
  local.s_addr = htonl(INADDR_LOOPBACK);
  setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kServerPort);
  inet_pton(AF_INET, kGroup, &to.sin_addr);
  // One datagram at a time, each waited for; one that went astray is followed
  // by the next after a while.
  for (uint16_t seq = 1; seq <= 40 && g_frames.load() < 5; ++seq) {
    uint8_t p[] = {0x80, 0x80 | 96, uint8_t(seq >> 8), uint8_t(seq), 0, 0, 0, 1, 0, 0, 0, 1, 0x65, 0x88, 0x80, 0x00};
    const int before = g_frames.load();
    sendto(s, p, sizeof p, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    vyrtest::WaitUntil([&] { return g_frames.load() > before; }, 1000);
  }
  close(s);
  channel.Close();
  return g_frames.load() >= 5 ? 0 : 14;
}

TEST(RtspMulticast, FramesThroughTheGroupInANamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(MulticastChild());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "network namespaces are not available here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 unshare, 11/12 loopback set-up, 13 open, 14 no frames";
}

}  // namespace
