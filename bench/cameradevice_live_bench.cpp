// Camera device live path: 16 devices decoding 720p25 H.264 from a loopback
// GStreamer RTSP server and drawing into 480x270 windows (CPU, resident memory
// per device, frame arrival to present latency), the same streams decoded by
// 16 ffmpeg processes for comparison, and one 1080p device into a 1920x1080
// window; then the same comparison with pictures cut into 4 slices each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cameradeviceimpl_windows.h"
#include "platform/winmsg.h"
#include "support/gst_server.h"
#include "support/proc_usage.h"

extern char** environ;

namespace {

using procusage::CpuSeconds;
using procusage::RssMb;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

pid_t Spawn(std::vector<std::string> args, int in, int out) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::vector<std::string> ServerArgs(int width, int height, int slices = 0) {
  return {"--lifetime", "120", "--width", std::to_string(width), "--height", std::to_string(height), "--slices",
          std::to_string(slices)};
}

// Direct drawing happens inside the frame's call on the device thread, so the
// present of a picture follows the arrival of the frame that completed it.
class LatencyDevice : public CameraDeviceImpl_Windows, public platform::IFrameSink {
 public:
  LatencyDevice(int w, int h) {
    hwnd = platform::CreateWindowHandle("bench", platform::Rect{0, 0, w, h});
    platform::AttachFrameSink(hwnd, this);
  }
  ~LatencyDevice() override {
    if (IsRunning()) StopConnect();
    platform::DestroyWindowHandle(hwnd);
  }
  bool Present(const platform::FrameBGRA&) override {
    int64_t us = (NowNs() - arrival.load()) / 1000;
    std::lock_guard<std::mutex> lock(mu);
    if (measuring) latencies.push_back(static_cast<double>(us));
    ++presents;
    return true;
  }
  HWND hwnd = 0;
  std::atomic<int64_t> arrival{0};
  std::mutex mu;
  bool measuring = false;
  std::vector<double> latencies;
  int presents = 0;

 protected:
  int OnRtspVideoFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data, int len,
                       unsigned long ts, tagRTPExtension* ext) override {
    arrival = NowNs();
    return CameraDeviceImpl_Windows::OnRtspVideoFrame(client, codec, data, len, ts, ext);
  }
};

// CPU of the 16-device runs, for the ratio against ffmpeg on the same streams:
// in all, and per picture (a loaded machine delivers fewer pictures to one
// side than to the other).
struct DevicesCpu {
  double percent = 0;
  double msPerPicture = 0;
};
DevicesCpu g_sixteenDevicesCpu;
DevicesCpu g_sixteenSlicedDevicesCpu;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void RunDevices(benchmark::State& state, int count, int streamW, int streamH, int winW, int winH, int slices = 0) {
  GstServer server(ServerArgs(streamW, streamH, slices));
  if (server.port() == 0) {
    state.SkipWithError("GStreamer RTSP server did not start");
    return;
  }
  const double rss0 = RssMb();
  std::vector<std::unique_ptr<LatencyDevice>> devices;
  for (int i = 0; i < count; ++i) {
    devices.push_back(std::make_unique<LatencyDevice>(winW + 4, winH + 4));
    devices.back()->SetVideoWindow(static_cast<long>(devices.back()->hwnd));
    devices.back()->StartConnect("127.0.0.1", server.port(), "user", "pw");
    devices.back()->SetStreamUrl("test");
  }
  auto presenting = [&] {
    for (auto& d : devices) {
      std::lock_guard<std::mutex> lock(d->mu);
      if (d->presents < 10) return false;
    }
    return true;
  };
  for (int i = 0; i < 1000 && !presenting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int presents0 = 0;
  for (auto& d : devices) {
    std::lock_guard<std::mutex> lock(d->mu);
    d->measuring = true;
    presents0 += d->presents;
  }
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    double cpu0 = CpuSeconds(RUSAGE_SELF);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  }
  std::vector<double> all;
  int presents = 0, arrived = 0;
  for (auto& d : devices) arrived += d->arrival.load() != 0 ? 1 : 0;
  state.counters["devices_receiving"] = arrived;
  for (auto& d : devices) {
    std::lock_guard<std::mutex> lock(d->mu);
    d->measuring = false;
    all.insert(all.end(), d->latencies.begin(), d->latencies.end());
    presents += d->presents;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["rss_per_device_mb"] = (RssMb() - rss0) / count;
  state.counters["fps_per_device"] = (presents - presents0) / wall / count;
  state.counters["cpu_ms_per_picture"] = presents > presents0 ? 1000.0 * cpu / (presents - presents0) : 0;
  state.counters["latency_p50_ms"] = Percentile(all, 0.5) / 1000.0;
  state.counters["latency_p99_ms"] = Percentile(all, 0.99) / 1000.0;
  for (auto& d : devices) d->StopConnect();
}

void BM_SixteenDevices720pInto480x270(benchmark::State& state) {
  RunDevices(state, 16, 1280, 720, 480, 270);
  g_sixteenDevicesCpu = {state.counters["cpu_percent"], state.counters["cpu_ms_per_picture"]};
}
BENCHMARK(BM_SixteenDevices720pInto480x270)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OneDevice1080pInto1920x1080(benchmark::State& state) { RunDevices(state, 1, 1920, 1080, 1920, 1080); }
BENCHMARK(BM_OneDevice1080pInto1920x1080)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same 16 streams decoded by ffmpeg processes (no drawing).
void RunFfmpegProcesses(benchmark::State& state, int slices, const DevicesCpu& devices) {
  GstServer server(ServerArgs(1280, 720, slices));
  if (server.port() == 0) {
    state.SkipWithError("GStreamer RTSP server did not start");
    return;
  }
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/test";
  // Steady state: 6 s measured once the processes have probed the stream.
  auto ticks = [](const std::vector<pid_t>& pids) {
    double sum = 0;
    for (pid_t p : pids) {
      std::ifstream in("/proc/" + std::to_string(p) + "/stat");
      std::string text((std::istreambuf_iterator<char>(in)), {});
      size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::vector<std::string> f;
      std::string cur;
      for (char c : text.substr(close + 2)) {
        if (c == ' ') {
          f.push_back(cur);
          cur.clear();
        } else {
          cur += c;
        }
      }
      if (f.size() > 12) sum += atof(f[11].c_str()) + atof(f[12].c_str());  // utime, stime
    }
    return sum / static_cast<double>(sysconf(_SC_CLK_TCK));
  };
  // The server builds its shared media on the first client; clients that all
  // arrive while it is being built get no packets and ffmpeg gives up probing
  // ("unspecified size"). One short decode first brings the media up.
  pid_t warm = Spawn({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "quiet", "-rtsp_transport", "tcp", "-i", url, "-t",
                      "1", "-f", "null", "-"},
                     -1, -1);
  int warmStatus = -1;
  if (warm <= 0 || waitpid(warm, &warmStatus, 0) != warm || !WIFEXITED(warmStatus) ||
      WEXITSTATUS(warmStatus) != 0) {
    state.SkipWithError("ffmpeg could not decode the stream");
    return;
  }
  char dirTemplate[] = "/tmp/vyr_ffbench_XXXXXX";
  const std::string dir = mkdtemp(dirTemplate) != nullptr ? dirTemplate : "/tmp";
  auto progressPath = [&](int i) { return dir + "/ffmpeg" + std::to_string(i) + ".txt"; };
  // Frames decoded so far by one process, from its last progress report.
  auto frames = [&](int i) {
    std::ifstream in(progressPath(i));
    std::string line;
    long n = 0;
    while (std::getline(in, line)) {
      if (line.rfind("frame=", 0) == 0) n = atol(line.c_str() + 6);
    }
    return n;
  };
  double cpu = 0, wall = 0;
  int alive = 0, decoding = 0;
  long framesInWindow = 0;
  for (auto _ : state) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 16; ++i) {
      pids.push_back(Spawn({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "quiet", "-progress", progressPath(i),
                            "-stats_period", "0.5", "-rtsp_transport", "tcp", "-i", url, "-f", "null", "-"},
                           -1, -1));
    }
    std::this_thread::sleep_for(std::chrono::seconds(15));
    std::vector<long> frames0;
    for (int i = 0; i < 16; ++i) frames0.push_back(frames(i));
    double cpu0 = ticks(pids);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    cpu = ticks(pids) - cpu0;
    for (int i = 0; i < 16; ++i) {
      long n = frames(i) - frames0[static_cast<size_t>(i)];
      framesInWindow += n;
      decoding += n > 0 ? 1 : 0;
    }
    for (pid_t p : pids) alive += (p > 0 && kill(p, 0) == 0 && waitpid(p, nullptr, WNOHANG) == 0) ? 1 : 0;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (pid_t p : pids) {
      if (p > 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    }
  }
  for (int i = 0; i < 16; ++i) unlink(progressPath(i).c_str());
  if (dir != "/tmp") rmdir(dir.c_str());
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["alive"] = alive;
  state.counters["decoding"] = decoding;
  state.counters["fps_per_process"] = framesInWindow / wall / 16;
  if (devices.percent > 0 && cpu > 0) {
    state.counters["ratio_devices_to_ffmpeg"] = devices.percent / (100.0 * cpu / wall);
  }
  if (framesInWindow > 0) {
    const double msPerFrame = 1000.0 * cpu / static_cast<double>(framesInWindow);
    state.counters["cpu_ms_per_frame"] = msPerFrame;
    if (devices.msPerPicture > 0) state.counters["ratio_per_picture"] = devices.msPerPicture / msPerFrame;
  }
  if (decoding < 16) state.SkipWithError("not every ffmpeg process decoded frames");
}

void BM_SixteenFfmpegProcesses720p(benchmark::State& state) {
  RunFfmpegProcesses(state, 0, g_sixteenDevicesCpu);
}
BENCHMARK(BM_SixteenFfmpegProcesses720p)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Multi-slice pictures (4 slices each, as many cameras send): each picture is
// decoded once, whole.
void BM_SixteenDevices720p4SlicesInto480x270(benchmark::State& state) {
  RunDevices(state, 16, 1280, 720, 480, 270, 4);
  g_sixteenSlicedDevicesCpu = {state.counters["cpu_percent"], state.counters["cpu_ms_per_picture"]};
}
BENCHMARK(BM_SixteenDevices720p4SlicesInto480x270)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SixteenFfmpegProcesses720p4Slices(benchmark::State& state) {
  RunFfmpegProcesses(state, 4, g_sixteenSlicedDevicesCpu);
}
BENCHMARK(BM_SixteenFfmpegProcesses720p4Slices)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
