// Talk-back of the camera device: direct talk to a loopback listener on the
// talk port the setting names (capture from SDL's disk driver), and host PCM
// into the RTSP connection of the scripted fake camera.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "adpcm.h"
#include "audio_test_util.h"
#include "cameradeviceimpl.h"
#include "support/cameradevice_harness.h"
#include "support/fake_camera.h"
#include "talksender.h"

using devtest::EventRecorder;
using devtest::TestDevice;
using devtest::WaitUntil;

namespace {

class TalkDevice : public TestDevice {
 public:
  using CameraDeviceImpl::GetClient;
};

class TalkListener {
 public:
  TalkListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd_, 4);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~TalkListener() {
    for (int p : peers_) close(p);
    close(fd_);
  }
  int port() const { return port_; }
  // Accepts what is pending; the number of connections so far.
  int AcceptAll(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, timeoutMs) == 1) {
      peers_.push_back(accept(fd_, nullptr, nullptr));
      timeoutMs = 0;
    }
    return static_cast<int>(peers_.size());
  }
  std::vector<uint8_t> Read(size_t n, int timeoutMs) {
    std::vector<uint8_t> got;
    int waited = 0;
    while (got.size() < n && waited < timeoutMs && !peers_.empty()) {
      pollfd p{peers_.front(), POLLIN, 0};
      if (poll(&p, 1, 20) != 1) {
        waited += 20;
        continue;
      }
      uint8_t buf[4096];
      ssize_t r = recv(peers_.front(), buf, sizeof buf, 0);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> peers_;
};

class DeviceTalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = audiotest::MakeTempDir();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir_ + "/out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir_ + "/in.raw").c_str(), 1);
    // Real time (2000 bytes per 125 ms), as a microphone delivers: a faster
    // device would overrun the capture's ring while the sender paces itself.
    setenv("SDL_DISKAUDIODELAY", "125", 1);
  }
  void TearDown() override {
    CTalkSender::SetTalkPort(CTalkSender::kDefaultTalkPort);
    std::filesystem::remove_all(dir_);
  }
  // Capture input: blocks whose first byte is 0 every other block.
  std::vector<uint8_t> WriteInput(int blocks) {
    std::vector<uint8_t> pcm;
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < 640; ++i) pcm.push_back(i == 0 && b % 2 == 0 ? 0 : static_cast<uint8_t>(b * 13 + i));
    }
    audiotest::WriteAll(dir_ + "/in.raw", pcm.data(), pcm.size());
    return pcm;
  }
  std::string dir_;
};

TEST_F(DeviceTalkTest, DirectTalkStreamsEveryCapturedBlockToTheTalkPort) {
  auto pcm = WriteInput(10);
  TalkListener camera;
  ASSERT_EQ(CTalkSender::SetTalkPort(camera.port()), 0);
  TalkDevice dev;
  dev.connect_info().addr = "127.0.0.1";
  EXPECT_EQ(dev.StopTalk(), 0);  // nothing to stop
  EXPECT_FALSE(dev.IsStartTalk());
  EXPECT_EQ(dev.StartTalk(), 0);
  EXPECT_TRUE(dev.IsStartTalk());
  ASSERT_EQ(camera.AcceptAll(3000), 1);
  auto got = camera.Read(pcm.size(), 5000);
  ASSERT_EQ(got.size(), pcm.size());
  for (size_t b = 0; b < pcm.size() / 640; ++b) {
    EXPECT_TRUE(std::equal(pcm.begin() + b * 640, pcm.begin() + b * 640 + 640, got.begin() + b * 640)) << b;
  }
  // A second start prepares a new capture and keeps the one sender.
  EXPECT_EQ(dev.StartTalk(), 0);
  EXPECT_EQ(camera.AcceptAll(200), 1);
  EXPECT_EQ(dev.StopTalk(), 0);
  EXPECT_FALSE(dev.IsStartTalk());
}

TEST(DeviceTalk, StatusTexts) {
  EXPECT_STREQ(CameraDeviceImpl::GetTalkStatusDesc(eTalkStatus_None), "eTalkStatus_None");
  EXPECT_STREQ(CameraDeviceImpl::GetTalkStatusDesc(eTalkStatus_Requesting), "eTalkStatus_Requesting");
  EXPECT_STREQ(CameraDeviceImpl::GetTalkStatusDesc(eTalkStatus_Talking), "eTalkStatus_Talking");
  EXPECT_STREQ(CameraDeviceImpl::GetTalkStatusDesc(static_cast<eSpeakStatus>(5)), "");
}

TEST_F(DeviceTalkTest, DirectTalkWithoutAConnectionAnswersZeroAndStops) {
  WriteInput(2);
  TalkDevice dev;  // no address
  EXPECT_EQ(dev.StartTalk(), 0);
  EXPECT_TRUE(dev.IsStartTalk());
  EXPECT_EQ(dev.StopTalk(), 0);
  EXPECT_FALSE(dev.IsStartTalk());
}

TEST_F(DeviceTalkTest, HostPcmGoesIntoTheRtspConnectionAsMuLawWhileTalking) {
  fakecam::FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  cam.SetParameterReply("startspeak", "cmd=startspeak\r\n");
  EventRecorder events;
  TalkDevice dev;
  dev.SetCameraDeviceCB(&events);
  EXPECT_EQ(dev.GetTalkStatus(), eTalkStatus_None);  // not connected
  std::vector<unsigned char> pcm(1000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<unsigned char>(i * 7);
  EXPECT_EQ(dev.SendTalkAudio(pcm.data(), 1000), -1);  // no thread
  ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", "pw"), 0);
  ASSERT_TRUE(WaitUntil([&] { return dev.GetDeviceStatus() == deviceStatus_Connected; }, 5000));
  // Not talking yet: a whole block is encoded but the client sends nothing.
  EXPECT_EQ(dev.SendTalkAudio(pcm.data(), 640), 0);
  ASSERT_TRUE(dev.RunOnDeviceThread([](TestDevice& d) { static_cast<TalkDevice&>(d).GetClient()->StartTalk(); }));
  ASSERT_TRUE(WaitUntil([&] { return dev.GetTalkStatus() == eTalkStatus_Talking; }, 3000));
  EXPECT_TRUE(events.WaitFor("event=EVT_TalkStatusChanged\r\nstatus=eTalkStatus_Talking\r\n", 2000));

  EXPECT_TRUE(cam.Frames().empty());
  // 1000 bytes: one block of 640 goes out, 360 wait for more.
  EXPECT_EQ(dev.SendTalkAudio(pcm.data(), 1000), 0);
  ASSERT_TRUE(cam.WaitForFrames(1, 3000));
  EXPECT_EQ(dev.SendTalkAudio(pcm.data() + 0, 280), 0);
  ASSERT_TRUE(cam.WaitForFrames(2, 3000));
  auto frames = cam.Frames();
  ASSERT_EQ(frames.size(), 2u);
  std::vector<unsigned char> all(pcm.begin(), pcm.end());
  all.insert(all.end(), pcm.begin(), pcm.begin() + 280);
  for (int b = 0; b < 2; ++b) {
    short s[320];
    for (int i = 0; i < 320; ++i) s[i] = static_cast<short>(all[b * 640 + 2 * i] | (all[b * 640 + 2 * i + 1] << 8));
    unsigned char law[320];
    ASSERT_EQ(CAdpcm::Encode(s, 640, law, 320), 320);
    EXPECT_EQ(frames[b].channel, 0);
    ASSERT_EQ(frames[b].payload.size(), 12u + 320u);  // a 336-byte "$" frame
    EXPECT_EQ(frames[b].payload.substr(12), std::string(reinterpret_cast<char*>(law), 320)) << b;
  }
  dev.StopConnect();
}

}  // namespace
