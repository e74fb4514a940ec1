// Recording end to end against ffmpeg: 16 cameras of 720p25 at 4 Mbit/s
// served over loopback RTSP by the GStreamer peer (one prepared file, every
// picture differs), recorded by 16 camera devices with decoding off into MP4
// files on a disk folder ($VYR_BENCH_DISK_DIR, default /var/tmp, which must
// not be a memory file system), beside 16 processes of
//   ffmpeg -rtsp_transport tcp -i URL -c copy -f mp4 OUT
// on the same streams into the same folder.
// Rounds as compare_rounds.h tells, each side kRounds times, the order
// rotating: a side is measured once every camera delivered kWarmPictures
// pictures and settled; every client's pictures are counted at each whole
// second of the window (ours: pictures handed to the recorder; ffmpeg: its
// -progress reports every 0.2 s, a second's count then up to kReportLag
// further off). Then the side's files are finished (ours: StopRecord
// and the device's end; ffmpeg: SIGINT, which writes its index) and each is
// checked: ffprobe -count_frames decodes every picture without an error,
// the file holds as many pictures as packets, each one frame time after the
// one before (no picture missing), and at least the window's pictures. A
// round is rejected when any client or file fails; a run with a rejected
// round exits with 1.
// Printed per round: CPU seconds (user + sys, from /proc, every thread of
// our process or of each ffmpeg process) over the window, scaled to
// kWindowSeconds, and the ratio ours/ffmpeg; then the medians.
// $VYR_BENCH_ROUNDS sets the rounds per side (default 3).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_disk.h"
#include "cameradeviceimpl_windows.h"
#include "compare_rounds.h"
#include "support/gst_server.h"
#include "support/proc_usage.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchrounds::WaitFor;
using benchdisk::DiskDir;
using benchdisk::FsName;

constexpr int kCameras = 16;
constexpr int kFps = 25;
constexpr int kWarmPictures = 25;
constexpr double kWindowSeconds = 20.0;
constexpr int kStartLimitSeconds = 40;
constexpr int kFinishLimitSeconds = 30;

bool g_failed = false;

// ffmpeg reports its pictures every kReportPeriod: often enough to see it
// stall, seldom enough that the reports cost it little (every 20 ms, as the
// live benches ask, adds some 6 % to the CPU of -c copy). A count read at a
// second's edge is then up to kReportLag pictures behind, so a second of
// ffmpeg's may be off its rate by that many more than ours.
constexpr const char* kReportPeriod = "0.2";
constexpr long kReportLag = 5;

// Empty when every client's total is within 95-105 % of the stream's rate
// over the window and each of its seconds within slack pictures of it.
std::string DeliveryProblem(const benchrounds::Deliveries& d, long slack) {
  char text[160] = "";
  if (d.totals.empty()) return "no client";
  for (size_t c = 0; c < d.totals.size(); ++c) {
    if (d.totals[c] < 0) {
      std::snprintf(text, sizeof text, "client %zu's count could not be read", c + 1);
      return text;
    }
  }
  if (d.least < benchrounds::kLowestRate || d.highest > benchrounds::kHighestRate) {
    std::snprintf(text, sizeof text, "delivered %.0f-%.0f %% of the stream's %d pictures a second", 100 * d.least,
                  100 * d.highest, kFps);
    return text;
  }
  for (size_t c = 0; c < d.seconds.size(); ++c) {
    for (size_t s = 0; s < d.seconds[c].size(); ++s) {
      const long n = d.seconds[c][s];
      if (n >= kFps - slack && n <= kFps + slack) continue;
      std::snprintf(text, sizeof text, "client %zu delivered %ld pictures in second %zu (%ld-%ld)", c + 1, n, s + 1,
                    kFps - slack, kFps + slack);
      return text;
    }
  }
  return "";
}

int Rounds() {
  const char* text = std::getenv("VYR_BENCH_ROUNDS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 3;
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// Empty when the file decodes in ffprobe without an error, one picture a
// packet, each a frame time after the one before, at least `least` of them;
// else what is wrong. *pictures: the pictures decoded.
std::string CheckFile(const std::string& path, long least, long* pictures) {
  const std::string out = Output("/usr/bin/ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                 "stream=nb_read_frames:packet=pts_time -of default=nw=1 '" + path + "' 2>&1");
  std::vector<double> times;
  long decoded = -1;
  std::string noise;
  size_t from = 0;
  for (size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
    const std::string line = out.substr(from, nl - from);
    if (line.rfind("pts_time=", 0) == 0) {
      times.push_back(std::atof(line.c_str() + 9));
    } else if (line.rfind("nb_read_frames=", 0) == 0) {
      decoded = std::atol(line.c_str() + 15);
    } else if (!line.empty() && noise.empty()) {
      noise = line;
    }
  }
  *pictures = decoded;
  char text[256];
  if (!noise.empty()) {
    std::snprintf(text, sizeof text, "ffprobe: %.200s", noise.c_str());
    return text;
  }
  if (decoded < 0 || times.empty()) return "ffprobe read no picture";
  if (decoded != static_cast<long>(times.size())) {
    std::snprintf(text, sizeof text, "%ld pictures decoded of %zu packets", decoded, times.size());
    return text;
  }
  const double step = 1.0 / kFps;
  for (size_t i = 1; i < times.size(); ++i) {
    const double d = times[i] - times[i - 1];
    // A gap is a picture missing. (ffmpeg's first two pictures may share a
    // stamp: its RTSP reader's first stamps come before the stream's clock.)
    if (d > step * 1.5 || d <= 0) {
      std::snprintf(text, sizeof text, "picture %zu comes %.3f s after the one before", i + 1, d);
      return text;
    }
  }
  if (decoded < least) {
    std::snprintf(text, sizeof text, "%ld pictures, the window alone had %ld", decoded, least);
    return text;
  }
  return "";
}

struct Run {
  bool ok = false;
  std::string why;
  double cpu = 0;  // over the window, scaled to kWindowSeconds
  double least = 0, highest = 0;
  long fewest = 0, most = 0;
  long pictures = 0;  // in all its files
};

// Judges the window's counts and then every file (the window's least count
// of each client is the least its file must hold).
void Judge(Run& run, const benchrounds::Deliveries& d, long slack, const std::vector<std::string>& files) {
  run.least = d.least;
  run.highest = d.highest;
  run.fewest = d.fewest;
  run.most = d.most;
  run.why = DeliveryProblem(d, slack);
  for (size_t i = 0; run.why.empty() && i < files.size(); ++i) {
    long n = 0;
    const long least = i < d.totals.size() ? d.totals[i] : 0;
    const std::string problem = CheckFile(files[i], least, &n);
    if (!problem.empty()) run.why = files[i] + ": " + problem;
    run.pictures += n;
  }
  run.ok = run.why.empty();
}

// ---------------------------------------------------------------- ours

// Counts the pictures that reach the recorder (one per new stamp).
class RecordingDevice : public CameraDeviceImpl_Windows {
 public:
  RecordingDevice() {
    hwnd_ = platform::CreateWindowHandle("bench", platform::Rect{0, 0, 484, 274});
    SetVideoWindow(static_cast<long>(hwnd_));
  }
  ~RecordingDevice() override {
    if (IsRunning()) StopConnect();
    platform::DestroyWindowHandle(hwnd_);
  }
  long Pictures() const { return pictures_.load(); }

 protected:
  void OnRecordVideoFrame(unsigned long codec, unsigned char* data, int len, unsigned long timestamp,
                          bool endsPicture) override {
    CameraDeviceImpl_Windows::OnRecordVideoFrame(codec, data, len, timestamp, endsPicture);
    if (timestamp != last_) {
      last_ = timestamp;
      pictures_.fetch_add(1, std::memory_order_relaxed);
    }
  }

 private:
  HWND hwnd_ = 0;
  std::atomic<long> pictures_{0};
  unsigned long last_ = ~0ul;
};

Run RunOurs(int port, const std::string& dir, int round) {
  Run run;
  std::vector<std::string> files;
  std::vector<std::unique_ptr<RecordingDevice>> devices;
  for (int i = 0; i < kCameras; ++i) {
    files.push_back(dir + "/ours" + std::to_string(round) + "-" + std::to_string(i) + ".mp4");
    unlink(files.back().c_str());
    devices.push_back(std::make_unique<RecordingDevice>());
    devices.back()->DisableDecodeRender();
    devices.back()->StartConnect("127.0.0.1", port, "user", "pw");
    devices.back()->SetStreamUrl("test");
  }
  auto fewest = [&] {
    long n = 1L << 40;
    for (auto& d : devices) n = std::min(n, d->Pictures());
    return n;
  };
  if (!WaitFor([&] { return fewest() >= kWarmPictures; }, kStartLimitSeconds)) {
    run.why = "not every device got pictures";
    return run;
  }
  for (int i = 0; i < kCameras; ++i) devices[static_cast<size_t>(i)]->StartRecord(files[static_cast<size_t>(i)].c_str());
  if (!WaitFor([&] { return std::all_of(devices.begin(), devices.end(), [](auto& d) { return d->IsRecording(); }); },
               kStartLimitSeconds)) {
    run.why = "not every device records";
    return run;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(benchrounds::kSettleSeconds));
  const double cpu0 = procusage::ProcessCpuSeconds(getpid());
  const benchrounds::Deliveries delivered =
      benchrounds::MeasureWindow(static_cast<int>(kWindowSeconds), kFps, [&] {
        std::vector<long> n;
        for (auto& d : devices) n.push_back(d->Pictures());
        return n;
      });
  const double cpu = procusage::ProcessCpuSeconds(getpid()) - cpu0;
  run.cpu = cpu * kWindowSeconds / delivered.wall;
  // The files are finished by the device's end (every writer closed).
  for (auto& d : devices) d->StopRecord();
  devices.clear();
  Judge(run, delivered, benchrounds::kSecondSlack, files);
  for (const std::string& f : files) unlink(f.c_str());
  return run;
}

// ---------------------------------------------------------------- ffmpeg

std::vector<std::string> FfmpegArgs(const std::string& url, const std::string& progress, const std::string& out) {
  return {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-progress", progress, "-stats_period",
          kReportPeriod, "-rtsp_transport", "tcp", "-i", url, "-c", "copy", "-f", "mp4", "-y", out};
}

Run RunFfmpeg(const std::string& url, const std::string& dir, int round) {
  Run run;
  std::vector<std::string> files;
  std::vector<pid_t> pids;
  std::vector<benchrounds::ProgressFile> progress;
  for (int i = 0; i < kCameras; ++i) {
    const std::string base = dir + "/ff" + std::to_string(round) + "-" + std::to_string(i);
    files.push_back(base + ".mp4");
    unlink(files.back().c_str());
    unlink((base + ".txt").c_str());
    pids.push_back(procusage::SpawnQuiet(FfmpegArgs(url, base + ".txt", files.back())));
    progress.emplace_back(base + ".txt");
  }
  auto cpuOfAll = [&] {
    double sum = 0;
    for (pid_t p : pids) sum += p > 0 ? std::max(0.0, procusage::ProcessCpuSeconds(p)) : 0;
    return sum;
  };
  auto finish = [&] {
    for (pid_t p : pids) procusage::Signal(p, SIGINT);
    const auto end = Clock::now() + std::chrono::seconds(kFinishLimitSeconds);
    bool all = true;
    for (pid_t& p : pids) {
      int status = 0;
      while (p > 0 && waitpid(p, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
          procusage::KillAndReap(p);
          all = false;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      p = -1;
    }
    return all;
  };
  const bool started = std::all_of(pids.begin(), pids.end(), [](pid_t p) { return p > 0; });
  if (!started ||
      !WaitFor([&] { return benchrounds::FewestFrames(progress) >= kWarmPictures; }, kStartLimitSeconds)) {
    finish();
    run.why = "not every ffmpeg process got pictures";
    return run;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(benchrounds::kSettleSeconds));
  // Until every process works at the stream's rate (many probing at once
  // leave a backlog), at most 30 s.
  const auto steadyBy = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < steadyBy &&
         !DeliveryProblem(benchrounds::MeasureWindow(2, kFps, [&] { return benchrounds::ProgressCounts(progress); }),
                          benchrounds::kSecondSlack + kReportLag)
              .empty()) {
  }
  const double cpu0 = cpuOfAll();
  const benchrounds::Deliveries delivered = benchrounds::MeasureWindow(
      static_cast<int>(kWindowSeconds), kFps, [&] { return benchrounds::ProgressCounts(progress); });
  const double cpu = cpuOfAll() - cpu0;
  run.cpu = cpu * kWindowSeconds / delivered.wall;
  int alive = 0;
  for (pid_t p : pids) alive += waitpid(p, nullptr, WNOHANG) == 0 ? 1 : 0;
  const bool finished = finish();
  Judge(run, delivered, benchrounds::kSecondSlack + kReportLag, files);
  if (run.ok && alive < kCameras) run.ok = false, run.why = "an ffmpeg process ended in the window";
  if (run.ok && !finished) run.ok = false, run.why = "an ffmpeg process did not finish its file";
  for (int i = 0; i < kCameras; ++i) {
    unlink(files[static_cast<size_t>(i)].c_str());
    unlink(progress[static_cast<size_t>(i)].path().c_str());
  }
  return run;
}

// ---------------------------------------------------------------- comparison

void BM_SixteenCamerasRecordLive720p(benchmark::State& state) {
  const std::string dir = DiskDir() + "/vyr-recordlive-" + std::to_string(getpid());
  const std::string fs = FsName(DiskDir());
  if (fs == "tmpfs" || fs == "ramfs" || mkdir(dir.c_str(), 0700) != 0) {
    state.SkipWithError(("no disk folder under " + DiskDir() + " (" + fs + ")").c_str());
    g_failed = true;
    return;
  }
  // One 720p25 stream at 4 Mbit/s from a prepared file; 16 clients of it.
  GstServer server({"--lifetime", "3600", "--width", "1280", "--height", "720", "--bitrate", "4000", "--moving",
                    "4", "--prepared"});
  if (server.port() == 0) {
    state.SkipWithError("GStreamer RTSP server did not start");
    g_failed = true;
    rmdir(dir.c_str());
    return;
  }
  benchrounds::KeepServersOffBenchCpus();
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/test";
  const int rounds = Rounds();
  std::printf("%d cameras of 1280x720 at %d fps and 4 Mbit/s, recorded into %s (%s), %.0f s windows, %d rounds\n",
              kCameras, kFps, dir.c_str(), fs.c_str(), kWindowSeconds, rounds);
  std::printf("  ffmpeg: %d x %s\n", kCameras, benchrounds::CommandLine(FfmpegArgs(url, "PROGRESS", "OUT.mp4")).c_str());
  std::printf("  files checked: ffprobe -count_frames decodes every picture, one a packet, none more than %d ms "
              "after the one before, at least the window's\n", 1500 / kFps);
  std::fflush(stdout);
  std::vector<Run> ours, ff;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < 2; ++k) {
        const bool oursNow = (round + k) % 2 == 0;
        Run run = oursNow ? RunOurs(server.port(), dir, round) : RunFfmpeg(url, dir, round);
        std::printf("  round %d, %-6s: CPU %6.3f s, delivered %.0f-%.0f %%, %ld-%ld a second, %ld pictures in "
                    "the files%s%s\n",
                    round + 1, oursNow ? "ours" : "ffmpeg", run.cpu, 100 * run.least, 100 * run.highest, run.fewest,
                    run.most, run.pictures, run.ok ? ", accepted" : ", REJECTED: ", run.ok ? "" : run.why.c_str());
        std::fflush(stdout);
        (oursNow ? ours : ff).push_back(run);
      }
    }
  }
  int rejected = 0;
  std::vector<double> oursCpu, ffCpu, ratios;
  for (size_t r = 0; r < ours.size() && r < ff.size(); ++r) {
    if (!ours[r].ok || !ff[r].ok) {
      ++rejected;
      continue;
    }
    oursCpu.push_back(ours[r].cpu);
    ffCpu.push_back(ff[r].cpu);
    if (ff[r].cpu > 0) ratios.push_back(ours[r].cpu / ff[r].cpu);
    std::printf("  round %zu: ours %.3f s, ffmpeg %.3f s, ours/ffmpeg %.3f\n", r + 1, ours[r].cpu, ff[r].cpu,
                ratios.back());
  }
  std::printf("%zu rounds that count (%d rejected): ours CPU %.3f s, ffmpeg -c copy CPU %.3f s per %.0f s, "
              "ours/ffmpeg %.3f (median of per-round ratios)\n",
              ratios.size(), rejected, benchrounds::Median(oursCpu), benchrounds::Median(ffCpu), kWindowSeconds,
              benchrounds::Median(ratios));
  std::fflush(stdout);
  state.counters["ours_cpu_s"] = benchrounds::Median(oursCpu);
  state.counters["ffmpeg_copy_cpu_s"] = benchrounds::Median(ffCpu);
  state.counters["ratio_to_ffmpeg_copy"] = benchrounds::Median(ratios);
  rmdir(dir.c_str());
  if (rejected > 0 || ratios.empty()) {
    state.SkipWithError((std::to_string(rejected) + " rounds rejected").c_str());
    g_failed = true;
  }
}
BENCHMARK(BM_SixteenCamerasRecordLive720p)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The server serves prepared files only with a build tree to keep them in.
  setenv("VYR_BINARY_DIR", VYR_BENCH_BINARY_DIR, 0);
  setenv("VYR_SOURCE_DIR", VYR_BENCH_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  std::printf("rounds: measured %.0f s after every client's first pictures; a round counts when every client "
              "delivered %.0f-%.0f %% of %d pictures a second over the window and %ld-%ld in each second (ffmpeg, "
              "read from reports every %s s: %ld-%ld), and every file of both sides holds every picture; figure: "
              "median of per-round ratios; a rejected round fails the run\n",
              benchrounds::kSettleSeconds, 100 * benchrounds::kLowestRate, 100 * benchrounds::kHighestRate, kFps,
              kFps - benchrounds::kSecondSlack, kFps + benchrounds::kSecondSlack, kReportPeriod,
              kFps - benchrounds::kSecondSlack - kReportLag, kFps + benchrounds::kSecondSlack + kReportLag);
  const std::string pin = benchrounds::PinToBenchCpus();
  if (!pin.empty()) std::printf("%s\n", pin.c_str());
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const size_t cases = benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (cases == 0) std::printf("no case was measured\n");
  return g_failed || cases == 0 ? 1 : 0;
}
