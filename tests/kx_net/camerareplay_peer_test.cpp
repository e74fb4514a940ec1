// Two streams of one camera session through the exports, fed by a fake
// camera that replays a capture of GStreamer's RTSP server: on the 2.0 and
// 3.0 profiles both streams' frames decode with libavcodec, and stopping
// them in either order ends each.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"
#include "qxpprotocol.h"
#include "support/loopback_login.h"
#include "support/fake_camera_host.h"
#include "support/gst_server.h"
#include "support/h264_frames.h"
#include "support/rtp_capture.h"

namespace {

struct Streams {
  std::mutex lock;
  std::condition_variable changed;
  std::map<KX_HANDLE, std::vector<std::vector<uint8_t>>> frames;

  bool WaitFor(KX_HANDLE stream, size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(20), [&] { return frames[stream].size() >= n; });
  }
  std::vector<std::vector<uint8_t>> Of(KX_HANDLE stream) {
    std::lock_guard<std::mutex> hold(lock);
    return frames[stream];
  }
};

// The pictures of a capture: packets with the marker bit.
size_t Pictures(const std::string& media) {
  size_t n = 0;
  for (size_t at = 0; at + 6 <= media.size();) {
    const size_t len = (static_cast<uint8_t>(media[at + 2]) << 8) | static_cast<uint8_t>(media[at + 3]);
    if ((static_cast<uint8_t>(media[at + 5]) & 0x80) != 0) ++n;
    at += 4 + len;
  }
  return n;
}

void OnData(KX_HANDLE stream, int kind, const unsigned char* data, int length, int64_t, const KX_STREAM_INFO*,
            void* ctx) {
  auto* s = static_cast<Streams*>(ctx);
  std::lock_guard<std::mutex> hold(s->lock);
  if (kind == 1) s->frames[stream].emplace_back(data, data + length);
  s->changed.notify_all();
}

class CameraReplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GstServer server({"--codec", "h264", "--path", "live", "--width", "320", "--height", "240", "--aggregate-none"});
    if (server.port() == 0) {
      s_why = "the GStreamer RTSP server did not start";
      return;
    }
    // Over two seconds: at least two key pictures with their parameter sets.
    if (!CaptureInterleaved(server.port(), "live", 2500, &s_capture, &s_why)) s_capture = RtpCapture();
  }
  void SetUp() override {
    ASSERT_FALSE(s_capture.media.empty()) << s_why;
    ASSERT_EQ(KX_NET_Init(), 0);
  }
  void TearDown() override { KX_NET_DeInit(); }

  static RtpCapture s_capture;
  static std::string s_why;
};
RtpCapture CameraReplay::s_capture;
std::string CameraReplay::s_why;

TEST_F(CameraReplay, TwoStreamsDecodeOnBothProfilesAndStopInEitherOrder) {
  const struct {
    const char* version;
    bool firstStopsFirst;
  } cases[] = {{"2.0", true}, {"3.0", false}};
  for (const auto& c : cases) {
    FakeCameraHost::Profile profile;
    profile.version = c.version;
    profile.sdp = s_capture.sdp;
    profile.media = s_capture.media;
    FakeCameraHost cam(profile);
    KX_LOGIN_INFO info = kxtest::LoopbackLogin(cam.port(), nullptr);
    KX_HANDLE device = 0;
    ASSERT_EQ(KX_NET_Login(&device, &info), 0) << c.version;
    Streams streams;
    KX_HANDLE first = 0, second = 0;
    ASSERT_EQ(KX_NET_StartStream(&first, device, "stream1", 0, nullptr, &OnData, nullptr, &streams), 0);
    ASSERT_EQ(KX_NET_StartStream(&second, device, "stream2", 0, nullptr, &OnData, nullptr, &streams), 0);
    ASSERT_NE(first, second);
    // Every picture of the capture reaches each stream (with the parameter
    // sets as frames of their own).
    const size_t pictures = Pictures(s_capture.media);
    ASSERT_TRUE(streams.WaitFor(first, pictures)) << c.version << ": " << streams.Of(first).size();
    ASSERT_TRUE(streams.WaitFor(second, pictures)) << c.version << ": " << streams.Of(second).size();
    for (KX_HANDLE s : {first, second}) {
      std::vector<std::vector<uint8_t>> frames = streams.Of(s);
      h264test::FromFirstSps(frames);
      std::string why;
      EXPECT_GE(h264test::DecodeH264(frames, 320, 240, &why), 20) << c.version << " " << why;
    }
    const KX_HANDLE a = c.firstStopsFirst ? first : second;
    const KX_HANDLE b = c.firstStopsFirst ? second : first;
    EXPECT_EQ(KX_NET_StopStream(device, a), 0) << c.version;
    EXPECT_EQ(KX_NET_StopStream(device, b), 0) << c.version;
    EXPECT_EQ(KX_NET_StopStream(device, second), -1) << c.version;  // already gone
    EXPECT_EQ(KX_NET_Logout(device), 0);
  }
}

// A 3.0 camera maps its masks onto a 1920 x 1080 frame: with a 1280 x 720
// stream a mask edge at 640 goes out as 960. Before the first stream there is
// no picture size and the mask goes out as given.
TEST(CameraReplayScale, MasksOfAThreeZeroCameraFollowThePictureSize) {
  RtpCapture capture;
  {
    GstServer server({"--codec", "h264", "--path", "live", "--width", "1280", "--height", "720", "--aggregate-none"});
    ASSERT_NE(server.port(), 0) << "the GStreamer RTSP server did not start";
    std::string why;
    ASSERT_TRUE(CaptureInterleaved(server.port(), "live", 1200, &capture, &why)) << why;
  }
  FakeCameraHost::Profile profile;
  profile.version = "3.0";
  // These cameras name their picture size in the SDP.
  profile.sdp = capture.sdp + "a=framesize:96 1280-720\r\n";
  profile.media = capture.media;
  FakeCameraHost cam(profile);
  KX_LOGIN_INFO info = kxtest::LoopbackLogin(cam.port(), nullptr);
  Streams streams;  // outlives the protocol object and its stream
  kxnet::CQxpProtocol p;
  ASSERT_EQ(p.Login(1, &info), 0);
  const QxpVideoMaskRecord mask = {1, 640, 360, 1280, 720, 2};
  ASSERT_EQ(p.SetVideoMask(1, &mask), 0);
  EXPECT_EQ(cam.Commands().back(),
            "videomaskcfg -act set  -maskid 1  -masken 1 -color 2 -left 640 -top 360 -right 1280 -bottom 720  ");
  KX_STREAM_INFO stream;
  memset(&stream, 0, sizeof stream);
  ASSERT_EQ(p.Channel()->Open("127.0.0.1", "stream1", cam.port(), 0, "admin", "secret", 0, &stream, &OnData,
                              nullptr, nullptr, &streams, &streams),
            0);
  ASSERT_TRUE(streams.WaitFor(p.Channel()->Id(), 1));
  ASSERT_EQ(p.Channel()->GetVideoWidth(), 1280);
  ASSERT_EQ(p.SetVideoMask(1, &mask), 0);
  EXPECT_EQ(cam.Commands().back(),
            "videomaskcfg -act set  -maskid 1  -masken 1 -color 2 -left 960 -top 540 -right 1920 -bottom 1080  ");
  p.Channel()->Close();
}

}  // namespace
