// The camera device's live path against GStreamer's RTSP server on loopback:
// pictures reach the in-memory window at the stream's size, audio reaches
// SDL's disk driver only after EnablePlayAudio, the window switch moves the
// drawing, CloseVideo while streaming is clean, and a 1080p H.265 stream from a
// frame-threaded decoder plays without a reconnect.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abnormallog.h"
#include "cameradeviceimpl_windows.h"
#include "platform/audio.h"
#include "platform/winmsg.h"
#include "support/av_output.h"
#include "support/cameradevice_harness.h"
#include "support/gst_server.h"
#include "support/stderr_capture.h"

extern char** environ;

namespace {

using devtest::EventRecorder;
using devtest::WaitUntil;
using Window = avtest::SinkWindow;

avtest::DiskAudio g_audio;




class Device : public CameraDeviceImpl_Windows {
 public:
  // The device thread calls our overrides: it must be gone first, also when
  // a failed check leaves the test early.
  ~Device() override {
    if (IsRunning()) StopConnect();
  }
  // Frames the device thread has finished handling: the stream's own clock
  // for checks that something does not happen.
  std::atomic<int> videoFrames{0}, audioFrames{0};
  bool WaitVideoFrames(int more, int timeoutMs) {
    const int target = videoFrames.load() + more;
    return WaitUntil([&] { return videoFrames.load() >= target; }, timeoutMs);
  }

 protected:
  int OnRtspVideoFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data, int len,
                       unsigned long timestamp, tagRTPExtension* ext) override {
    const int r = CameraDeviceImpl_Windows::OnRtspVideoFrame(client, codec, data, len, timestamp, ext);
    ++videoFrames;
    return r;
  }
  int OnRtspAudioFrame(IRtspClientHandler* client, unsigned long payloadType, unsigned char* data, int len,
                       unsigned long timestamp) override {
    const int r = CameraDeviceImpl_Windows::OnRtspAudioFrame(client, payloadType, data, len, timestamp);
    ++audioFrames;
    return r;
  }
};

int LoudSamples() { return avtest::LoudSamples(g_audio.out); }

using LiveGstPeer = devtest::DeviceTest;

TEST_F(LiveGstPeer, PicturesReachTheWindowAndAudioPlaysOnlyWhenEnabled) {
  GstServer server({"--audio"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  Window win;
  EventRecorder events;
  Device dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetVideoWindow(static_cast<long>(win.hwnd));
  const int voices = platform::PlaybackStream::VoicesOn("");
  ASSERT_EQ(dev.StartConnect("127.0.0.1", server.port(), "user", "secret"), 0);
  EXPECT_EQ(dev.SetStreamUrl("test"), 0);
  ASSERT_TRUE(WaitUntil([&] { return win.sink.Count() >= 10; }, 10000)) << win.sink.Count();
  EXPECT_EQ(win.sink.Size(), std::make_pair(320, 240));
  // Muted: the sound packets handled so far opened nothing to play them on.
  ASSERT_TRUE(WaitUntil([&] { return dev.audioFrames.load() >= 15; }, 10000)) << dev.audioFrames.load();
  EXPECT_EQ(platform::PlaybackStream::VoicesOn(""), voices);
  EXPECT_EQ(LoudSamples(), 0);
  dev.EnablePlayAudio();
  EXPECT_TRUE(WaitUntil([&] { return LoudSamples() > 4000; }, 5000)) << LoudSamples();
  dev.StopConnect();
}

TEST_F(LiveGstPeer, WindowSwitchMovesTheDrawingAndCloseVideoWhileStreamingIsClean) {
  GstServer server;
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  Window a, b;
  EventRecorder events;
  Device dev;
  ASSERT_NO_FATAL_FAILURE(devtest::PlayFromGst(dev, events, static_cast<long>(a.hwnd), server.port()));
  ASSERT_TRUE(WaitUntil([&] { return a.sink.Count() >= 5; }, 10000));

  // To the second window: drawing continues there from the next key frame.
  EXPECT_EQ(dev.SetVideoWindow(static_cast<long>(b.hwnd)), 0);
  ASSERT_TRUE(WaitUntil([&] { return b.sink.Count() >= 5; }, 5000));
  int onA = a.sink.Count();
  const int onB5 = b.sink.Count();
  ASSERT_TRUE(WaitUntil([&] { return b.sink.Count() >= onB5 + 5; }, 5000));
  EXPECT_EQ(a.sink.Count(), onA);

  // No window: nothing is drawn anywhere. Pictures decoded before the switch
  // may still be drawn while the device handles the next frames.
  EXPECT_EQ(dev.SetVideoWindow(0), 0);
  ASSERT_TRUE(dev.WaitVideoFrames(3, 5000));
  int onB = b.sink.Count();
  ASSERT_TRUE(dev.WaitVideoFrames(8, 5000));
  EXPECT_EQ(b.sink.Count(), onB);
  EXPECT_EQ(a.sink.Count(), onA);

  // Back to the first, then paced drawing and CloseVideo from this thread
  // while the device thread decodes.
  EXPECT_EQ(dev.SetVideoWindow(static_cast<long>(a.hwnd)), 0);
  ASSERT_TRUE(WaitUntil([&] { return a.sink.Count() >= onA + 3; }, 5000));
  dev.SetImageBufferCount(2);
  for (int i = 0; i < 20; ++i) {
    dev.CloseVideo();
    ASSERT_TRUE(dev.WaitVideoFrames(1, 5000));  // a frame decoded in between
  }
  int now = a.sink.Count();
  EXPECT_TRUE(WaitUntil([&] { return a.sink.Count() >= now + 5; }, 8000));
  dev.StopConnect();
}

TEST_F(LiveGstPeer, Hevc1080pPlaysWithoutReconnect) {
  // The server plays this stream from a file encoded beforehand (a live 1080p
  // H.265 encoder falls behind real time on a busy machine, and the device
  // then rightly reconnects); the point is the decoder's start-up.
  GstServer server({"--codec", "h265", "--width", "1920", "--height", "1080", "--fps", "10"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  Window win(480, 270);
  EventRecorder events;
  Device dev;
  ASSERT_NO_FATAL_FAILURE(devtest::PlayFromGst(dev, events, static_cast<long>(win.hwnd), server.port()));
  // A busy machine may take long to decode the first 1080p pictures.
  ASSERT_TRUE(WaitUntil([&] { return win.sink.Count() >= 5; }, 60000))
      << win.sink.Count() << " pictures drawn, " << dev.videoFrames.load() << " frames received, "
      << events.Connects() << " connects";
  const int before = win.sink.Count();
  // Five seconds of the stream: long enough for a stalled or failing decoder
  // to have made the device reconnect.
  EXPECT_TRUE(dev.WaitVideoFrames(50, 60000)) << dev.videoFrames.load();
  EXPECT_EQ(events.Connects(), 1);
  EXPECT_GT(win.sink.Count(), before);  // still playing
  dev.StopConnect();
}

// The server's description gives no picture size (no a=framesize): the
// video callback reports the size of the SPS among its parameter sets.
TEST_F(LiveGstPeer, HevcWithoutSizeInTheDescriptionReportsTheSpsSize) {
  GstServer server({"--codec", "h265", "--width", "640", "--height", "360", "--fps", "10"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  Window win;
  EventRecorder events;
  devtest::VideoRecorder video;
  Device dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetCameraDeviceVideoCB(&video);
  dev.SetVideoWindow(static_cast<long>(win.hwnd));
  ASSERT_EQ(dev.StartConnect("127.0.0.1", server.port(), "user", "secret"), 0);
  EXPECT_EQ(dev.SetStreamUrl("test"), 0);
  ASSERT_TRUE(video.WaitFrames(5, 30000)) << video.frames();
  EXPECT_EQ(video.width(), 640);
  EXPECT_EQ(video.height(), 360);
  dev.StopConnect();
}

// A machine without a sound device: the renderer's open fails. Nothing opens
// it while the host has not asked for sound; once asked, a failed open is
// tried again only every few seconds, and pictures keep coming.
class NoSoundRender : public CAudioRender {
 public:
  explicit NoSoundRender(std::atomic<int>* opens) : opens_(opens) {}
  int Open() override {
    ++*opens_;
    return -1;
  }

 private:
  std::atomic<int>* opens_;
};

class NoSoundDevice : public Device {
 public:
  std::atomic<int> opens{0};
  std::atomic<int> audioRenders{0};

 protected:
  CAudioRender* CreateAudioRender() override {
    ++audioRenders;
    return new NoSoundRender(&opens);
  }
};

TEST_F(LiveGstPeer, NoSoundDeviceIsOpenedOnlyWhenAskedAndRetriedSeldom) {
  GstServer server({"--audio", "--audio-codec", "pcma"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  Window win;
  EventRecorder events;
  NoSoundDevice dev;
  ASSERT_NO_FATAL_FAILURE(devtest::PlayFromGst(dev, events, static_cast<long>(win.hwnd), server.port()));
  ASSERT_TRUE(WaitUntil([&] { return win.sink.Count() >= 5; }, 15000)) << win.sink.Count();
  EXPECT_EQ(dev.Play(), 0);
  // About two seconds of sound packets while muted.
  ASSERT_TRUE(WaitUntil([&] { return win.sink.Count() >= 55; }, 15000)) << win.sink.Count();
  EXPECT_GT(dev.audioRenders.load(), 0);
  EXPECT_EQ(dev.opens.load(), 0) << "opened before the host asked for sound";
  dev.EnablePlayAudio();
  ASSERT_TRUE(WaitUntil([&] { return dev.opens.load() >= 1; }, 5000));
  const int shown = win.sink.Count();
  ASSERT_TRUE(WaitUntil([&] { return win.sink.Count() >= shown + 50; }, 15000)) << "pictures stopped";
  EXPECT_LE(dev.opens.load(), 2) << "retried on every packet";
  dev.StopConnect();
}

// Sixteen devices asking one server for the same stream at the same moment
// (each PLAY with a range from 0, as the device sends it): every one of them
// plays. The shared live media must neither stall nor abort under the burst.
// The decoders' and FFmpeg's messages go to the trace, never to the host's
// standard error.
TEST_F(LiveGstPeer, SixteenDevicesArrivingAtOncePlayAndLeaveStderrAlone) {
  constexpr int kDevices = 16;
  GstServer server({"--width", "320", "--height", "240", "--moving", "4"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  StderrCapture stderrText;
  std::vector<std::unique_ptr<Window>> windows;
  std::vector<std::unique_ptr<Device>> devices;
  for (int i = 0; i < kDevices; ++i) {
    windows.push_back(std::make_unique<Window>());
    devices.push_back(std::make_unique<Device>());
    devices.back()->SetVideoWindow(static_cast<long>(windows.back()->hwnd));
  }
  for (auto& dev : devices) {
    ASSERT_EQ(dev->StartConnect("127.0.0.1", server.port(), "user", "secret"), 0);
    EXPECT_EQ(dev->SetStreamUrl("test"), 0);
  }
  auto fewest = [&] {
    int least = INT_MAX;
    for (auto& w : windows) least = std::min(least, w->sink.Count());
    return least;
  };
  EXPECT_TRUE(WaitUntil([&] { return fewest() >= 25; }, 30000)) << "fewest pictures " << fewest();
  // Still flowing everywhere once all have started.
  const int reached = fewest();
  EXPECT_TRUE(WaitUntil([&] { return fewest() >= reached + 10; }, 15000)) << "fewest pictures " << fewest();
  for (auto& dev : devices) dev->StopConnect();
  const std::string text = stderrText.Stop();
  EXPECT_EQ(text.find("no frame"), std::string::npos) << text;
  EXPECT_EQ(text.find("Error while decoding"), std::string::npos) << text;
  EXPECT_EQ(text.find("[h264"), std::string::npos) << text;
}

// A stream that loses packets on the way: FFmpeg conceals the damage and
// says so, in the trace; the host's standard error hears nothing of it, and
// pictures keep coming.
TEST_F(LiveGstPeer, LossyStreamKeepsPlayingWithoutWritingToStderr) {
  GstServer server({"--width", "640", "--height", "360", "--moving", "4", "--loss", "0.02"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  StderrCapture stderrText;
  Window win;
  Device dev;
  dev.SetVideoWindow(static_cast<long>(win.hwnd));
  ASSERT_EQ(dev.StartConnect("127.0.0.1", server.port(), "user", "secret"), 0);
  EXPECT_EQ(dev.SetStreamUrl("test"), 0);
  EXPECT_TRUE(WaitUntil([&] { return win.sink.Count() >= 75; }, 20000)) << win.sink.Count();
  dev.StopConnect();
  const std::string text = stderrText.Stop();
  for (const char* said : {"no frame", "Error while decoding", "error while decoding", "concealing", "[h264"}) {
    EXPECT_EQ(text.find(said), std::string::npos) << said << " in:\n" << text;
  }
}

}  // namespace

// Only a device connected as the maker's camera names the login in a URL,
// and then only in its first OPTIONS; the stream plays either way against a
// server that asks Digest.
TEST_F(LiveGstPeer, OnlyTheMakersCameraGetsTheLoginInItsFirstUrl) {
  const struct {
    const char* what;
    bool maker;
  } cases[] = {{"any camera", false}, {"the maker's camera", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GstServer server({"--auth", "digest", "--user", "user", "--password", "secret"});
    ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
    Window win;
    Device dev;
    dev.SetVideoWindow(static_cast<long>(win.hwnd));
    const int started = c.maker ? dev.StartConnectFor("127.0.0.1", server.port(), "user", "secret",
                                                      CameraDevice::RtspLogin::kInFirstUrl)
                                : dev.StartConnect("127.0.0.1", server.port(), "user", "secret");
    ASSERT_EQ(started, 0);
    EXPECT_EQ(dev.SetStreamUrl("test"), 0);
    ASSERT_TRUE(WaitUntil([&] { return win.sink.Count() >= 3; }, 10000)) << win.sink.Count();
    dev.StopConnect();
    const std::vector<std::string> requests = server.Requests();
    ASSERT_GE(requests.size(), 4u);  // OPTIONS, DESCRIBE, SETUP, PLAY at least
    const std::string port = std::to_string(server.port());
    EXPECT_EQ(requests[0], c.maker ? "OPTIONS rtsp://user:secret@127.0.0.1:" + port + "/test"
                                   : "OPTIONS rtsp://127.0.0.1:" + port + "/test");
    for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].find('@'), std::string::npos) << requests[i];
  }
}
