// The cost of showing live video, against the ffmpeg program doing the same
// work on the same stream from the same loopback GStreamer RTSP server
// (pictures in motion):
// - one 1080p25 device drawing into a 1920x1080 drawing area, against ffmpeg
//   decoding and converting to BGRA at that size (the test server cannot make
//   a busy picture at 1080p25 here);
// - the same into a 1920x1080 window, whose drawing area inside the engine's
//   2-pixel border is 1916x1076, against ffmpeg scaling to that size;
// - one 720p25 device drawing into a 480x270 pane, against ffmpeg decoding
//   and scaling to 480x270 (bilinear, BGRA), with the moving bars and with a
//   busy picture (the moving pinwheel);
// - 16 connected devices whose streams are paused (nothing received): the CPU
//   of this process in % of one core.
// ffmpeg runs twice per round: `-threads 1` (its cheapest form) and with its
// default threads (as a user runs it, frame-threaded decoding); both ratios
// are printed.
// CPU is user + system seconds over the same wall-clock window on all sides,
// measured as compare_rounds.h tells (settled after the first pictures,
// every side's pictures counted in each second of the window, rounds checked
// and rejected, medians of per-round ratios, order rotating).
// A case with a rejected round fails the bench. One case alone: its name as
// the argument (1080p, window, pane, pane-busy, idle).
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cameradeviceimpl_windows.h"
#include "compare_rounds.h"
#include "support/av_output.h"
#include "support/gst_server.h"
#include "support/media_fixtures.h"
#include "support/proc_usage.h"
#include "support/wait.h"

namespace {

constexpr int kRuns = 5;
constexpr int kFps = 25;
constexpr double kWindowSeconds = 10;
constexpr int kWarmPictures = 25;
constexpr double kSettleSeconds = benchrounds::kSettleSeconds;
constexpr int kIdleDevices = 16;

using Clock = std::chrono::steady_clock;

using benchrounds::Median;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// One measured window of one side; `why` is empty when the round may count.
struct Run {
  double cpu = -1;  // seconds
  double wall = 0;
  long pictures = 0;
  long fewest = 0, most = 0;  // pictures in its emptiest and fullest second
  std::string why = "did not start";
};

// Measures the window of one client: its pictures so far from count().
benchrounds::Deliveries Window(bool starved, const std::function<long()>& count,
                               const std::function<void()>& starve, const std::function<void()>& feed) {
  return benchrounds::MeasureWindow(static_cast<int>(kWindowSeconds), kFps, [&] { return std::vector<long>{count()}; },
                                    starved, starve, feed);
}

void Judge(Run& run, const benchrounds::Deliveries& d) {
  run.wall = d.wall;
  run.pictures = d.totals[0];
  run.fewest = d.fewest;
  run.most = d.most;
  run.why = d.Problem(kFps);
}

// ---------------------------------------------------------------- our side

Run OurRun(int port, int areaW, int areaH) {
  benchrounds::MotionSink sink(areaW, areaH);
  // The engine keeps a 2-pixel border around the drawing area.
  const HWND hwnd = platform::CreateWindowHandle("bench", platform::Rect{0, 0, areaW + 4, areaH + 4});
  platform::AttachFrameSink(hwnd, &sink);
  Run run;
  {
    CameraDeviceImpl_Windows device;
    device.SetVideoWindow(static_cast<long>(hwnd));
    device.StartConnect("127.0.0.1", port, "user", "secret");
    device.SetStreamUrl("test");
    if (vyrtest::WaitUntil([&] { return sink.Take().pictures >= kWarmPictures; }, 30000)) {
      std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
      const auto before = sink.Take();
      const double cpu0 = procusage::CpuSeconds(RUSAGE_SELF);
      const benchrounds::Deliveries d = Window(
          benchrounds::Starved("ours"), [&] { return sink.Take().pictures; }, [&] { device.Pause(); },
          [&] { device.Play(); });
      run.cpu = (procusage::CpuSeconds(RUSAGE_SELF) - cpu0) * kWindowSeconds / d.wall;
      Judge(run, d);
      if (run.why.empty()) run.why = benchrounds::OursProblem(before, sink.Take(), areaW, areaH);
    }
    device.StopConnect();
  }
  platform::DestroyWindowHandle(hwnd);
  return run;
}

// ---------------------------------------------------------------- ffmpeg's side

// CPU seconds of each thread of this process, by thread id, with its name.
std::map<std::string, std::pair<std::string, double>> ThreadCpu() {
  std::map<std::string, std::pair<std::string, double>> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 0; i < 13 && rest >> field; ++i) {
      if (i >= 11) ticks += atof(field.c_str());  // utime, stime
    }
    out[entry.path().filename()] = {text.substr(open + 1, close - open - 1),
                                    ticks / static_cast<double>(sysconf(_SC_CLK_TCK))};
  }
  return out;
}

// The two ways ffmpeg is run: one thread, or its default threading.
enum Peer { kOneThread, kDefaultThreads, kPeers };
const char* const kPeerNames[kPeers] = {"ffmpeg -threads 1", "ffmpeg default threads"};

std::vector<std::string> FfmpegArgs(const std::string& url, const std::vector<std::string>& work,
                                    const std::string& progress, Peer peer) {
  std::vector<std::string> args = {"/usr/bin/ffmpeg", "-nostdin",    "-loglevel", "quiet",
                                   "-progress",       progress,      "-stats_period",
                                   benchrounds::kProgressPeriod};
  if (peer == kOneThread) args.insert(args.end(), {"-threads", "1", "-filter_threads", "1"});
  args.insert(args.end(), {"-rtsp_transport", "tcp", "-i", url});
  args.insert(args.end(), work.begin(), work.end());
  if (peer == kOneThread) args.insert(args.end(), {"-threads", "1"});
  args.insert(args.end(), {"-f", "null", "-"});
  return args;
}

Run FfmpegRun(const std::string& url, const std::vector<std::string>& work, const std::string& dir, Peer peer) {
  const std::string progress = dir + "/progress.txt";
  Run run;
  const pid_t pid = procusage::SpawnQuiet(FfmpegArgs(url, work, progress, peer));
  if (pid <= 0) return run;
  std::vector<benchrounds::ProgressFile> files = {benchrounds::ProgressFile(progress)};
  if (vyrtest::WaitUntil([&] { return benchrounds::FewestFrames(files) >= kWarmPictures; }, 30000)) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    benchrounds::WaitForSteadyRate(files, kFps);
    const double cpu0 = procusage::ProcessCpuSeconds(pid);
    const benchrounds::Deliveries d = Window(
        benchrounds::Starved("ffmpeg"), [&] { return files[0].Frames(); }, [&] { procusage::Signal(pid, SIGSTOP); },
        [&] { procusage::Signal(pid, SIGCONT); });
    const double cpu1 = procusage::ProcessCpuSeconds(pid);
    // CPU per kWindowSeconds, as ours is counted.
    if (cpu0 >= 0 && cpu1 >= 0 && d.wall > 0) run.cpu = (cpu1 - cpu0) * kWindowSeconds / d.wall;
    Judge(run, d);
    if (run.why.empty() && waitpid(pid, nullptr, WNOHANG) != 0) run.why = "ffmpeg ended";
  }
  procusage::KillAndReap(pid);
  unlink(progress.c_str());
  return run;
}

// ---------------------------------------------------------------- the comparisons

bool Compare(const char* what, int streamW, int streamH, int areaW, int areaH,
             const std::vector<std::string>& work, const std::string& dir, const char* pattern = "smpte") {
  GstServer server({"--lifetime", "900", "--width", std::to_string(streamW), "--height",
                    std::to_string(streamH), "--fps", std::to_string(kFps), "--moving", "8", "--pattern",
                    pattern});
  if (server.port() == 0) {
    printf("%s: the GStreamer RTSP server did not start\n", what);
    return false;
  }
  benchrounds::KeepServersOffBenchCpus();
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/test";
  printf("%s\n", what);
  for (int k = 0; k < kPeers; ++k) {
    printf("  %s: %s\n", kPeerNames[k],
           benchrounds::CommandLine(FfmpegArgs(url, work, dir + "/progress.txt", static_cast<Peer>(k))).c_str());
  }
  std::vector<double> ours, peer[kPeers], ratios[kPeers];
  int rejected = 0;
  for (int i = 0; i < kRuns; ++i) {
    // Ours, then each peer, the order rotating from round to round.
    Run runs[1 + kPeers];
    for (int j = 0; j < 1 + kPeers; ++j) {
      const int side = (i + j) % (1 + kPeers);
      runs[side] = side == 0 ? OurRun(server.port(), areaW, areaH)
                             : FfmpegRun(url, work, dir, static_cast<Peer>(side - 1));
      printf("  round %d: %-22s %.3f CPU s, %ld pictures in %.2f s, %ld-%ld a second%s%s\n", i + 1,
             side == 0 ? "ours" : kPeerNames[side - 1], runs[side].cpu, runs[side].pictures, runs[side].wall,
             runs[side].fewest, runs[side].most, runs[side].why.empty() ? "" : ": REJECTED, ",
             runs[side].why.c_str());
    }
    bool valid = true;
    for (const Run& r : runs) valid = valid && r.why.empty() && r.cpu > 0;
    if (!valid) {
      ++rejected;
      continue;
    }
    ours.push_back(runs[0].cpu);
    for (int k = 0; k < kPeers; ++k) {
      peer[k].push_back(runs[1 + k].cpu);
      ratios[k].push_back(runs[0].cpu / runs[1 + k].cpu);
    }
  }
  if (ours.empty()) {
    printf("%s: FAILED, every round rejected\n", what);
    return false;
  }
  printf("%s, over %.0f s (medians of %zu rounds%s):\n", what, kWindowSeconds, ours.size(),
         rejected ? ", FAILED: rounds were rejected" : "");
  printf("  ours                    %.3f CPU s\n", Median(ours));
  for (int k = 0; k < kPeers; ++k) {
    printf("  %-23s %.3f CPU s, ours/ffmpeg %.2f (median of per-round ratios)\n", kPeerNames[k],
           Median(peer[k]), Median(ratios[k]));
  }
  return rejected == 0;
}

// 16 devices connected to the server, their streams paused: what this
// process spends while nothing arrives.
bool Idle(const std::string& /*dir*/) {
  // Seekable media: a paused client of live media with a published clock still
  // gets its packets, and these devices must receive nothing.
  GstServer server({"--lifetime", "900", "--width", "320", "--height", "240", "--fps", std::to_string(kFps),
                    "--seekable"});
  if (server.port() == 0) {
    printf("idle: the GStreamer RTSP server did not start\n");
    return false;
  }
  std::vector<std::unique_ptr<avtest::SinkWindow>> windows;
  std::vector<std::unique_ptr<CameraDeviceImpl_Windows>> devices;
  auto connect = [&] {
    windows.push_back(std::make_unique<avtest::SinkWindow>());
    devices.push_back(std::make_unique<CameraDeviceImpl_Windows>());
    devices.back()->SetVideoWindow(static_cast<long>(windows.back()->hwnd));
    devices.back()->StartConnect("127.0.0.1", server.port(), "user", "secret");
    devices.back()->SetStreamUrl("test");
  };
  auto allShowing = [&] {
    for (auto& w : windows) {
      if (w->sink.Count() < 5) return false;
    }
    return true;
  };
  // One client first: the server's shared media is then up for the others.
  connect();
  bool ok = vyrtest::WaitUntil(allShowing, 30000);
  for (int i = 1; ok && i < kIdleDevices; ++i) connect();
  ok = ok && vyrtest::WaitUntil(allShowing, 30000);
  for (auto& d : devices) ok = ok && d->Pause() == 0;
  // Pictures already on their way drain first.
  auto total = [&] {
    long n = 0;
    for (auto& w : windows) n += w->sink.Count();
    return n;
  };
  long last = total();
  Clock::time_point quietSince = Clock::now();
  ok = ok && vyrtest::WaitUntil(
                 [&] {
                   const long n = total();
                   if (n != last) last = n, quietSince = Clock::now();
                   return Seconds(quietSince) >= 1.0;
                 },
                 30000);
  std::vector<double> percents;
  for (int i = 0; ok && i < kRuns; ++i) {
    const long shown0 = total();
    const auto threads0 = ThreadCpu();
    const double cpu0 = procusage::CpuSeconds(RUSAGE_SELF);
    const Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWindowSeconds));
    const double cpu = procusage::CpuSeconds(RUSAGE_SELF) - cpu0;
    const double wall = Seconds(t0);
    // Where it went: the threads that spent anything, busiest first.
    std::vector<std::pair<double, std::string>> spent;
    for (const auto& [tid, now] : ThreadCpu()) {
      auto before = threads0.find(tid);
      const double d = now.second - (before != threads0.end() ? before->second.second : 0);
      if (d > 0) spent.push_back({d, now.first + " " + tid});
    }
    std::sort(spent.rbegin(), spent.rend());
    for (size_t k = 0; k < spent.size() && k < 5; ++k)
      printf("    %s: %.3f s\n", spent[k].second.c_str(), spent[k].first);
    int connected = 0;
    for (auto& d : devices) {
      const CameraDeviceStatus st = d->GetDeviceStatus();
      connected += st == deviceStatus_ChannelConnected || st == deviceStatus_Connected ? 1 : 0;
    }
    printf("  run %d: %.3f CPU s in %.2f s, %d of %d devices connected, %ld pictures\n", i + 1, cpu, wall,
           connected, kIdleDevices, total() - shown0);
    if (connected != kIdleDevices || total() != shown0) {
      ok = false;
      for (auto& d : devices) printf("    device status %d\n", d->GetDeviceStatus());
    }
    percents.push_back(100.0 * cpu / wall);
  }
  for (auto& d : devices) d->StopConnect();
  if (!ok) {
    printf("idle: FAILED (a device did not connect, show pictures, pause, or stay connected)\n");
    return false;
  }
  printf("idle: %d connected devices with paused streams: %.3f %% of one core (median of %d)\n", kIdleDevices,
         Median(percents), kRuns);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!media_fixtures::HaveFfmpeg()) {
    printf("view1080_bench: ffmpeg is not installed\n");
    return 1;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  benchrounds::PrintRules(kFps);
  // One case alone: 1080p, window, pane, pane-busy or idle.
  const std::string only = argc > 1 ? argv[1] : "";
  if (!only.empty() && only != "1080p" && only != "window" && only != "pane" && only != "pane-busy" &&
      only != "idle") {
    printf("no case named %s (1080p, window, pane, pane-busy, idle)\n", only.c_str());
    return 1;
  }
  const std::string dir = media_fixtures::MakeTempDir("view1080");
  bool ok = true;
  if (only.empty() || only == "1080p") {
    ok = Compare("1080p25 into 1920x1080 (ffmpeg: -pix_fmt bgra)", 1920, 1080, 1920, 1080,
                 {"-pix_fmt", "bgra"}, dir) &&
         ok;
  }
  if (only.empty() || only == "window") {
    ok =
        Compare("1080p25 into a 1920x1080 window (ffmpeg: -vf scale=1916:1076:flags=bilinear -pix_fmt bgra)",
                1920, 1080, 1916, 1076, {"-vf", "scale=1916:1076:flags=bilinear", "-pix_fmt", "bgra"}, dir) &&
        ok;
  }
  if (only.empty() || only == "pane") {
    ok = Compare("720p25 into a 480x270 pane (ffmpeg: -vf scale=480:270:flags=bilinear -pix_fmt bgra)", 1280,
                 720, 480, 270, {"-vf", "scale=480:270:flags=bilinear", "-pix_fmt", "bgra"}, dir) &&
         ok;
  }
  if (only.empty() || only == "pane-busy") {
    ok = Compare(
             "720p25 pinwheel into a 480x270 pane (ffmpeg: -vf scale=480:270:flags=bilinear -pix_fmt bgra)",
             1280, 720, 480, 270, {"-vf", "scale=480:270:flags=bilinear", "-pix_fmt", "bgra"}, dir,
             "pinwheel") &&
         ok;
  }
  if (only.empty() || only == "idle") ok = Idle(dir) && ok;
  media_fixtures::RemoveTree(dir);
  return ok ? 0 : 1;
}
