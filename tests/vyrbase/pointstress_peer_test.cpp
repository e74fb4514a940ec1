// Surveillance points under churn against loopback peers: StopPlay, restarts,
// switches, records and Clear from the host while the stream runs at 50
// pictures a second (an NVR point on GStreamer's RTSP server) or replays a
// camera (a camera point), bounded in time; and 200 StartPreview / Clear
// cycles that leave no thread, descriptor or heap behind. Meant for TSan too.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "kx_net/kx_net.h"
#include "platform/clock.h"
#include "support/fake_camera_host.h"
#include "support/fake_nvr.h"
#include "support/gst_server.h"
#include "support/host_window.h"
#include "support/proc_usage.h"
#include "support/replay_capture.h"
#include "support/temp_dir.h"
#include "vyrbase/NvrSurveillPoint.h"
#include "vyrbase/SurveillPoint.h"

using vyrbasetest::HostWindow;

namespace {

using procusage::Threads;
int Descriptors() { return procusage::OpenDescriptors(); }
size_t Heap() { return mallinfo2().uordblks; }

void Fill(surveillpoint_info_t& info, int port, int nvrPort) {
  snprintf(info.name, sizeof info.name, "Door");
  snprintf(info.address, sizeof info.address, "127.0.0.1");
  snprintf(info.user, sizeof info.user, "admin");
  snprintf(info.password, sizeof info.password, "stress-pw");
  info.port = port;
  info.nvrPort = static_cast<uint16_t>(nvrPort);
  info.nvrChannel = 1;
}

class PointStress : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KX_NET_Init(), 0);
    ASSERT_EQ(NVR_NET_Init(), 0);
  }
  void TearDown() override {
    NVR_NET_DeInit();
    KX_NET_DeInit();
  }
  std::unique_ptr<FakeCameraHost> Camera() {
    std::string why;
    const RtpCapture& capture = vyrbasetest::ReplayCapture(&why);
    if (capture.media.empty()) {
      ADD_FAILURE() << why;
      return nullptr;
    }
    FakeCameraHost::Profile p;
    p.sdp = capture.sdp;
    p.media = capture.media;
    auto cam = std::make_unique<FakeCameraHost>(p);
    cam->SetCmdReply("userpasswd -act list", "[Success]user0=admin;passwd0=stress-pw;group0=1;");
    return cam;
  }
  // One random host operation on a point that previews.
  void Churn(CSurveillPoint& point, std::mt19937& rng, const std::string& root) {
    switch (rng() % 7) {
      case 0:
        point.Clear();
        point.StartPreview();
        break;
      case 1:
        if (point.GetRealPlayer() != nullptr) point.GetRealPlayer()->StopPlay();
        break;
      case 2:
        point.StopPreview();
        point.StartPreview();
        break;
      case 3:
        point.StartManualRecord(root, RECORD_MANUAL);
        break;
      case 4:
        point.StopRecord();
        break;
      case 5:
        point.SwitchChannel(rng() % 2);
        break;
      default:
        point.SetPreRecord(1, 2);
        break;
    }
  }
  HostWindow window_;
};

TEST_F(PointStress, NvrPointAt50PicturesASecond) {
  GstServer gst({"--fps", "50", "--path", "media=0/channel=1&level=0", "--path", "media=0/channel=1&level=1"});
  ASSERT_NE(gst.port(), 0);
  FakeNvr nvr;
  ASSERT_TRUE(nvr.ok());
  vyrtest::TempDir dir("vyrbase-stress");
  std::mt19937 rng(7);
  CSurveillPoint* point = CreateNvrSurveillPoint();
  ASSERT_NE(point, nullptr);
  surveillpoint_info_t info;
  Fill(info, gst.port(), nvr.port());
  point->SetDeviceInfo(&info);
  point->SetChannel("media=0/channel=1&level=0");
  point->SetVideoWndHandle(window_.hwnd());
  point->SetMsgWnd(window_.hwnd());
  ASSERT_EQ(point->StartPreview(), 1);
  ASSERT_TRUE(window_.WaitFor([&] { return window_.pictures() > 3; }));
  const uint64_t end = platform::NowMs() + 6000;
  int rounds = 0;
  while (platform::NowMs() < end) {
    Churn(*point, rng, dir.path());
    window_.WaitFor([] { return false; }, static_cast<int>(rng() % 120));
    ++rounds;
  }
  point->StartPreview();
  const int before = window_.pictures();
  EXPECT_TRUE(window_.WaitFor([&] { return window_.pictures() > before + 3; })) << "it still plays";
  point->CloseDevice();
  DestoryNvrSurveillPoint(point);
  EXPECT_GT(rounds, 20);
}

TEST_F(PointStress, CameraPointWhileItReplays) {
  auto cam = Camera();
  ASSERT_NE(cam, nullptr);
  vyrtest::TempDir dir("vyrbase-stress");
  std::mt19937 rng(11);
  CSurveillPoint point;
  surveillpoint_info_t info;
  Fill(info, cam->port(), 0);
  point.SetDeviceInfo(&info);
  point.SetVideoWndHandle(window_.hwnd());
  ASSERT_EQ(point.StartPreview(), 1);
  ASSERT_TRUE(window_.WaitFor([&] { return window_.pictures() > 3; }));
  const uint64_t end = platform::NowMs() + 5000;
  while (platform::NowMs() < end) {
    Churn(point, rng, dir.path());
    window_.WaitFor([] { return false; }, static_cast<int>(rng() % 120));
  }
  point.Clear();
  EXPECT_EQ(point.GetRealPlayer(), nullptr);
}

TEST_F(PointStress, TwoHundredPreviewClearCyclesLeaveNothingBehind) {
  auto cam = Camera();
  ASSERT_NE(cam, nullptr);
  CSurveillPoint point;
  surveillpoint_info_t info;
  Fill(info, cam->port(), 0);
  point.SetDeviceInfo(&info);
  point.SetVideoWndHandle(window_.hwnd());
  point.SetMsgWnd(window_.hwnd());
  // Every tenth cycle plays before it is cleared; the others end wherever
  // the play thread happens to be (logging in, starting the stream).
  auto cycle = [&](int i) {
    ASSERT_EQ(point.StartPreview(), 1);
    if (i % 10 == 0) {
      ASSERT_TRUE(window_.WaitFor([&] { return point.IsStreaming() == 1; })) << i;
    }
    point.Clear();
    window_.Pump();
  };
  for (int i = 0; i < 10; ++i) cycle(i);  // the libraries' own lasting threads start here
  window_.Forget();
  const int threads = Threads();
  const int fds = Descriptors();
  const size_t heap = Heap();
  for (int i = 0; i < 200; ++i) cycle(i);
  EXPECT_EQ(point.GetRealPlayer(), nullptr);
  // Sockets and threads of the last cycles may take a moment to go.
  EXPECT_TRUE(window_.WaitFor([&] { return Threads() <= threads && Descriptors() <= fds; }, 10000))
      << Threads() << " threads (" << threads << "), " << Descriptors() << " descriptors (" << fds << ")";
  window_.Forget();
  window_.Pump();
  const size_t after = Heap();
  EXPECT_LT(after, heap + 512 * 1024) << "heap in use grew from " << heap << " to " << after;
}

}  // namespace
