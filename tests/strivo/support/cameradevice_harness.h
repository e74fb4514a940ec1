#pragma once
// Test harness for the camera device: a concrete device (the binding's two
// operations answered trivially, a way to run code on the device thread), an
// event recorder, media recorders and a clock that tests can move forward.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abnormallog.h"
#include "cameradeviceimpl.h"
#include "platform/clock.h"
#include "support/wait.h"

namespace devtest {

// A monotonic clock with a forward offset; installed once for the process so
// that it never goes back.
class JumpClock {
 public:
  static void Install() {
    static bool installed = [] {
      platform::SetNowMsSource(&JumpClock::Now);
      // Idle device threads sleep on the real clock: make them see the jumps.
      platform::SetClockJumpLookMs(10);
      return true;
    }();
    (void)installed;
  }
  static void Advance(uint64_t ms) { offset_.fetch_add(ms); }
  static uint64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000ull + static_cast<uint64_t>(ts.tv_nsec) / 1000000ull +
           offset_.load();
  }

 private:
  static inline std::atomic<uint64_t> offset_{0};
};

// A test whose devices run on the jump clock with a private program folder
// (VYR_HOME, home_), the abnormal log closed before and after.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JumpClock::Install();
    home_ = std::filesystem::temp_directory_path() /
            ("vyr-dev-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(home_);
    setenv("VYR_HOME", home_.c_str(), 1);
    CAbnormalLog::CloseForTest();
  }
  void TearDown() override {
    CAbnormalLog::CloseForTest();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  std::filesystem::path home_;
};

using vyrtest::WaitUntil;

class TestDevice : public CameraDeviceImpl {
 public:
  ~TestDevice() override {
    // The thread must be gone before this part of the object is.
    if (IsRunning()) StopConnect();
  }
  bool UseCloudRecords() override { return true; }

  // Runs fn on the device thread and waits; false when the thread does not run.
  bool RunOnDeviceThread(std::function<void(TestDevice&)> fn) {
    SetPending(std::move(fn));
    return SeekNvr("") == 0;
  }
  // What the next SeekNvr message runs on the device thread.
  void SetPending(std::function<void(TestDevice&)> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = std::move(fn);
  }

  // Features the test says the camera has.
  std::vector<std::string> features;
  std::atomic<int> window_switches{0};
  std::atomic<int> rtsp_video_frames{0};
  std::atomic<int> rtsp_audio_frames{0};
  bool WaitRtspFrames(int count, int timeoutMs) {
    return WaitUntil([&] { return rtsp_video_frames.load() >= count; }, timeoutMs);
  }
  std::atomic<bool> on_device_thread_seen{true};

  // Access for the device-thread tests.
  using CameraDeviceImpl::CheckAbnormalDisconn;
  using CameraDeviceImpl::OnConnectorAck;
  using CameraDeviceImpl::OnError;
  using CameraDeviceImpl::OnRecv;
  using CameraDeviceImpl::OnRtspMsg;
  using CameraDeviceImpl::SendMessage;
  using CameraDeviceImpl::SetDisconnectReason;
  using CameraDeviceImpl::SwitchDeviceStatus;
  uint32_t& last_video_tick() { return mLastVideoFrameTick; }
  int& decode_fail_count() { return mStream->decodeFailCount; }

  // A recording as the recorder would report it.
  std::atomic<bool> recording{false};
  std::atomic<int> record_stops{0};
  bool IsRecording() override { return recording.load(); }
  CameraDeviceImpl::ConnectInfo& connect_info() { return mConnectInfo; }

 protected:
  // Counts what the RTSP client delivers, whether or not the picture size is
  // known yet (a generic server's description gives none).
  int OnRtspVideoFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data, int len,
                       unsigned long timestamp, tagRTPExtension* ext) override {
    ++rtsp_video_frames;
    return CameraDeviceImpl::OnRtspVideoFrame(client, codec, data, len, timestamp, ext);
  }
  int OnRtspAudioFrame(IRtspClientHandler* client, unsigned long payloadType, unsigned char* data, int len,
                       unsigned long timestamp) override {
    ++rtsp_audio_frames;
    return CameraDeviceImpl::OnRtspAudioFrame(client, payloadType, data, len, timestamp);
  }

  CStringEx GetRecordPath() override { return "/rec/cam1.mp4"; }
  int StopRecord_Impl() override {
    ++record_stops;
    recording = false;
    return 0;
  }

  int SetVideoWindow_Impl(long /*windowHandle*/) override {
    if (!BaseThread::IsCurrentThread()) on_device_thread_seen = false;
    ++window_switches;
    return 0;
  }
  bool HasFeature_Impl(CStringEx name) override {
    for (const auto& f : features) {
      if (f == name.c_str()) return true;
    }
    return false;
  }
  int SeekNvr_Impl() override {
    std::function<void(TestDevice&)> fn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fn.swap(pending_);
    }
    if (fn) fn(*this);
    return 0;
  }

 private:
  std::mutex mutex_;
  std::function<void(TestDevice&)> pending_;
};

// Keeps every event text with the thread it arrived on.
class EventRecorder : public CameraDeviceCB {
 public:
  struct Event {
    std::string text;
    std::thread::id thread;
  };
  void OnDeviceEvent(CameraDevice* /*device*/, CStringEx eventText) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({eventText.c_str(), std::this_thread::get_id()});
    cv_.notify_all();
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The status values of the status events, in order ("Connecting" ...).
  std::vector<std::string> Statuses() {
    std::vector<std::string> out;
    for (const auto& e : Events()) {
      const std::string key = "event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_";
      if (e.text.rfind(key, 0) == 0) out.push_back(e.text.substr(key.size(), e.text.size() - key.size() - 2));
    }
    return out;
  }
  int Count(const std::string& part) {
    int n = 0;
    for (const auto& e : Events()) n += e.text.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  // How often the device went Connecting: the first connection and every
  // reconnect.
  int Connects() {
    const std::vector<std::string> st = Statuses();
    return static_cast<int>(std::count(st.begin(), st.end(), "Connecting"));
  }
  // Waits until `count` events contain `part`.
  bool WaitFor(const std::string& part, int timeoutMs, int count = 1) {
    auto deadline = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(timeoutMs));
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      int n = 0;
      for (const auto& e : events_) n += e.text.find(part) != std::string::npos ? 1 : 0;
      if (n >= count) return true;
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// The device with its events and window, connected to the GStreamer RTSP
// server on loopback at `port` and asking for its stream.
inline void PlayFromGst(CameraDevice& dev, EventRecorder& events, long window, int port,
                        const char* path = "test") {
  dev.SetCameraDeviceCB(&events);
  dev.SetVideoWindow(window);
  ASSERT_EQ(dev.StartConnect("127.0.0.1", port, "user", "secret"), 0);
  EXPECT_EQ(dev.SetStreamUrl(path), 0);
}

class VideoRecorder : public CameraDeviceVideoCB {
 public:
  void OnVideoData(CameraDevice*, const char*, int, int width, int height, unsigned long, unsigned long) override {
    width_ = width;
    height_ = height;
    ++frames_;
  }
  int frames() const { return frames_.load(); }
  int width() const { return width_.load(); }
  int height() const { return height_.load(); }
  bool WaitFrames(int count, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(timeoutMs));
    while (frames_.load() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  std::atomic<int> frames_{0}, width_{0}, height_{0};
};

class AudioRecorder : public CameraDeviceAudioCB {
 public:
  void OnAudioData(CameraDevice*, unsigned long payloadType, unsigned char*, int, unsigned long) override {
    payload_type_ = static_cast<int>(payloadType);
    ++frames_;
  }
  int frames() const { return frames_.load(); }
  int payload_type() const { return payload_type_.load(); }

 private:
  std::atomic<int> frames_{0}, payload_type_{-1};
};

}  // namespace devtest
