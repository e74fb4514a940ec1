// The camera session against a fake camera that replays a capture of
// GStreamer's RTSP server: KX_NET_Login to the fake (ms, p50), and
// KX_NET_StartStream to the first frame against
// "ffmpeg -rtsp_transport tcp -i URL -frames:v 1 -f null -" on the same fake
// (ms, p50, and the ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"
#include "platform/spawn.h"
#include "support/loopback_login.h"
#include "support/fake_camera_host.h"
#include "support/gst_server.h"
#include "support/rtp_capture.h"

namespace {

using Clock = std::chrono::steady_clock;
// A real RTSP server is recorded once, and a fake camera then serves that recording to everything
// that is timed. Each of 15 rounds logs in, starts a stream, waits for its first frame, shuts the
// session down, and only then runs ffmpeg against the same camera. The stream callback signals the
// waiting thread through a FirstFrame that lives on the round's stack.
constexpr int kRuns = 15;

struct FirstFrame {
  std::mutex lock;
  std::condition_variable changed;
  bool seen = false;
};

void OnData(KX_HANDLE, int kind, const unsigned char*, int, int64_t, const KX_STREAM_INFO*, void* ctx) {
  auto* f = static_cast<FirstFrame*>(ctx);
  if (kind != 1) return;
  // The flag is set under the lock the waiter holds while testing it, so the notification cannot
  // slip in between its test and its sleep.
  std::lock_guard<std::mutex> hold(f->lock);
  f->seen = true;
  f->changed.notify_all();
}

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
double P50(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

KX_LOGIN_INFO LoginTo(uint16_t port) { return kxtest::LoopbackLogin(port, nullptr); }

void BM_CameraSession(benchmark::State& state) {
  RtpCapture capture;
  {
    // The inner scope ends the server as soon as the capture is done, so it does not run during
    // the measurements.
    GstServer server({"--codec", "h264", "--path", "live", "--width", "320", "--height", "240", "--aggregate-none"});
    std::string why;
    if (server.port() == 0 || !CaptureInterleaved(server.port(), "live", 2000, &capture, &why)) {
      state.SkipWithError(("no capture: " + why).c_str());
      return;
    }
  }
  FakeCameraHost::Profile profile;
  profile.sdp = capture.sdp;
  profile.media = capture.media;
  FakeCameraHost cam(profile);
  KX_NET_Init();
  std::vector<double> login, first, ffmpeg;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      KX_LOGIN_INFO info = LoginTo(cam.port());
      KX_HANDLE device = 0;
      Clock::time_point t0 = Clock::now();
      if (KX_NET_Login(&device, &info) != 0) {
        state.SkipWithError("login failed");
        return;
      }
      login.push_back(Ms(t0));
      FirstFrame f;
      KX_HANDLE stream = 0;
      t0 = Clock::now();
      if (KX_NET_StartStream(&stream, device, "stream1", 0, nullptr, &OnData, nullptr, &f) == 0) {
        std::unique_lock<std::mutex> hold(f.lock);
        // The predicate also covers a frame that arrived before the wait began. A stream that
        // stays silent for 10 seconds adds no sample.
        if (f.changed.wait_for(hold, std::chrono::seconds(10), [&] { return f.seen; })) first.push_back(Ms(t0));
      }
      // The callback holds a pointer to f, so the stream is stopped before f goes out of scope.
      KX_NET_StopStream(device, stream);
      KX_NET_Logout(device);
      const std::string url = "rtsp://127.0.0.1:" + std::to_string(cam.port()) + "/stream1";
      // The clock starts before the process does, so ffmpeg's start-up is part of its figure.
      t0 = Clock::now();
      const int rc = platform::Spawn({"ffmpeg", "-loglevel", "quiet", "-rtsp_transport", "tcp", "-i", url,
                                      "-frames:v", "1", "-f", "null", "-"},
                                     platform::SpawnOptions{true, false});
      if (rc == 0) ffmpeg.push_back(Ms(t0));
    }
  }
  KX_NET_DeInit();
  // P50 indexes into its vector and must not get an empty one. Missing ffmpeg samples only drop
  // the two comparison counters, as that program may fail to run.
  if (login.empty() || first.empty()) {
    state.SkipWithError("no figures");
    return;
  }
  state.counters["login_p50_ms"] = P50(login);
  state.counters["first_frame_p50_ms"] = P50(first);
  if (!ffmpeg.empty()) {
    state.counters["ffmpeg_first_frame_p50_ms"] = P50(ffmpeg);
    state.counters["first_frame_ratio"] = P50(first) / P50(ffmpeg);
  }
}
BENCHMARK(BM_CameraSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
