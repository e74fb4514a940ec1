// Playback control of a camera's recorded stream through the KX_VOD_*
// exports against the loopback camera: the requests and bodies it receives,
// the position in seconds from its frame numbers at the SDP's frame rate,
// and what the caller's variables hold when the camera does not answer as
// expected.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"
#include "support/loopback_login.h"
#include "support/fake_qxp_camera.h"

namespace {

void OnStatus(KX_HANDLE, int, void*) {}
void OnData(KX_HANDLE, int, const unsigned char*, int, int64_t, const KX_STREAM_INFO*, void*) {}

std::string Body(const std::string& text) {
  const size_t at = text.find("\r\n\r\n");
  return at == std::string::npos ? "" : text.substr(at + 4);
}

// A recording of 500 frames at `rate` frames per second (no rate line at 0).
std::string RecordingSdp(int rate) {
  std::string sdp = "v=0\r\na=videoframes:500\r\n";
  if (rate != 0) sdp += "a=videoframerate:" + std::to_string(rate) + "\r\n";
  return sdp + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
}

class VodControl : public ::testing::Test {
 protected:
  void Start(int rate) {
    cam_.SetMethodHandler([this, rate](const FakeRtsp::Request& r, std::string* answer) {
      if (r.method == "DESCRIBE") {
        *answer = FakeRtsp::Reply(r.cseq, "Content-Type: application/sdp\r\n", RecordingSdp(rate));
        return true;
      }
      if (r.method != "GET_PARAMETER" && r.method != "SET_PARAMETER" && r.method != "PAUSE" &&
          r.method != "PLAY") {
        return false;
      }
      std::lock_guard<std::mutex> hold(lock_);
      if (r.method != "PLAY" || started_) vod_.push_back(r.method + " " + Body(r.text));
      changed_.notify_all();
      if (r.method == "PLAY") started_ = true;
      if (silent_) {
        *answer = "";
        return true;
      }
      *answer = FakeRtsp::Reply(r.cseq, "", r.method == "GET_PARAMETER" ? position_ : "", status_.c_str());
      return true;
    });
    ASSERT_EQ(KX_NET_Init(), 0);
    KX_LOGIN_INFO info = kxtest::LoopbackLogin(cam_.port(), &OnStatus);
    ASSERT_EQ(KX_NET_Login(&device_, &info), 0);
    ASSERT_EQ(KX_NET_StartStream(&stream_, device_, "record/a.mp4", 0, nullptr, &OnData, nullptr, nullptr), 0);
    WaitUntilPlaying();
  }
  // The connection takes playback requests once the PLAY reply is read; a
  // request before that is answered as position 0 without reaching the
  // camera. Asks until one reaches it.
  void WaitUntilPlaying() {
    for (int i = 0; i < 500; ++i) {
      double ignored = 0;
      KX_VOD_GetPlayPos(device_, stream_, &ignored);
      std::unique_lock<std::mutex> hold(lock_);
      if (changed_.wait_for(hold, std::chrono::milliseconds(10), [this] { return !vod_.empty(); })) {
        vod_.clear();
        return;
      }
    }
    FAIL() << "the stream never took a playback request";
  }
  void TearDown() override {
    KX_NET_StopStream(device_, stream_);
    KX_NET_Logout(device_);
    KX_NET_DeInit();
  }
  std::vector<std::string> TakeVod() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> out;
    out.swap(vod_);
    return out;
  }
  void Answer(const std::string& status, const std::string& position) {
    std::lock_guard<std::mutex> hold(lock_);
    status_ = status;
    position_ = position;
  }

  FakeQxpCamera cam_;
  KX_HANDLE device_ = 0;
  KX_HANDLE stream_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> vod_;  // guarded by lock_: "METHOD body" after the stream's own PLAY
  bool started_ = false;          // guarded by lock_
  bool silent_ = false;           // guarded by lock_
  std::string status_ = "200 OK";                  // guarded by lock_
  std::string position_ = "videoframeno:250\r\n";  // guarded by lock_
};

TEST_F(VodControl, PositionDurationSeekAndPause) {
  Start(25);
  double seconds = -1;
  ASSERT_EQ(KX_VOD_GetPlayPos(device_, stream_, &seconds), 0);
  EXPECT_DOUBLE_EQ(seconds, 10.0);
  double duration = -1;
  ASSERT_EQ(KX_VOD_GetDuration(device_, stream_, &duration), 0);
  EXPECT_DOUBLE_EQ(duration, 20.0);
  EXPECT_EQ(KX_VOD_SetPlayPos(device_, stream_, 12.5), 0);  // frame 312.5, cut
  EXPECT_EQ(KX_VOD_Pause(device_, stream_, 1), 0);
  EXPECT_EQ(KX_VOD_Pause(device_, stream_, 0), 0);
  EXPECT_EQ(TakeVod(), (std::vector<std::string>{"GET_PARAMETER videoframeno\r\n",
                                                 "SET_PARAMETER videoframeno:312\r\n", "PAUSE ", "PLAY "}));
}

TEST_F(VodControl, SpeedStepsMapToTheCamerasSpeeds) {
  Start(25);
  const std::vector<std::pair<int, int>> steps = {{0, 0},  {1, 1},  {5, 5},  {6, -1}, {7, -2},
                                                  {10, -5}, {11, 0}, {-1, 0}, {100, 0}};
  std::vector<std::string> expected;
  for (auto [step, value] : steps) {
    EXPECT_EQ(KX_VOD_SetSpeed(device_, stream_, step), 0) << step;
    expected.push_back("SET_PARAMETER speed:" + std::to_string(value) + "\r\n");
  }
  EXPECT_EQ(TakeVod(), expected);
}

TEST_F(VodControl, FrameIndexIsReadUnsigned) {
  Start(25);
  Answer("200 OK", "videoframeno:-25\r\n");
  double seconds = 0;
  ASSERT_EQ(KX_VOD_GetPlayPos(device_, stream_, &seconds), 0);
  EXPECT_DOUBLE_EQ(seconds, 4294967271.0 / 25);
}

TEST_F(VodControl, RefusedOrUnansweredRequestsLeaveTheCallersValues) {
  Start(25);
  Answer("454 Session Not Found", "");
  EXPECT_EQ(KX_VOD_SetPlayPos(device_, stream_, 1.0), -1);
  EXPECT_EQ(KX_VOD_SetSpeed(device_, stream_, 2), -1);
  double seconds = 7;
  EXPECT_EQ(KX_VOD_GetPlayPos(device_, stream_, &seconds), -1);  // no "videoframeno:" key
  EXPECT_EQ(seconds, 7);
  {
    std::lock_guard<std::mutex> hold(lock_);
    silent_ = true;
  }
  EXPECT_EQ(KX_VOD_GetPlayPos(device_, stream_, &seconds), -1);
  EXPECT_EQ(seconds, 7);
  EXPECT_EQ(KX_VOD_SetSpeed(device_, stream_, 2), -1);
  // A position past the camera's frame counter is not sent.
  TakeVod();
  EXPECT_EQ(KX_VOD_SetPlayPos(device_, stream_, 1e12), -1);
  EXPECT_EQ(KX_VOD_SetPlayPos(device_, stream_, std::nan("")), -1);
  EXPECT_TRUE(TakeVod().empty());
}

TEST_F(VodControl, WithoutAFrameRateNothingIsComputed) {
  Start(0);
  double seconds = 7;
  EXPECT_EQ(KX_VOD_GetPlayPos(device_, stream_, &seconds), -1);
  EXPECT_EQ(seconds, 7);
  double duration = 3;
  EXPECT_EQ(KX_VOD_GetDuration(device_, stream_, &duration), 0);
  EXPECT_EQ(duration, 3);
}

TEST_F(VodControl, StreamsOfNoSessionOrAnotherSendNothing) {
  Start(25);
  FakeQxpCamera other;
  KX_LOGIN_INFO info = kxtest::LoopbackLogin(other.port(), &OnStatus);
  KX_HANDLE second = 0;
  ASSERT_EQ(KX_NET_Login(&second, &info), 0);
  double seconds = 7;
  EXPECT_EQ(KX_VOD_Pause(second, stream_, 1), -1);  // the stream is the first session's
  EXPECT_EQ(KX_VOD_GetPlayPos(second, stream_, &seconds), -1);
  EXPECT_EQ(KX_VOD_SetSpeed(device_, stream_ + 1000, 1), -1);
  EXPECT_EQ(KX_VOD_GetDuration(device_, 0, &seconds), -1);
  EXPECT_EQ(KX_VOD_GetPlayPos(device_, stream_, nullptr), -2);
  EXPECT_EQ(KX_VOD_GetDuration(device_ + 1000, stream_, nullptr), -2);
  EXPECT_EQ(seconds, 7);
  EXPECT_TRUE(TakeVod().empty());
  EXPECT_EQ(KX_NET_Logout(second), 0);
}

}  // namespace
