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

extern char** environ;

using devtest::EventRecorder;
using devtest::JumpClock;
using devtest::TestDevice;
using devtest::VideoRecorder;
using devtest::WaitUntil;

namespace {


// A loopback TCP relay on a fixed port of its own to a server port that can
// change; it can hold the server's bytes back and cut every link.
class Relay {
 public:
  Relay() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 8);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
    for (auto& l : links_) {
      close(l.first);
      close(l.second);
    }
    close(listen_);
  }
  int port() const { return port_; }
  void SetUpstream(int port) { upstream_ = port; }
  void Hold(bool hold) { hold_ = hold; }
  void CutAll() { cut_ = true; }
  int accepted() const { return accepted_.load(); }

 private:
  void Loop() {
    std::vector<char> buf(65536);
    while (!stop_) {
      if (cut_.exchange(false)) {
        for (auto& l : links_) {
          close(l.first);
          close(l.second);
        }
        links_.clear();
      }
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (auto& l : links_) {
        fds.push_back({l.first, POLLIN, 0});
        fds.push_back({l.second, static_cast<short>(hold_ ? 0 : POLLIN), 0});
      }
      if (poll(fds.data(), fds.size(), 10) <= 0) continue;
      if (fds[0].revents & POLLIN) Accept();
      std::vector<size_t> dead;
      for (size_t i = 0; i < links_.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
        auto [client, server] = links_[i];
        bool ok = true;
        if (fds[1 + 2 * i].revents) ok = Pump(client, server, buf);
        if (ok && fds[2 + 2 * i].revents) ok = Pump(server, client, buf);
        if (!ok) dead.push_back(i);
      }
      for (auto it = dead.rbegin(); it != dead.rend(); ++it) {
        close(links_[*it].first);
        close(links_[*it].second);
        links_.erase(links_.begin() + static_cast<long>(*it));
      }
    }
  }
  void Accept() {
    int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    ++accepted_;
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(upstream_.load()));
    if (upstream_.load() == 0 || connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(server);
      close(client);
      return;
    }
    links_.emplace_back(client, server);
  }
  static bool Pump(int from, int to, std::vector<char>& buf) {
    ssize_t n = recv(from, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    ssize_t off = 0;
    while (off < n) {
      ssize_t w = send(to, buf.data() + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
      if (w <= 0) return false;
      off += w;
    }
    return true;
  }
  int listen_ = -1;
  int port_ = 0;
  std::atomic<int> upstream_{0};
  std::atomic<bool> hold_{false}, cut_{false}, stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<std::pair<int, int>> links_;  // the relay thread only
  std::thread thread_;
};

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
