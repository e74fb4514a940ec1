// Local file player: a 10 s 720p25 H.264 recording played at speed 1 into a
// 480x270 window (CPU, pictures drawn, decode-to-present time), compared with
// ffmpeg decoding the same file in real time (-re) into nothing, three runs
// each, alternating; ffmpeg's start-up (measured on one picture of the same
// file) is taken off its figure. And the same file at speed 8, where only
// every fourth picture is drawn.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "localfileplayerimpl_windows.h"
#include "platform/winmsg.h"
#include "support/media_fixtures.h"
#include "support/mp4box_recording.h"
#include "support/proc_usage.h"

namespace {

using procusage::CpuSeconds;

class CountingSink : public platform::IFrameSink {
 public:
  bool Present(const platform::FrameBGRA&) override {
    ++presents;
    return true;
  }
  std::atomic<int> presents{0};
};

class DoneEvent : public LocalFilePlayerCB {
 public:
  void OnLocalFilePlayerEvent(LocalFilePlayer*, CStringEx text) override {
    if (std::string(text.c_str()).rfind("event=EVT_PlayDone", 0) != 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
    cv_.notify_all();
  }
  bool Wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return done_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

// Times each decode and draw of the player thread.
class TimedPlayer : public LocalFilePlayerImpl_Windows {
 public:
  ~TimedPlayer() override { Close(); }
  std::atomic<int64_t> totalUs{0};
  std::atomic<int64_t> maxUs{0};
  std::atomic<int> calls{0};

 protected:
  int DecodeRender(unsigned char* data, int length, unsigned long codec, long width, long height) override {
    auto start = std::chrono::steady_clock::now();
    int r = LocalFilePlayerImpl_Windows::DecodeRender(data, length, codec, width, height);
    int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    totalUs += us;
    if (us > maxUs) maxUs = us;
    ++calls;
    return r;
  }
};

struct Fixture {
  Fixture() {
    dir = media_fixtures::MakeTempDir("player-bench");
    path = dir + "/720p.mp4";
    mp4box::RecordingSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.frames = 250;
    spec.ulaw = false;
    ok = mp4box::MakeRecording(dir, path, spec);
  }
  ~Fixture() { media_fixtures::RemoveTree(dir); }
  std::string dir, path;
  bool ok = false;
};

Fixture& File() {
  static Fixture fixture;
  return fixture;
}

constexpr int kRounds = 3;

struct Figures {
  double cpu = -1;  // seconds
  double wall = 0;
};

// One play of the file at `speed`; the counters of the benchmark when given.
Figures PlayOnce(double speed, benchmark::State* state) {
  Figures f;
  CountingSink sink;
  HWND hwnd = platform::CreateWindowHandle("bench", platform::Rect{0, 0, 484, 274});
  platform::AttachFrameSink(hwnd, &sink);
  DoneEvent done;
  TimedPlayer player;
  player.SetLocalFilePlayerCB(&done);
  player.SetVideoWindow(hwnd);
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  player.Open(File().path.c_str(), 0, 0);
  player.SetSpeed(speed);
  player.Play();
  const bool finished = done.Wait(std::chrono::seconds(60));
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  player.Close();
  platform::DestroyWindowHandle(hwnd);
  if (finished) f.cpu = cpu;
  if (state != nullptr) {
    state->counters["pictures_drawn"] = sink.presents.load();
    state->counters["decode_render_avg_ms"] =
        player.calls ? static_cast<double>(player.totalUs) / 1000.0 / player.calls : 0.0;
    state->counters["decode_render_max_ms"] = static_cast<double>(player.maxUs) / 1000.0;
  }
  return f;
}

// ffmpeg with the given arguments before the output; its CPU and real time.
Figures FfmpegOnce(std::vector<std::string> input) {
  Figures f;
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
  argv.insert(argv.end(), input.begin(), input.end());
  argv.insert(argv.end(), {"-f", "null", "-"});
  const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = media_fixtures::Run(argv);
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (rc == 0) f.cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  return f;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// ffmpeg decoding the file at its native rate, less its start-up: the same
// program opening the file and decoding one picture (the median of three, as
// a loaded machine makes one start-up cost twice another).
Figures FfmpegRealTime() {
  Figures all = FfmpegOnce({"-re", "-i", File().path});
  std::vector<double> cpu, wall;
  for (int i = 0; i < 3; ++i) {
    Figures startup = FfmpegOnce({"-i", File().path, "-frames:v", "1"});
    if (startup.cpu < 0) return Figures{};
    cpu.push_back(startup.cpu);
    wall.push_back(startup.wall);
  }
  if (all.cpu < 0) return Figures{};
  return Figures{all.cpu - Median(cpu), all.wall - Median(wall)};
}

void BM_Play720pSpeed1Into480x270AgainstFfmpeg(benchmark::State& state) {
  if (!File().ok) {
    state.SkipWithError("ffmpeg could not make the recording");
    return;
  }
  std::vector<double> ours, peer;
  bool failed = false;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (int k = 0; k < 2; ++k) {
        const bool player = (round + k) % 2 == 0;
        const Figures f = player ? PlayOnce(1.0, &state) : FfmpegRealTime();
        failed = failed || f.cpu < 0;
        (player ? ours : peer).push_back(f.cpu);
        std::printf("  run %d, %s: CPU %.3f s over %.1f s\n", round + 1, player ? "player" : "ffmpeg -re", f.cpu,
                    f.wall);
      }
    }
  }
  const double o = Median(ours), p = Median(peer);
  std::printf("720p25, 10 s at speed 1, median of %d alternating runs: player CPU %.3f s, ffmpeg -re CPU %.3f s "
              "(start-up taken off), ours/peer %.2f\n", kRounds, o, p, p > 0 ? o / p : 0.0);
  std::fflush(stdout);
  state.counters["player_cpu_s"] = o;
  state.counters["ffmpeg_cpu_s"] = p;
  state.counters["ratio_player_to_ffmpeg"] = p > 0 ? o / p : 0;
  if (failed) state.SkipWithError("the player or ffmpeg did not reach the end");
}
BENCHMARK(BM_Play720pSpeed1Into480x270AgainstFfmpeg)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Play720pSpeed8Into480x270(benchmark::State& state) {
  if (!File().ok) {
    state.SkipWithError("ffmpeg could not make the recording");
    return;
  }
  for (auto _ : state) {
    const Figures f = PlayOnce(8.0, &state);
    if (f.cpu < 0) state.SkipWithError("the player did not reach the end");
    state.counters["cpu_percent"] = f.wall > 0 ? 100.0 * f.cpu / f.wall : 0;
    state.counters["wall_s"] = f.wall;
  }
}
BENCHMARK(BM_Play720pSpeed8Into480x270)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
