// The camera device against GStreamer's RTSP server (H.264 and G.711), reached
// through a loopback relay that the test can cut or hold: a generic server
// gets the device to ChannelConnected with frames flowing (never Connected,
// which needs the camera's own replies); a server that goes away and comes
// back is reconnected; a stalled stream is logged and reconnected.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abnormallog.h"
#include "support/cameradevice_harness.h"
#include "support/gst_server.h"
#include "support/tcp_relay.h"

extern char** environ;

using devtest::EventRecorder;
using devtest::JumpClock;
using devtest::TestDevice;
using devtest::VideoRecorder;
using devtest::WaitUntil;

using devtest::Relay;

namespace {

using CameraDeviceGstPeer = devtest::DeviceTest;

TEST_F(CameraDeviceGstPeer, GenericServerStreamsWithoutLogin) {
  GstServer server({"--audio"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  EventRecorder events;
  VideoRecorder video;
  devtest::AudioRecorder audio;
  TestDevice dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetCameraDeviceVideoCB(&video);
  dev.SetCameraDeviceAudioCB(&audio);
  dev.SetVideoWindow(7);
  ASSERT_EQ(dev.StartConnect("127.0.0.1", server.port(), "user", "secret"), 0);
  // Only a running device takes a stream path; the connect is still under way.
  EXPECT_EQ(dev.SetStreamUrl("test"), 0);
  EXPECT_TRUE(dev.WaitRtspFrames(10, 10000));
  EXPECT_TRUE(WaitUntil([&] { return dev.rtsp_audio_frames.load() > 0; }, 3000));
  dev.StopConnect();
  auto st = events.Statuses();
  ASSERT_GE(st.size(), 2u);
  EXPECT_EQ(st[0], "Connecting");
  EXPECT_EQ(st[1], "ChannelConnected");
  EXPECT_EQ(std::count(st.begin(), st.end(), "Connected"), 0);
}

TEST_F(CameraDeviceGstPeer, ServerGoneAndBackIsReconnected) {
  auto first = std::make_unique<GstServer>(std::vector<std::string>{"--audio"});
  ASSERT_GT(first->port(), 0);
  Relay relay;
  relay.SetUpstream(first->port());
  EventRecorder events;
  VideoRecorder video;
  TestDevice dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetCameraDeviceVideoCB(&video);
  dev.SetVideoWindow(7);
  ASSERT_EQ(dev.StartConnect("127.0.0.1", relay.port(), "user", "secret"), 0);
  EXPECT_EQ(dev.SetStreamUrl("test"), 0);
  ASSERT_TRUE(dev.WaitRtspFrames(5, 10000));

  first.reset();
  relay.SetUpstream(0);
  relay.CutAll();
  ASSERT_TRUE(events.WaitFor("status=deviceStatus_Disconnected", 5000));
  GstServer second({"--audio"});
  ASSERT_GT(second.port(), 0);
  relay.SetUpstream(second.port());
  int before = dev.rtsp_video_frames.load();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(dev.WaitRtspFrames(before + 5, 15000));
  // Reconnected on the next 3 s check, at least 2 s after the last drop.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(7));
  dev.StopConnect();
}

TEST_F(CameraDeviceGstPeer, StalledStreamIsLoggedAndReconnected) {
  GstServer server({"--audio"});
  ASSERT_GT(server.port(), 0);
  Relay relay;
  relay.SetUpstream(server.port());
  VideoRecorder video;
  TestDevice dev;
  dev.SetCameraDeviceVideoCB(&video);
  dev.SetVideoWindow(7);
  ASSERT_EQ(dev.StartConnect("127.0.0.1", relay.port(), "user", "secret"), 0);
  EXPECT_EQ(dev.SetStreamUrl("test"), 0);
  ASSERT_TRUE(dev.WaitRtspFrames(5, 10000));
  relay.Hold(true);
  ASSERT_TRUE(WaitUntil([&] { return relay.accepted() >= 2; }, 8000));
  relay.Hold(false);
  int before = dev.rtsp_video_frames.load();
  EXPECT_TRUE(dev.WaitRtspFrames(before + 5, 10000));
  dev.StopConnect();
  std::ifstream in(home_ / "abnormal.txt");
  std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(" 127.0.0.1 abnormal disconncetion, tickNow = "), std::string::npos);
}

}  // namespace
