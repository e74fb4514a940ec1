// Camera device live path against ffmpeg on the same streams, from one
// loopback GStreamer RTSP server whose picture moves (every picture differs):
//   - 16 devices decoding 720p25 H.264 and drawing into 480x270 panes, the
//     same with pictures cut into 4 slices, the same with a busy picture (the
//     moving pinwheel), and one 1080p device drawing into a 1920x1080 window;
//   - beside each, as many `ffmpeg -threads 1` processes decoding only, and as
//     many doing the same work as the devices (decode, bilinear scale to the
//     pane size, BGRA); and the same two with ffmpeg's default threading (as
//     a user runs it: frame-threaded decoding, threaded filters). Both
//     references are printed.
// Each side is run three times, the order rotating, and warmed up alike: every
// client has shown kWarmPictures pictures, then a settle time passes. Over the
// measured window every client must deliver at least 90 % of the stream's
// frames, or the run fails (and the program exits with 1). Printed per case:
// CPU seconds (user + system) of ours and of each peer over the window, the
// median of the three runs, ours/peer, and for ours the arrival-to-present
// latency (p50, p99), stamped when a picture's first byte left the socket.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cameradeviceimpl_windows.h"
#include "platform/clock.h"
#include "platform/winmsg.h"
#include "support/gst_server.h"
#include "support/proc_usage.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFps = 25;
constexpr int kRounds = 3;
constexpr int kWarmPictures = 25;
constexpr double kSettleSeconds = 1.0;
constexpr double kWindowSeconds = 10.0;
constexpr double kMinDelivered = 0.9;
constexpr int kStartLimitSeconds = 40;

bool g_failed = false;

struct Case {
  const char* name;
  int count;
  int streamW, streamH;
  int paneW, paneH;
  int slices;
  const char* pattern = "smpte";  // the test server's picture
};

enum Side {
  kOurs,
  kFfmpegDecode,
  kFfmpegSameWork,
  kFfmpegDefaultDecode,
  kFfmpegDefaultSameWork,
  kSides
};
const char* const kSideNames[kSides] = {"ours", "ffmpeg -threads 1, decoding only", "ffmpeg -threads 1, same work",
                                        "ffmpeg default threads, decoding only",
                                        "ffmpeg default threads, same work"};
bool SameWork(int side) { return side == kFfmpegSameWork || side == kFfmpegDefaultSameWork; }
bool OneThread(int side) { return side == kFfmpegDecode || side == kFfmpegSameWork; }

struct Run {
  bool ok = false;
  std::string why;
  double cpu = 0;  // seconds over the window, scaled to kWindowSeconds
  double latencyP50Ms = 0, latencyP99Ms = 0;
  double worstDelivered = 0;  // the least share of the stream's frames a client delivered
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Checks every client's frames in the window against the stream's.
void CheckDelivered(Run& run, const std::vector<long>& frames, double wall) {
  const double expected = kFps * wall;
  run.worstDelivered = 1e9;
  for (long n : frames) run.worstDelivered = std::min(run.worstDelivered, static_cast<double>(n) / expected);
  run.ok = run.worstDelivered >= kMinDelivered;
  if (!run.ok) {
    char text[96];
    std::snprintf(text, sizeof text, "a client delivered only %.0f %% of the frames",
                  100.0 * run.worstDelivered);
    run.why = text;
  }
}

// ---------------------------------------------------------------- ours

// Drawing happens inside the frame's call on the device thread, so the device
// still knows which picture it draws when the window presents it.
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
    const uint64_t arrival = mLiveVideo->DecodeArrivalUs();
    const uint64_t now = platform::NowUs();
    std::lock_guard<std::mutex> lock(mu);
    if (measuring && arrival != 0 && now >= arrival)
      latenciesMs.push_back(static_cast<double>(now - arrival) / 1000.0);
    ++presents;
    return true;
  }
  long Presents() {
    std::lock_guard<std::mutex> lock(mu);
    return presents;
  }
  void Measure(bool on) {
    std::lock_guard<std::mutex> lock(mu);
    measuring = on;
  }
  std::vector<double> Latencies() {
    std::lock_guard<std::mutex> lock(mu);
    return latenciesMs;
  }
  HWND hwnd = 0;

 private:
  std::mutex mu;
  bool measuring = false;
  std::vector<double> latenciesMs;
  long presents = 0;
};

Run RunOurs(const Case& c, int port) {
  Run run;
  std::vector<std::unique_ptr<LatencyDevice>> devices;
  for (int i = 0; i < c.count; ++i) {
    // The renderer draws into the window's client area inside a 2-pixel frame.
    devices.push_back(std::make_unique<LatencyDevice>(c.paneW + 4, c.paneH + 4));
    devices.back()->SetVideoWindow(static_cast<long>(devices.back()->hwnd));
  }
  for (auto& d : devices) {
    d->StartConnect("127.0.0.1", port, "user", "pw");
    d->SetStreamUrl("test");
  }
  auto fewest = [&] {
    long n = 1L << 40;
    for (auto& d : devices) n = std::min(n, d->Presents());
    return n;
  };
  if (!WaitFor([&] { return fewest() >= kWarmPictures; }, kStartLimitSeconds)) {
    run.why = "not every device showed pictures";
  } else {
    Sleep(kSettleSeconds);
    std::vector<long> before;
    for (auto& d : devices) {
      d->Measure(true);
      before.push_back(d->Presents());
    }
    const double cpu0 = procusage::CpuSeconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    Sleep(kWindowSeconds);
    const double cpu = procusage::CpuSeconds(RUSAGE_SELF) - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<long> frames;
    std::vector<double> latencies;
    for (size_t i = 0; i < devices.size(); ++i) {
      devices[i]->Measure(false);
      frames.push_back(devices[i]->Presents() - before[i]);
      const std::vector<double> own = devices[i]->Latencies();
      latencies.insert(latencies.end(), own.begin(), own.end());
    }
    run.cpu = cpu * kWindowSeconds / wall;
    run.latencyP50Ms = Percentile(latencies, 0.5);
    run.latencyP99Ms = Percentile(latencies, 0.99);
    CheckDelivered(run, frames, wall);
  }
  for (auto& d : devices) d->StopConnect();
  return run;
}

// ---------------------------------------------------------------- ffmpeg

std::vector<std::string> FfmpegArgs(const Case& c, const std::string& url, const std::string& progress,
                                    int side) {
  const bool one = OneThread(side);
  std::vector<std::string> args = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-progress", progress,
                                   "-stats_period",   "0.5"};
  if (one) args.insert(args.end(), {"-threads", "1"});
  args.insert(args.end(), {"-rtsp_transport", "tcp", "-i", url});
  if (SameWork(side)) {
    const std::string scale =
        "scale=" + std::to_string(c.paneW) + ":" + std::to_string(c.paneH) + ":flags=bilinear,format=bgra";
    if (one) args.insert(args.end(), {"-filter_threads", "1"});
    args.insert(args.end(), {"-vf", scale});
  }
  if (one) args.insert(args.end(), {"-threads", "1"});
  args.insert(args.end(), {"-fps_mode", "passthrough", "-f", "null", "-"});
  return args;
}

Run RunFfmpeg(const Case& c, const std::string& url, int side) {
  Run run;
  char dirTemplate[] = "/tmp/vyr_ffbench_XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) {
    run.why = "no scratch folder";
    return run;
  }
  const std::string dir = dirTemplate;
  auto progress = [&](int i) { return dir + "/ffmpeg" + std::to_string(i) + ".txt"; };
  std::vector<pid_t> pids;
  for (int i = 0; i < c.count; ++i)
    pids.push_back(procusage::SpawnQuiet(FfmpegArgs(c, url, progress(i), side)));
  auto fewest = [&] {
    long n = 1L << 40;
    for (int i = 0; i < c.count; ++i) n = std::min(n, procusage::FfmpegProgressFrames(progress(i)));
    return n;
  };
  auto cpuOfAll = [&] {
    double sum = 0;
    for (pid_t p : pids) sum += p > 0 ? std::max(0.0, procusage::ProcessCpuSeconds(p)) : 0;
    return sum;
  };
  const bool started = std::all_of(pids.begin(), pids.end(), [](pid_t p) { return p > 0; });
  if (!started || !WaitFor([&] { return fewest() >= kWarmPictures; }, kStartLimitSeconds)) {
    run.why = "not every ffmpeg process decoded frames";
  } else {
    Sleep(kSettleSeconds);
    std::vector<long> before;
    for (int i = 0; i < c.count; ++i) before.push_back(procusage::FfmpegProgressFrames(progress(i)));
    const double cpu0 = cpuOfAll();
    const auto t0 = Clock::now();
    Sleep(kWindowSeconds);
    const double cpu = cpuOfAll() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<long> frames;
    for (int i = 0; i < c.count; ++i)
      frames.push_back(procusage::FfmpegProgressFrames(progress(i)) - before[static_cast<size_t>(i)]);
    int alive = 0;
    for (pid_t p : pids) alive += waitpid(p, nullptr, WNOHANG) == 0 ? 1 : 0;
    run.cpu = cpu * kWindowSeconds / wall;
    CheckDelivered(run, frames, wall);
    if (alive < c.count) {
      run.ok = false;
      run.why = "an ffmpeg process ended";
    }
  }
  for (pid_t p : pids) {
    if (p <= 0) continue;
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
  for (int i = 0; i < c.count; ++i) unlink(progress(i).c_str());
  rmdir(dir.c_str());
  return run;
}

// ---------------------------------------------------------------- comparison

void Compare(benchmark::State& state, const Case& c) {
  GstServer server({"--lifetime", "900", "--width", std::to_string(c.streamW), "--height",
                    std::to_string(c.streamH), "--slices", std::to_string(c.slices), "--moving", "4",
                    "--pattern", c.pattern});
  if (server.port() == 0) {
    state.SkipWithError("GStreamer RTSP server did not start");
    g_failed = true;
    return;
  }
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/test";
  std::vector<Run> runs[kSides];
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (int k = 0; k < kSides; ++k) {
        const int side = (round + k) % kSides;
        Run run = side == kOurs ? RunOurs(c, server.port()) : RunFfmpeg(c, url, side);
        std::printf("  %s, run %d, %s: CPU %.3f s, least delivered %.0f %%%s%s\n", c.name, round + 1,
                    kSideNames[side], run.cpu, 100.0 * run.worstDelivered,
                    run.ok ? "" : ", FAILED: ", run.ok ? "" : run.why.c_str());
        runs[side].push_back(run);
      }
    }
  }
  std::string failure;
  std::vector<double> cpu[kSides], p50, p99;
  for (int side = 0; side < kSides; ++side) {
    for (const Run& r : runs[side]) {
      if (!r.ok && failure.empty()) failure = std::string(kSideNames[side]) + ": " + r.why;
      cpu[side].push_back(r.cpu);
      if (side == kOurs) {
        p50.push_back(r.latencyP50Ms);
        p99.push_back(r.latencyP99Ms);
      }
    }
  }
  double median[kSides];
  for (int side = 0; side < kSides; ++side) median[side] = Median(cpu[side]);
  const double ours = median[kOurs];
  auto ratio = [&](int side) { return median[side] > 0 ? ours / median[side] : 0.0; };
  std::printf("%s, median of %d alternating runs of %.0f s:\n", c.name, kRounds, kWindowSeconds);
  std::printf("  %-38s CPU %7.3f s   arrival-to-present p50 %.1f ms, p99 %.1f ms\n", kSideNames[kOurs], ours,
              Median(p50), Median(p99));
  for (int side = kOurs + 1; side < kSides; ++side)
    std::printf("  %-38s CPU %7.3f s   ours/peer %.2f\n", kSideNames[side], median[side], ratio(side));
  std::fflush(stdout);
  state.counters["ours_cpu_s"] = ours;
  state.counters["ffmpeg_decode_cpu_s"] = median[kFfmpegDecode];
  state.counters["ffmpeg_same_work_cpu_s"] = median[kFfmpegSameWork];
  state.counters["ratio_to_decode"] = ratio(kFfmpegDecode);
  state.counters["ratio_to_same_work"] = ratio(kFfmpegSameWork);
  state.counters["ffmpeg_default_decode_cpu_s"] = median[kFfmpegDefaultDecode];
  state.counters["ffmpeg_default_same_work_cpu_s"] = median[kFfmpegDefaultSameWork];
  state.counters["ratio_to_default_decode"] = ratio(kFfmpegDefaultDecode);
  state.counters["ratio_to_default_same_work"] = ratio(kFfmpegDefaultSameWork);
  state.counters["latency_p50_ms"] = Median(p50);
  state.counters["latency_p99_ms"] = Median(p99);
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    g_failed = true;
  }
}

void BM_SixteenDevices720pInto480x270(benchmark::State& state) {
  Compare(state, {"16 x 720p25 into 480x270", 16, 1280, 720, 480, 270, 0});
}
BENCHMARK(BM_SixteenDevices720pInto480x270)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Multi-slice pictures (4 slices each, as many cameras send): each picture is
// decoded once, whole.
void BM_SixteenDevices720p4SlicesInto480x270(benchmark::State& state) {
  Compare(state, {"16 x 720p25, 4 slices, into 480x270", 16, 1280, 720, 480, 270, 4});
}
BENCHMARK(BM_SixteenDevices720p4SlicesInto480x270)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// A busy picture (the moving pinwheel): more bits per picture to decode, and
// the latency of pictures that take longer.
void BM_SixteenDevices720pPinwheelInto480x270(benchmark::State& state) {
  Compare(state, {"16 x 720p25 pinwheel into 480x270", 16, 1280, 720, 480, 270, 0, "pinwheel"});
}
BENCHMARK(BM_SixteenDevices720pPinwheelInto480x270)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_OneDevice1080pInto1920x1080(benchmark::State& state) {
  Compare(state, {"1 x 1080p25 into 1920x1080", 1, 1920, 1080, 1920, 1080, 0});
}
BENCHMARK(BM_OneDevice1080pInto1920x1080)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
