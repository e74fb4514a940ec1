// Host calls while camera devices are overloaded: four devices decode and draw
// 1080p25 H.264 cut into four slices a picture, each from its own loopback
// GStreamer RTSP server (whose encoders load the machine too), while a host
// thread keeps making a marshalled call (GetCurStreamUrl) to them in turn.
// Prints the call latency p50/p99/max, the time StopConnect takes, and the
// share of the received frames that reached the screen. A second run confines
// the devices to one core, so that decoding cannot keep up for certain. The
// goal is 200 ms; goal_ratio is p99 / 200 ms (no reference tool exists for
// this figure).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cameradeviceimpl_windows.h"
#include "platform/clock.h"
#include "support/av_output.h"
#include "support/gst_server.h"
#include "support/proc_usage.h"

namespace {

constexpr int kDevices = 4;
constexpr double kGoalMs = 200.0;

class CountingDevice : public CameraDeviceImpl_Windows {
 public:
  ~CountingDevice() override {
    if (IsRunning()) StopConnect();
  }
  std::atomic<int> frames{0};

 protected:
  int OnRtspVideoFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data, int len,
                       unsigned long ts, tagRTPExtension* ext) override {
    ++frames;
    return CameraDeviceImpl_Windows::OnRtspVideoFrame(client, codec, data, len, ts, ext);
  }
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

double MsSince(uint64_t startUs) { return static_cast<double>(platform::NowUs() - startUs) / 1000.0; }

void RunHostCalls(benchmark::State& state, bool oneCore) {
  std::vector<std::unique_ptr<GstServer>> servers;
  for (int i = 0; i < kDevices; ++i) {
    servers.push_back(std::make_unique<GstServer>(std::vector<std::string>{
        "--lifetime", "120", "--width", "1920", "--height", "1080", "--slices", "4"}));
    if (servers.back()->port() == 0) {
      state.SkipWithError("GStreamer RTSP server did not start");
      return;
    }
  }
  cpu_set_t saved;
  sched_getaffinity(0, sizeof saved, &saved);
  if (oneCore) {
    // Threads made from here on (the device threads) share one core.
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &saved)) {
        CPU_SET(c, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  std::vector<std::unique_ptr<avtest::SinkWindow>> windows;
  std::vector<std::unique_ptr<CountingDevice>> devices;
  for (int i = 0; i < kDevices; ++i) {
    windows.push_back(std::make_unique<avtest::SinkWindow>(484, 274));
    devices.push_back(std::make_unique<CountingDevice>());
    devices.back()->SetVideoWindow(static_cast<long>(windows.back()->hwnd));
    devices.back()->StartConnect("127.0.0.1", servers[i]->port(), "user", "pw");
    devices.back()->SetStreamUrl("test");
  }
  if (oneCore) sched_setaffinity(0, sizeof saved, &saved);  // the host thread itself runs anywhere
  auto presenting = [&] {
    for (auto& w : windows) {
      if (w->sink.Count() < 5) return false;
    }
    return true;
  };
  for (int i = 0; i < 3000 && !presenting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!presenting()) {
    state.SkipWithError("not every device shows pictures");
    return;
  }

  std::vector<double> latencies;
  int frames0 = 0, shown0 = 0, frames1 = 0, shown1 = 0;
  for (int i = 0; i < kDevices; ++i) {
    frames0 += devices[i]->frames.load();
    shown0 += windows[i]->sink.Count();
  }
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const double cpu0 = procusage::CpuSeconds(RUSAGE_SELF);
    const uint64_t t0 = platform::NowUs();
    for (int n = 0; MsSince(t0) < 10000.0; ++n) {
      const uint64_t start = platform::NowUs();
      benchmark::DoNotOptimize(devices[n % kDevices]->GetCurStreamUrl());
      latencies.push_back(MsSince(start));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a host's pace, not a busy loop
    }
    wall = MsSince(t0) / 1000.0;
    cpu = procusage::CpuSeconds(RUSAGE_SELF) - cpu0;
  }
  for (int i = 0; i < kDevices; ++i) {
    frames1 += devices[i]->frames.load();
    shown1 += windows[i]->sink.Count();
  }
  double stopMax = 0;
  for (auto& d : devices) {
    const uint64_t start = platform::NowUs();
    d->StopConnect();
    stopMax = std::max(stopMax, MsSince(start));
  }
  const double p99 = Percentile(latencies, 0.99);
  state.counters["calls"] = static_cast<double>(latencies.size());
  state.counters["call_p50_ms"] = Percentile(latencies, 0.5);
  state.counters["call_p99_ms"] = p99;
  state.counters["call_max_ms"] = Percentile(latencies, 1.0);
  state.counters["stop_max_ms"] = stopMax;
  state.counters["goal_ratio"] = p99 / kGoalMs;
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["frames_per_s"] = (frames1 - frames0) / wall;
  state.counters["shown_per_s"] = (shown1 - shown0) / wall;
  // One decode and draw runs whole on a device thread: on a machine that other
  // work loads too, the figures follow its load.
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["machine_load_1min"] = load[0];
}

void BM_HostCallsFourDevices1080pSlices(benchmark::State& state) { RunHostCalls(state, false); }
BENCHMARK(BM_HostCallsFourDevices1080pSlices)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_HostCallsFourDevices1080pSlicesOnOneCore(benchmark::State& state) { RunHostCalls(state, true); }
BENCHMARK(BM_HostCallsFourDevices1080pSlicesOnOneCore)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
