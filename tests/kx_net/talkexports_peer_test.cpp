// Talk through the exports: cameras logged in at 127.0.0.2 and 127.0.0.3 are
// joined at their addresses on the talk port, where TCP sinks take SDL disk
// driver PCM; stopping talk serves the caller's window queue but drops its
// keyboard and mouse input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audiobroadcast.h"
#include "kx_net/kx_net.h"
#include "platform/winmsg.h"
#include "support/loopback_login.h"
#include "support/fake_camera_host.h"
#include "support/talk_sink.h"
#include "support/private_network.h"

namespace {

// Every test here runs in a network of its own: the port a sink takes on
// 127.0.0.2 is free on 127.0.0.3 too, since nobody else holds ports there.
[[maybe_unused]] ::testing::Environment* const kPrivateNetwork =
    ::testing::AddGlobalTestEnvironment(new vyrtest::PrivateNetworkEnvironment);

using kxnet::CAudioBroadCast;
using talktest::Sink;

constexpr size_t kFileBytes = 32000;  // 2 s of 8 kHz 16-bit mono

struct Recorder : platform::IWindowHandler {
  std::vector<uint32_t> messages;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    messages.push_back(msg.message);
    return 0;
  }
};

class TalkExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::filesystem::temp_directory_path() / ("kxtalkx-" + std::to_string(getpid()));
    std::filesystem::create_directories(s_dir);
    s_pcm.resize(kFileBytes);
    for (size_t i = 0; i < kFileBytes; ++i) s_pcm[i] = static_cast<uint8_t>(i * 7 + i / 1600);
    FILE* f = fopen((s_dir / "in.raw").c_str(), "wb");
    fwrite(s_pcm.data(), 1, s_pcm.size(), f);
    fclose(f);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (s_dir / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (s_dir / "in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "20", 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }
  void SetUp() override { ASSERT_EQ(KX_NET_Init(), 0); }
  void TearDown() override { KX_NET_DeInit(); }

  static KX_HANDLE Login(FakeCameraHost& cam, const char* address) {
    KX_LOGIN_INFO info = kxtest::LoopbackLogin(cam.port(), nullptr);
    snprintf(info.address, sizeof info.address, "%s", address);
    KX_HANDLE h = 0;
    EXPECT_EQ(KX_NET_Login(&h, &info), 0) << address;
    return h;
  }
  static FakeCameraHost::Profile At(const char* address) {
    FakeCameraHost::Profile p;
    p.address = address;
    return p;
  }

  static std::filesystem::path s_dir;
  static std::vector<uint8_t> s_pcm;
};
std::filesystem::path TalkExports::s_dir;
std::vector<uint8_t> TalkExports::s_pcm;

TEST_F(TalkExports, CamerasJoinAtTheirAddressesAndLeaveAndComeBack) {
  Sink a("127.0.0.2", 0);
  ASSERT_TRUE(a.Ok());
  Sink b("127.0.0.3", a.Port());
  ASSERT_TRUE(b.Ok()) << "port " << a.Port() << " on 127.0.0.3";
  CAudioBroadCast::SetTalkPort(a.Port());
  FakeCameraHost camA(At("127.0.0.2"));
  FakeCameraHost camB(At("127.0.0.3"));
  const KX_HANDLE ha = Login(camA, "127.0.0.2");
  const KX_HANDLE hb = Login(camB, "127.0.0.3");

  ASSERT_EQ(KX_NET_StartTalk(ha, nullptr, nullptr), 0);
  ASSERT_EQ(KX_NET_StartTalk(hb, nullptr, nullptr), 0);
  ASSERT_TRUE(a.WaitBytes(kFileBytes));
  ASSERT_TRUE(b.WaitBytes(kFileBytes / 2));
  const std::vector<uint8_t> ga = a.Data();
  const std::vector<uint8_t> gb = b.Data();
  // The first camera hears the microphone from its start, in whole blocks;
  // the second joins at a block boundary and hears the same blocks.
  EXPECT_TRUE(std::equal(s_pcm.begin(), s_pcm.end(), ga.begin()));
  ASSERT_GE(gb.size(), 1600u);
  const auto at = std::search(ga.begin(), ga.end(), gb.begin(), gb.begin() + 1600);
  ASSERT_NE(at, ga.end());
  EXPECT_EQ((at - ga.begin()) % 1600, 0);
  const size_t n = std::min(gb.size(), static_cast<size_t>(ga.end() - at));
  EXPECT_TRUE(std::equal(gb.begin(), gb.begin() + static_cast<long>(n), at));

  // Stopping one camera's talk closes its connection only; it can start again.
  EXPECT_EQ(KX_NET_StopTalk(hb), 0);
  EXPECT_FALSE(kxnet::TheTalk().IsMember("127.0.0.3", ""));
  EXPECT_TRUE(kxnet::TheTalk().IsMember("127.0.0.2", ""));
  ASSERT_EQ(KX_NET_StartTalk(hb, nullptr, nullptr), 0);
  EXPECT_TRUE(b.WaitAccepted(2));
  EXPECT_TRUE(b.WaitBytes(3200));
  EXPECT_EQ(KX_NET_Logout(ha), 0);
  EXPECT_EQ(KX_NET_Logout(hb), 0);
}

TEST_F(TalkExports, RefusedAndUnknownCamerasAddNothing) {
  FakeCameraHost cam(At("127.0.0.4"));
  Sink a("127.0.0.2", 0);
  CAudioBroadCast::SetTalkPort(a.Port());  // nobody listens there on 127.0.0.4
  const KX_HANDLE h = Login(cam, "127.0.0.4");
  EXPECT_EQ(KX_NET_StartTalk(h, nullptr, nullptr), -1);
  EXPECT_FALSE(kxnet::TheTalk().IsMember("127.0.0.4", ""));
  EXPECT_EQ(KX_NET_StartTalk(h + 1000, nullptr, nullptr), -1);
  EXPECT_EQ(KX_NET_StopTalk(h + 1000), -1);
  // Another caller hands a callback and a user pointer in the unused slots.
  int user = 0;
  EXPECT_EQ(KX_NET_StartTalk(h, reinterpret_cast<void*>(&Login), &user), -1);
}

TEST_F(TalkExports, StoppingTalkServesTheWindowQueueWithoutUserInput) {
  Sink a("127.0.0.2", 0);
  ASSERT_TRUE(a.Ok());
  CAudioBroadCast::SetTalkPort(a.Port());
  FakeCameraHost cam(At("127.0.0.2"));
  const KX_HANDLE h = Login(cam, "127.0.0.2");
  ASSERT_EQ(KX_NET_StartTalk(h, nullptr, nullptr), 0);
  ASSERT_TRUE(a.WaitBytes(1600));
  Recorder rec;
  const HWND w = platform::CreateWindowHandle("talk caller", platform::Rect{}, &rec);
  const uint32_t posted[] = {0x100, 0x104, 0x109, 0x201, 0x209, platform::WM_USER + 7, 0x20A};
  for (uint32_t m : posted) ASSERT_TRUE(platform::PostMessage(w, m));
  EXPECT_EQ(KX_NET_DeInit(), 0);
  EXPECT_EQ(rec.messages, (std::vector<uint32_t>{platform::WM_USER + 7, 0x20A}));
  EXPECT_EQ(platform::PumpWindowMessages(0), 0);  // the input was dropped, not left queued
  EXPECT_FALSE(kxnet::TheTalk().IsMember("127.0.0.2", ""));
  platform::DestroyWindowHandle(w);
}

}  // namespace
