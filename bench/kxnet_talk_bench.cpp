// Talk broadcast pacing: 100 ms PCM blocks from SDL's disk driver (real-time
// pace) to a loopback sink. Reports the inter-arrival mean and standard
// deviation against the nominal 100 ms, and how late each block arrives
// against a 100 ms schedule from the first one (p50/p99), in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/talk_sink.h"
#include "audiobroadcast.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_TalkBlockPacing(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / ("kxtalkbench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<char> pcm(8000 * 2 * 4, 0x22);
  FILE* f = fopen((dir / "in.raw").c_str(), "wb");
  fwrite(pcm.data(), 1, pcm.size(), f);
  fclose(f);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir / "in.raw").c_str(), 1);
  unsetenv("SDL_DISKAUDIODELAY");  // the driver's real-time pace
  std::vector<double> gaps, late;
  for (auto _ : state) {
    talktest::Sink sink("127.0.0.2", 0);
    kxnet::CAudioBroadCast talk;
    if (!talk.AddAudioBroadCastMember("127.0.0.2", "", sink.Port(), true, 7)) {
      state.SkipWithError("no talk member");
      break;
    }
    std::vector<Clock::time_point> at;
    for (size_t blocks = 1; blocks <= 30; ++blocks) {
      if (!sink.WaitBytes(blocks * 1600)) break;
      at.push_back(Clock::now());
    }
    talk.Shutdown();
    for (size_t i = 1; i < at.size(); ++i) {
      gaps.push_back(std::chrono::duration<double, std::milli>(at[i] - at[i - 1]).count());
      late.push_back(std::chrono::duration<double, std::milli>(at[i] - at[0]).count() - 100.0 * i);
    }
  }
  std::filesystem::remove_all(dir);
  if (gaps.empty()) return;
  double mean = 0, var = 0;
  for (double g : gaps) mean += g;
  mean /= gaps.size();
  for (double g : gaps) var += (g - mean) * (g - mean);
  std::sort(late.begin(), late.end());
  state.counters["gap_mean_ms"] = mean;
  state.counters["gap_stddev_ms"] = std::sqrt(var / gaps.size());
  state.counters["late_p50_ms"] = late[late.size() / 2];
  state.counters["late_p99_ms"] = late[std::min(late.size() - 1, late.size() * 99 / 100)];
}
BENCHMARK(BM_TalkBlockPacing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
