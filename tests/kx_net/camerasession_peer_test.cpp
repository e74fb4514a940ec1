// The camera session through the exports against a loopback camera: login
// results, the first stream on the login connection and later ones on their
// own, stops in both orders, every PTZ command with the text the camera
// receives, and a login cancelled from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device.h"
#include "kx_net/kx_net.h"
#include "support/loopback_login.h"
#include "support/fake_camera_host.h"

using namespace kxnet;

namespace {

struct Frames {
  std::mutex lock;
  std::condition_variable changed;
  std::map<KX_HANDLE, int> byStream;

  bool WaitFor(KX_HANDLE stream, int n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(5), [&] { return byStream[stream] >= n; });
  }
  int Count(KX_HANDLE stream) {
    std::lock_guard<std::mutex> hold(lock);
    return byStream[stream];
  }
};

void OnData(KX_HANDLE stream, int kind, const unsigned char*, int, int64_t, const KX_STREAM_INFO*,
            void* ctx) {
  auto* f = static_cast<Frames*>(ctx);
  std::lock_guard<std::mutex> hold(f->lock);
  if (kind == 1) ++f->byStream[stream];
  f->changed.notify_all();
}

KX_LOGIN_INFO LoginFor(uint16_t port) { return kxtest::LoopbackLogin(port, &kxtest::IgnoreStatus); }

// One interleaved RTP packet on channel 0 carrying a whole H.264 IDR slice.
std::string VideoPacket(uint16_t seq) {
  std::string rtp = {'\x80',
                     '\xe0',
                     static_cast<char>(seq >> 8),
                     static_cast<char>(seq & 0xff),
                     0,
                     0,
                     0,
                     static_cast<char>(seq),
                     0x11,
                     0x22,
                     0x33,
                     0x44};
  rtp += std::string("\x65\x88\x84\x00\x33\xff", 6);
  std::string out = {'$', 0, static_cast<char>(rtp.size() >> 8), static_cast<char>(rtp.size() & 0xff)};
  return out + rtp;
}

class CameraSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KX_NET_Init(), 0); }
  void TearDown() override { KX_NET_DeInit(); }

  KX_HANDLE Login(FakeCameraHost& cam) {
    KX_LOGIN_INFO info = LoginFor(cam.port());
    KX_HANDLE h = 0;
    EXPECT_EQ(KX_NET_Login(&h, &info), 0);
    return h;
  }
  int Start(KX_HANDLE device, KX_HANDLE* stream, const char* channel = "stream1") {
    return KX_NET_StartStream(stream, device, channel, 0, nullptr, &OnData, nullptr, &frames);
  }

  Frames frames;
};

TEST_F(CameraSession, LoginResults) {
  FakeCameraHost cam;
  KX_LOGIN_INFO info = LoginFor(cam.port());
  KX_HANDLE h = 0;
  ASSERT_EQ(KX_NET_Login(&h, &info), 0);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(cam.Commands(),
            (std::vector<std::string>{"version -act list", "authen -act list", "userpasswd -act list",
                                      "showweb -act list", "devvecfg -act list"}));
  EXPECT_EQ(KX_NET_Logout(h), 0);

  KX_HANDLE other = 0;
  EXPECT_EQ(KX_NET_Login(&other, nullptr), -3);
  info.connectMode = 1;
  EXPECT_EQ(KX_NET_Login(&other, &info), -22);
  EXPECT_EQ(other, 0u);
}

TEST_F(CameraSession, FailedLoginLeavesNoSession) {
  uint16_t closed = 0;
  {
    FakeCameraHost gone;  // its port is closed once it goes
    closed = gone.port();
  }
  KX_LOGIN_INFO info = LoginFor(closed);
  KX_HANDLE h = 77;
  EXPECT_EQ(KX_NET_Login(&h, &info), -12);
  EXPECT_EQ(h, 0u);
  KX_HANDLE stream = 0;
  EXPECT_EQ(KX_NET_StartStream(&stream, 1, "stream1", 0, nullptr, &OnData, nullptr, &frames), -1);
}

TEST_F(CameraSession, LoginValuesAreKeptOnlyOnSuccess) {
  FakeCameraHost cam;
  CDevice device;
  KX_LOGIN_INFO bad = LoginFor(cam.port());
  snprintf(bad.address, sizeof bad.address, "127.0.0.2");  // nothing listens there on this port
  EXPECT_EQ(device.Login(&bad), -12);
  EXPECT_EQ(device.GetAddress(), "");
  KX_LOGIN_INFO good = LoginFor(cam.port());
  EXPECT_EQ(device.Login(&good), 0);
  EXPECT_EQ(device.GetAddress(), "127.0.0.1");
}

TEST_F(CameraSession, TwoStreamsStoppedInEitherOrder) {
  FakeCameraHost cam;
  KX_HANDLE device = Login(cam);
  ASSERT_NE(device, 0u);
  KX_HANDLE first = 0, second = 0;
  ASSERT_EQ(Start(device, &first), 0);
  ASSERT_EQ(Start(device, &second, "stream2"), 0);
  EXPECT_NE(first, second);
  ASSERT_TRUE(cam.WaitForPlaying(2, 5000));
  EXPECT_EQ(cam.Push(VideoPacket(1)), 2);
  EXPECT_TRUE(frames.WaitFor(first, 1));
  EXPECT_TRUE(frames.WaitFor(second, 1));

  // A handle never given out, and one of another session.
  EXPECT_EQ(KX_NET_StopStream(device, 0x7fff0000), -1);
  FakeCameraHost cam2;
  KX_HANDLE device2 = Login(cam2);
  EXPECT_EQ(KX_NET_StopStream(device2, second), -1);

  // The first stream goes; the second keeps running.
  EXPECT_EQ(KX_NET_StopStream(device, first), 0);
  ASSERT_TRUE(cam.WaitForPlaying(1, 5000));
  EXPECT_EQ(cam.Push(VideoPacket(2)), 1);
  EXPECT_TRUE(frames.WaitFor(second, 2));

  // The count is above 0: the next stream gets a new channel.
  KX_HANDLE third = 0;
  ASSERT_EQ(Start(device, &third), 0);
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  ASSERT_TRUE(cam.WaitForPlaying(2, 5000));

  // The other order: the later stream first, then the remaining one.
  EXPECT_EQ(KX_NET_StopStream(device, third), 0);
  EXPECT_EQ(KX_NET_StopStream(device, third), -1);
  EXPECT_EQ(KX_NET_StopStream(device, second), 0);
  EXPECT_TRUE(cam.WaitForPlaying(0, 5000));
}

TEST_F(CameraSession, FailedStartChangesNothing) {
  FakeCameraHost cam;
  auto device = std::make_shared<CDevice>();
  KX_LOGIN_INFO info = LoginFor(cam.port());
  ASSERT_EQ(device->Login(&info), 0);
  KX_HANDLE first = 0;
  ASSERT_EQ(device->StartStream(&first, "stream1", 0, nullptr, &OnData, nullptr, &frames), 0);
  EXPECT_EQ(device->StreamCount(), 1u);
  KX_HANDLE bad = 5;
  EXPECT_EQ(device->StartStream(&bad, "missing", 0, nullptr, &OnData, nullptr, &frames), -12);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(device->StreamCount(), 1u);
  EXPECT_EQ(device->LastChannel(), "stream1");
  EXPECT_EQ(device->StartStream(nullptr, "stream1", 0, nullptr, &OnData, nullptr, &frames), -3);
  EXPECT_EQ(device->StartStream(&bad, nullptr, 0, nullptr, &OnData, nullptr, &frames), -3);
  // Stopping the login channel's handle twice leaves the count at 0.
  EXPECT_EQ(device->StopStream(first), 0);
  EXPECT_EQ(device->StopStream(first), 0);
  EXPECT_EQ(device->StreamCount(), 0u);

  CDevice fresh;
  EXPECT_EQ(fresh.StartStream(&bad, "stream1", 0, nullptr, &OnData, nullptr, &frames), -1);
  EXPECT_EQ(fresh.CancelLogin(), -1);
}

struct PtzCase {
  int command;
  KX_PTZ_PARAM param;
  std::string text;  // as the camera receives it
};

TEST_F(CameraSession, PtzCommandsReachTheCamera) {
  FakeCameraHost cam;
  KX_HANDLE device = Login(cam);
  KX_HANDLE stream = 0;
  ASSERT_EQ(Start(device, &stream), 0);
  // {size, action, step, speed}; the move codes 0-12 start with 2 code + 1
  // and stop with 2 code + 2; codes 13-16 are the diagonal moves.
  const PtzCase cases[] = {
      {0x40000001, {16, 1, 2, 3}, "ptz -cmd 1 -step 2 -speed 3 "},
      {0x40000002, {16, 1, 2, 3}, "ptz -cmd 3 -step 2 -speed 3 "},
      {0x40000003, {16, 1, 2, 3}, "ptz -cmd 5 -step 2 -speed 3 "},
      {0x40000004, {16, 0, 2, 3}, "ptz -cmd 8 -step 2 -speed 3 "},
      {0x40000005, {16, 1, 0, 9}, "ptzcmb -cmd1 u -cmd2 l -speedh 9 -speedv 9"},
      {0x40000006, {16, 1, 0, 9}, "ptzcmb -cmd1 d -cmd2 l -speedh 9 -speedv 9"},
      {0x40000007, {16, 1, 0, 9}, "ptzcmb -cmd1 u -cmd2 r -speedh 9 -speedv 9"},
      {0x40000008, {16, 1, 0, 9}, "ptzcmb -cmd1 d -cmd2 r -speedh 9 -speedv 9"},
      {0x40000008, {16, 0, 0, 9}, "ptzcmb -stop 1"},
      {0x40000009, {16, 1, 1, 5}, "ptz -cmd 17 -step 1 -speed 5 "},
      {0x4000000a, {16, 1, 1, 5}, "ptz -cmd 15 -step 1 -speed 5 "},
      {0x4000000b, {16, 1, 1, 5}, "ptz -cmd 21 -step 1 -speed 5 "},
      {0x4000000c, {16, 1, 1, 5}, "ptz -cmd 19 -step 1 -speed 5 "},
      {0x4000000d, {16, 1, 1, 5}, "ptz -cmd 13 -step 1 -speed 5 "},
      {0x4000000e, {16, 1, 1, 5}, "ptz -cmd 11 -step 1 -speed 5 "},
      {0x4000000f, {16, 1, 1, 5}, "ptz -cmd 25 -step 1 -speed 5 "},
      {0x40000010, {16, 0, 1, 63}, "ptz -cmd 10 -step 1 -speed 63 "},
      {0x40000011, {16, 7, 0, 0}, "ptz -cmd 32  -preset 7"},
  };
  for (const PtzCase& c : cases) {
    const size_t before = cam.Commands().size();
    KX_PTZ_PARAM p = c.param;
    EXPECT_EQ(KX_NET_PTZControl(device, c.command, &p, 16), 0) << std::hex << c.command;
    ASSERT_TRUE(cam.WaitForCommands(before + 1, 5000));
    EXPECT_EQ(cam.Commands().back(), c.text) << std::hex << c.command;
  }

  // A speed outside 1-63 is refused and nothing goes out.
  const size_t before = cam.Commands().size();
  KX_PTZ_PARAM slow{16, 1, 1, 0};
  EXPECT_EQ(KX_NET_PTZControl(device, 0x40000001, &slow, 16), 201);

  // The tour record follows the size.
  struct {
    uint32_t size;
    QxpTourRecord tour;
  } tour{};
  tour.tour.tid = 3;
  EXPECT_EQ(KX_NET_PTZControl(device, 0x40000012, reinterpret_cast<KX_PTZ_PARAM*>(&tour), 16), 0);
  ASSERT_TRUE(cam.WaitForCommands(before + 1, 5000));
  EXPECT_EQ(cam.Commands().back(), "ptz -cmd 46  -tid 3");

  // The packet command is for new-PELCO cameras only: the result text says why.
  QxpPtzPacketRecord packet{};
  packet.action = 1;
  memset(packet.result, 'x', sizeof packet.result);
  EXPECT_EQ(KX_NET_PTZControl(device, 0x40000013, reinterpret_cast<KX_PTZ_PARAM*>(&packet), 16), 201);
  EXPECT_STREQ(packet.result, "wrong device type");
  EXPECT_EQ(cam.Commands().size(), before + 1);

  KX_PTZ_PARAM p{16, 1, 1, 1};
  EXPECT_EQ(KX_NET_PTZControl(device, 0x40000014, &p, 16), -100);
  EXPECT_EQ(KX_NET_PTZControl(device, 0x40000000, &p, 16), -100);
  EXPECT_EQ(KX_NET_PTZControl(device, 0x40000001, nullptr, 16), -3);

  // Once the login connection is down, PTZ fails fast.
  EXPECT_EQ(KX_NET_StopStream(device, stream), 0);
  EXPECT_EQ(KX_NET_PTZControl(device, 0x40000001, &p, 16), -51);
  EXPECT_EQ(KX_NET_PTZ_DirectTo(device, 1, 2, 3, 4, 5, 6, 7), -51);
  EXPECT_EQ(cam.Commands().size(), before + 1);

  CDevice fresh;
  EXPECT_EQ(fresh.PTZControl(0x40000001, &p), -1);
  EXPECT_EQ(fresh.PTZDirectTo(1, 2, 3, 4, 5, 6, 7), -1);
}

TEST_F(CameraSession, PtzOfANewPelcoCamera) {
  FakeCameraHost::Profile profile;
  profile.showweb = "new_pelco=1;ptz_ctrl=1;graintype=2;";
  FakeCameraHost cam(profile);
  KX_HANDLE device = Login(cam);
  KX_HANDLE stream = 0;
  ASSERT_EQ(Start(device, &stream), 0);
  size_t before = cam.Commands().size();
  KX_PTZ_PARAM up{16, 1, 0, 20};
  EXPECT_EQ(KX_NET_PTZControl(device, 0x40000001, &up, 16), 0);
  ASSERT_TRUE(cam.WaitForCommands(before + 1, 5000));
  EXPECT_EQ(cam.Commands().back(), "pelcod20ctrl   -type 1 -cmd 1  -data2 20 ");

  struct {
    uint32_t size;
    QxpTourRecord tour;
  } tour{};
  tour.tour.tid = 2;
  EXPECT_EQ(KX_NET_PTZControl(device, 0x40000012, reinterpret_cast<KX_PTZ_PARAM*>(&tour), 16), 0);
  EXPECT_EQ(cam.Commands().back(), "pelcod20ctrl -type 3 -cmd 1 -data2 1");

  // The result text is copied whatever the reply says.
  QxpPtzPacketRecord packet{};
  packet.action = 1;
  packet.speed = 20;
  EXPECT_EQ(KX_NET_PTZControl(device, 0x40000013, reinterpret_cast<KX_PTZ_PARAM*>(&packet), 16), 0);
  cam.SetCmdReply(cam.Commands().back(), "[Failed]busy");
  EXPECT_EQ(KX_NET_PTZControl(device, 0x40000013, reinterpret_cast<KX_PTZ_PARAM*>(&packet), 16), 201);
  EXPECT_NE(std::string(packet.result), "");
}

// The first stream's start returns once DESCRIBE is answered; SETUP and PLAY
// follow on the connection's own thread. A command sent at once may be
// answered among them, in either order and in the same segment: its answer
// still reaches it, and the stream still plays.
TEST_F(CameraSession, ACommandAnsweredAmidTheStreamSetUpReachesItsCaller) {
  const struct {
    const char* method;
    bool commandFirst;
  } cases[] = {{"SETUP", true}, {"SETUP", false}, {"PLAY", true}, {"PLAY", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.commandFirst ? ", command answer first" : ", command answer last"));
    FakeCameraHost::Profile profile;
    profile.showweb = "new_pelco=1;ptz_ctrl=1;graintype=2;";  // its PTZ waits for the answer
    profile.pairWithCommand = c.method;
    profile.commandAnswerFirst = c.commandFirst;
    {
      std::lock_guard<std::mutex> hold(frames.lock);
      frames.byStream.clear();  // handles may repeat from case to case
    }
    FakeCameraHost cam(profile);
    KX_HANDLE device = Login(cam);
    KX_HANDLE stream = 0;
    ASSERT_EQ(Start(device, &stream), 0);
    QxpPtzPacketRecord packet{};  // a command that waits for its answer
    packet.action = 1;
    packet.speed = 20;
    EXPECT_EQ(KX_NET_PTZControl(device, 0x40000013, reinterpret_cast<KX_PTZ_PARAM*>(&packet), 16), 0)
        << "201: the answer went to the set-up";
    EXPECT_EQ(std::string(packet.result).find("[Success]"), 0u);
    ASSERT_TRUE(cam.WaitForPlaying(1, 5000));
    EXPECT_EQ(cam.Push(VideoPacket(1)), 1);
    EXPECT_TRUE(frames.WaitFor(stream, 1));
    EXPECT_EQ(KX_NET_Logout(device), 0);
  }
}

TEST_F(CameraSession, CancelLoginInterruptsALoginFromAnotherThread) {
  FakeCameraHost cam;
  cam.SetSilent("version -act list");
  auto device = std::make_shared<CDevice>();
  KX_LOGIN_INFO info = LoginFor(cam.port());
  const auto started = std::chrono::steady_clock::now();
  auto login = std::async(std::launch::async, [&] { return device->Login(&info); });
  ASSERT_TRUE(cam.WaitForCommands(1, 5000));
  EXPECT_EQ(device->CancelLogin(), 0);
  EXPECT_EQ(login.get(), -12);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));  // the login wait is 5 s
}

}  // namespace
