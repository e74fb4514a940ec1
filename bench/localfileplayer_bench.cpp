// Local file player: a 10 s 720p25 H.264 recording played at speed 1 into a
// 480x270 window (CPU, pictures drawn, decode-to-present time), compared with
// ffmpeg decoding the same file in real time (-re) into nothing; and the same
// file at speed 8, where only every fourth picture is drawn.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

double g_playerCpuPercent = 0;

void Play(benchmark::State& state, double speed) {
  if (!File().ok) {
    state.SkipWithError("ffmpeg could not make the recording");
    return;
  }
  for (auto _ : state) {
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
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    player.Close();
    platform::DestroyWindowHandle(hwnd);
    if (!finished) state.SkipWithError("the player did not reach the end");
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["pictures_drawn"] = sink.presents.load();
    state.counters["decode_render_avg_ms"] = player.calls ? static_cast<double>(player.totalUs) / 1000.0 / player.calls : 0.0;
    state.counters["decode_render_max_ms"] = static_cast<double>(player.maxUs) / 1000.0;
    state.counters["wall_s"] = wall;
    if (speed == 1.0) g_playerCpuPercent = 100.0 * cpu / wall;
  }
}

void BM_Play720pSpeed1Into480x270(benchmark::State& state) { Play(state, 1.0); }
BENCHMARK(BM_Play720pSpeed1Into480x270)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Play720pSpeed8Into480x270(benchmark::State& state) { Play(state, 8.0); }
BENCHMARK(BM_Play720pSpeed8Into480x270)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ffmpeg reading the same file at its native rate and decoding it into nothing.
void BM_FfmpegRealTimeDecode720p(benchmark::State& state) {
  if (!File().ok) {
    state.SkipWithError("ffmpeg could not make the recording");
    return;
  }
  for (auto _ : state) {
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto t0 = std::chrono::steady_clock::now();
    int rc = media_fixtures::Run({"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", File().path, "-f", "null", "-"});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    if (rc != 0) state.SkipWithError("ffmpeg failed");
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["wall_s"] = wall;
    if (g_playerCpuPercent > 0) state.counters["ratio_player_to_ffmpeg"] = g_playerCpuPercent / (100.0 * cpu / wall);
  }
}
BENCHMARK(BM_FfmpegRealTimeDecode720p)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
