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
// Rounds as compare_rounds.h tells: each side three times, the order
// rotating; measured once every client has shown kWarmPictures pictures and
// settled; every client's pictures counted at each whole second of the
// window; a round is rejected (and the program exits with 1) when a client
// delivered outside 95-105 % of the stream's rate over the window or outside
// kSecondSlack pictures of it in any one second, ours drew at another size or
// one of its pictures was the same as the one before. Printed per case: the ffmpeg commands, CPU
// seconds (user + system) of ours and of each peer over the window, the
// medians over the rounds that count, the median of the per-round ratios
// ours/peer, and for ours the arrival-to-present latency (p50, p99), stamped
// when a picture's first byte left the socket.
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
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cameradeviceimpl_windows.h"
#include "compare_rounds.h"
#include "platform/clock.h"
#include "platform/winmsg.h"
#include "support/gst_server.h"
#include "support/proc_usage.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchrounds::WaitFor;

constexpr int kFps = 25;
constexpr int kRounds = 3;
constexpr int kWarmPictures = 25;
constexpr double kSettleSeconds = benchrounds::kSettleSeconds;
constexpr double kWindowSeconds = 10.0;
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
  double mostDelivered = 0;
  long fewestInASecond = 0, mostInASecond = 0;  // of any client
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

using benchrounds::Median;

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Judges every client's counts over the window.
void CheckDelivered(Run& run, const benchrounds::Deliveries& d) {
  run.why = d.Problem(kFps);
  run.ok = run.why.empty();
  run.worstDelivered = d.least;
  run.mostDelivered = d.highest;
  run.fewestInASecond = d.fewest;
  run.mostInASecond = d.most;
}

// ---------------------------------------------------------------- ours

// Drawing happens inside the frame's call on the device thread, so the device
// still knows which picture it draws when the window presents it.
class LatencyDevice : public CameraDeviceImpl_Windows, public platform::IFrameSink {
 public:
  // w x h: the pane; the window keeps a 2-pixel border around it.
  LatencyDevice(int w, int h) : motion(w, h) {
    hwnd = platform::CreateWindowHandle("bench", platform::Rect{0, 0, w + 4, h + 4});
    platform::AttachFrameSink(hwnd, this);
  }
  ~LatencyDevice() override {
    if (IsRunning()) StopConnect();
    platform::DestroyWindowHandle(hwnd);
  }
  bool Present(const platform::FrameBGRA& f) override {
    motion.Present(f);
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
  benchrounds::MotionSink motion;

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
    devices.push_back(std::make_unique<LatencyDevice>(c.paneW, c.paneH));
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
    std::vector<benchrounds::MotionSink::Counts> motion;
    for (auto& d : devices) {
      d->Measure(true);
      motion.push_back(d->motion.Take());
    }
    const double cpu0 = procusage::CpuSeconds(RUSAGE_SELF);
    const benchrounds::Deliveries delivered = benchrounds::MeasureWindow(
        static_cast<int>(kWindowSeconds), kFps,
        [&] {
          std::vector<long> n;
          for (auto& d : devices) n.push_back(d->Presents());
          return n;
        },
        benchrounds::Starved("ours"),
        [&] {
          for (auto& d : devices) d->Pause();
        },
        [&] {
          for (auto& d : devices) d->Play();
        });
    const double cpu = procusage::CpuSeconds(RUSAGE_SELF) - cpu0;
    std::vector<double> latencies;
    for (size_t i = 0; i < devices.size(); ++i) {
      devices[i]->Measure(false);
      const std::vector<double> own = devices[i]->Latencies();
      latencies.insert(latencies.end(), own.begin(), own.end());
    }
    run.cpu = cpu * kWindowSeconds / delivered.wall;
    run.latencyP50Ms = Percentile(latencies, 0.5);
    run.latencyP99Ms = Percentile(latencies, 0.99);
    CheckDelivered(run, delivered);
    for (size_t i = 0; run.ok && i < devices.size(); ++i) {
      run.why = benchrounds::OursProblem(motion[i], devices[i]->motion.Take(), c.paneW, c.paneH);
      run.ok = run.why.empty();
    }
  }
  for (auto& d : devices) d->StopConnect();
  return run;
}

// ---------------------------------------------------------------- ffmpeg

std::vector<std::string> FfmpegArgs(const Case& c, const std::string& url, const std::string& progress,
                                    int side) {
  const bool one = OneThread(side);
  std::vector<std::string> args = {"/usr/bin/ffmpeg", "-nostdin",    "-loglevel", "error",
                                   "-progress",       progress,      "-stats_period",
                                   benchrounds::kProgressPeriod};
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
  std::string dirTemplate = vyrtest::TempTemplate("vyr_ffbench");
  if (mkdtemp(dirTemplate.data()) == nullptr) {
    run.why = "no scratch folder";
    return run;
  }
  const std::string dir = dirTemplate;
  auto progress = [&](int i) { return dir + "/ffmpeg" + std::to_string(i) + ".txt"; };
  std::vector<pid_t> pids;
  for (int i = 0; i < c.count; ++i)
    pids.push_back(procusage::SpawnQuiet(FfmpegArgs(c, url, progress(i), side)));
  std::vector<benchrounds::ProgressFile> files;
  for (int i = 0; i < c.count; ++i) files.emplace_back(progress(i));
  auto cpuOfAll = [&] {
    double sum = 0;
    for (pid_t p : pids) sum += p > 0 ? std::max(0.0, procusage::ProcessCpuSeconds(p)) : 0;
    return sum;
  };
  const bool started = std::all_of(pids.begin(), pids.end(), [](pid_t p) { return p > 0; });
  if (!started || !WaitFor([&] { return benchrounds::FewestFrames(files) >= kWarmPictures; }, kStartLimitSeconds)) {
    run.why = "not every ffmpeg process decoded frames";
  } else {
    Sleep(kSettleSeconds);
    benchrounds::WaitForSteadyRate(files, kFps);
    const double cpu0 = cpuOfAll();
    const benchrounds::Deliveries delivered = benchrounds::MeasureWindow(
        static_cast<int>(kWindowSeconds), kFps, [&] { return benchrounds::ProgressCounts(files); },
        benchrounds::Starved("ffmpeg"),
        [&] {
          for (pid_t p : pids) procusage::Signal(p, SIGSTOP);
        },
        [&] {
          for (pid_t p : pids) procusage::Signal(p, SIGCONT);
        });
    const double cpu = cpuOfAll() - cpu0;
    int alive = 0;
    for (pid_t p : pids) alive += waitpid(p, nullptr, WNOHANG) == 0 ? 1 : 0;
    run.cpu = cpu * kWindowSeconds / delivered.wall;
    CheckDelivered(run, delivered);
    if (alive < c.count) {
      run.ok = false;
      run.why = "an ffmpeg process ended";
    }
  }
  for (pid_t p : pids) procusage::KillAndReap(p);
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
  benchrounds::KeepServersOffBenchCpus();
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/test";
  std::printf("%s\n", c.name);
  for (int side = kOurs + 1; side < kSides; ++side) {
    std::printf("  %s: %d x %s\n", kSideNames[side], c.count,
                benchrounds::CommandLine(FfmpegArgs(c, url, "PROGRESS", side)).c_str());
  }
  std::vector<Run> runs[kSides];
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (int k = 0; k < kSides; ++k) {
        const int side = (round + k) % kSides;
        Run run = side == kOurs ? RunOurs(c, server.port()) : RunFfmpeg(c, url, side);
        std::printf("  %s, round %d, %s: CPU %.3f s, delivered %.0f-%.0f %%, %ld-%ld a second%s%s\n", c.name,
                    round + 1, kSideNames[side], run.cpu, 100.0 * run.worstDelivered, 100.0 * run.mostDelivered,
                    run.fewestInASecond, run.mostInASecond, run.ok ? "" : ", REJECTED: ",
                    run.ok ? "" : run.why.c_str());
        runs[side].push_back(run);
      }
    }
  }
  // A round counts only when every side did the work in it.
  int rejected = 0;
  std::vector<double> cpu[kSides], ratio[kSides], p50, p99;
  for (size_t r = 0; r < runs[kOurs].size(); ++r) {
    bool ok = true;
    for (int side = 0; side < kSides; ++side) ok = ok && r < runs[side].size() && runs[side][r].ok;
    if (!ok) {
      ++rejected;
      continue;
    }
    for (int side = 0; side < kSides; ++side) {
      cpu[side].push_back(runs[side][r].cpu);
      if (runs[side][r].cpu > 0) ratio[side].push_back(runs[kOurs][r].cpu / runs[side][r].cpu);
    }
    p50.push_back(runs[kOurs][r].latencyP50Ms);
    p99.push_back(runs[kOurs][r].latencyP99Ms);
  }
  double median[kSides], ratios[kSides];
  for (int side = 0; side < kSides; ++side) median[side] = Median(cpu[side]), ratios[side] = Median(ratio[side]);
  const double ours = median[kOurs];
  std::printf("%s, %zu rounds of %.0f s that count (%d rejected):\n", c.name, cpu[kOurs].size(), kWindowSeconds,
              rejected);
  std::printf("  %-38s CPU %7.3f s   arrival-to-present p50 %.1f ms, p99 %.1f ms\n", kSideNames[kOurs], ours,
              Median(p50), Median(p99));
  for (int side = kOurs + 1; side < kSides; ++side)
    std::printf("  %-38s CPU %7.3f s   ours/peer %.2f (median of per-round ratios)\n", kSideNames[side],
                median[side], ratios[side]);
  std::fflush(stdout);
  state.counters["ours_cpu_s"] = ours;
  state.counters["ffmpeg_decode_cpu_s"] = median[kFfmpegDecode];
  state.counters["ffmpeg_same_work_cpu_s"] = median[kFfmpegSameWork];
  state.counters["ratio_to_decode"] = ratios[kFfmpegDecode];
  state.counters["ratio_to_same_work"] = ratios[kFfmpegSameWork];
  state.counters["ffmpeg_default_decode_cpu_s"] = median[kFfmpegDefaultDecode];
  state.counters["ffmpeg_default_same_work_cpu_s"] = median[kFfmpegDefaultSameWork];
  state.counters["ratio_to_default_decode"] = ratios[kFfmpegDefaultDecode];
  state.counters["ratio_to_default_same_work"] = ratios[kFfmpegDefaultSameWork];
  state.counters["latency_p50_ms"] = Median(p50);
  state.counters["latency_p99_ms"] = Median(p99);
  if (rejected > 0 || cpu[kOurs].empty()) {
    state.SkipWithError((std::to_string(rejected) + " rounds rejected").c_str());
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
  benchrounds::PrintRules(kFps);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A filter that matches no case measured nothing: that fails too.
  const size_t cases = benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (cases == 0) std::printf("no case was measured\n");
  return g_failed || cases == 0 ? 1 : 0;
}
