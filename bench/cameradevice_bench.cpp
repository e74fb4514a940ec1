// Camera device: the cost of a call marshalled to the device thread against
// the same work called directly, and what 16 devices connected to one
// GStreamer RTSP server cost at rest (threads, resident memory, CPU).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cameradeviceimpl.h"
#include "platform/clock.h"
#include "support/gst_server.h"
#include "support/proc_usage.h"

// Two measurements share one device subclass that draws nowhere and counts incoming video frames.
// The call pair times GetTalkStatus on a started device and its _Impl function run on the calling
// thread; the gap between them is the price of the thread hop. The resting case takes thread and
// memory baselines, brings up its devices, waits until they are connected (and receiving, when
// playing), then samples CPU while the main thread sleeps. Devices must stay connected until the
// last counter is read, since stopping them would change the figures.
extern char** environ;

namespace {

using procusage::CpuSeconds;
using procusage::RssMb;

class BenchDevice : public CameraDeviceImpl {
 public:
  // Stops the device while frames and the overrides below still exist, because its callbacks use
  // them. A device that was never started, as in BM_DirectCall, skips this.
  ~BenchDevice() override {
    if (IsRunning()) StopConnect();
  }
  bool UseCloudRecords() override { return true; }
  int DirectTalkStatus() { return GetTalkStatus_Impl(); }
  // Atomic because the benchmark thread polls it while frames are being delivered.
  std::atomic<int> frames{0};

 protected:
  int SetVideoWindow_Impl(long) override { return 0; }
  int OnRtspVideoFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data, int len,
                       unsigned long ts, tagRTPExtension* ext) override {
    ++frames;
    return CameraDeviceImpl::OnRtspVideoFrame(client, codec, data, len, ts, ext);
  }
};

// A started device whose connects are refused: its thread runs, no peer needed.
void ReportPercentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_MarshalledCall(benchmark::State& state) {
  BenchDevice dev;
  dev.StartConnect("127.0.0.1", 1, "admin", "pw");
  std::vector<double> us;
  // Room for about a million samples up front, so that growing the vector does not disturb the
  // loop's own timing.
  us.reserve(1 << 20);
  for (auto _ : state) {
    uint64_t t0 = platform::NowUs();
    benchmark::DoNotOptimize(dev.GetTalkStatus());
    us.push_back(static_cast<double>(platform::NowUs() - t0));
  }
  dev.StopConnect();
  ReportPercentiles(state, us);
}
// Real time, because the work happens on the device thread and the caller's CPU time would miss
// it.
BENCHMARK(BM_MarshalledCall)->UseRealTime();

void BM_DirectCall(benchmark::State& state) {
  BenchDevice dev;
  std::vector<double> us;
  us.reserve(1 << 20);
  for (auto _ : state) {
    uint64_t t0 = platform::NowUs();
    benchmark::DoNotOptimize(dev.DirectTalkStatus());
    us.push_back(static_cast<double>(platform::NowUs() - t0));
  }
  ReportPercentiles(state, us);
}
BENCHMARK(BM_DirectCall)->UseRealTime();

// ---------------------------------------------------------------- 16 devices

int CountThreads() {
  DIR* dir = opendir("/proc/self/task");
  int n = 0;
  while (dirent* e = readdir(dir)) n += e->d_name[0] != '.' ? 1 : 0;
  closedir(dir);
  return n;
}

// range(0): 0 connected without playing, 1 playing (frames received, not decoded).
void BM_SixteenDevicesAtRest(benchmark::State& state) {
  GstServer server({"--lifetime", "120"});
  if (server.port() == 0) {
    state.SkipWithError("GStreamer RTSP server did not start");
    return;
  }
  const bool play = state.range(0) != 0;
  // Baselines are read after the server has started, so what it added to this process is not
  // charged to the devices.
  const int threads0 = CountThreads();
  const double rss0 = RssMb();
  std::vector<std::unique_ptr<BenchDevice>> devices;
  for (int i = 0; i < 16; ++i) {
    devices.push_back(std::make_unique<BenchDevice>());
    if (play) devices.back()->Play();  // wanted from the start
    devices.back()->StartConnect("127.0.0.1", server.port(), "user", "pw");
    devices.back()->SetStreamUrl("test");
  }
  // Playing devices must also have received a frame, since a connected channel alone does not show
  // that the stream flows.
  auto settled = [&] {
    for (auto& d : devices) {
      if (d->GetDeviceStatus() != deviceStatus_ChannelConnected) return false;
      if (play && d->frames.load() == 0) return false;
    }
    return true;
  };
  // Waits at most about 10 s (500 x 20 ms). Running out of time does not abort the case; the
  // "settled" counter then tells whether the figures can be used.
  for (int i = 0; i < 500 && !settled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Lets the burst of connection work die down before CPU is sampled.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (auto _ : state) {
    double cpu0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 100 means one full core: 0.3 CPU seconds over a 3 s wait gives 10.
    state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu0) / wall;
  }
  state.counters["settled"] = settled() ? 1 : 0;
  state.counters["threads_added"] = CountThreads() - threads0;
  state.counters["rss_added_mb"] = RssMb() - rss0;
  state.counters["rss_mb"] = RssMb();
  for (auto& d : devices) d->StopConnect();
}
BENCHMARK(BM_SixteenDevicesAtRest)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
