// MP4 writer in repairable mode: 1,000 H.264 frames of about 20 KB and two
// 160-byte mu-law packets a frame, against plain fwrite of the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mp4write.h"

namespace {

constexpr int kFrames = 1000;
constexpr int kFrameSize = 20 * 1024;

struct Input {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> packet = std::vector<uint8_t>(160, 0xFF);
  size_t bytes = 0;
  Input() {
    std::mt19937 rng(7);
    for (int i = 0; i < kFrames; ++i) {
      std::vector<uint8_t> f(kFrameSize + (rng() % 2048));
      for (auto& b : f) b = static_cast<uint8_t>(rng());
      f[0] = 0, f[1] = 0, f[2] = 0, f[3] = 1;
      f[4] = i % 25 == 0 ? 0x65 : 0x41;
      bytes += f.size() + 2 * packet.size();
      frames.push_back(std::move(f));
    }
  }
};

const Input& Data() {
  static const Input in;
  return in;
}

std::string TempPath(const char* name) {
  const char* base = getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/" + name + std::to_string(getpid()) + ".mp4";
}

void PlainPass(const Input& in, const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  for (int i = 0; i < kFrames; ++i) {
    fwrite(in.frames[i].data(), 1, in.frames[i].size(), f);
    for (int k = 0; k < 2; ++k) fwrite(in.packet.data(), 1, in.packet.size(), f);
  }
  fclose(f);
}

void BM_Mp4Write(benchmark::State& state) {
  const Input& in = Data();
  std::string path = TempPath("vyr-mp4write-bench-");
  std::string plainPath = TempPath("vyr-mp4write-plain-");
  double writerSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    // The same bytes with plain fwrite, timed apart, for the ratio.
    state.PauseTiming();
    auto p0 = std::chrono::steady_clock::now();
    PlainPass(in, plainPath);
    plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count();
    state.ResumeTiming();
    auto w0 = std::chrono::steady_clock::now();
    MP4::CMP4Write w;
    w.Open(path.c_str(), 1);
    w.AddVideoTrack(96, 1280, 720, "Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==");
    w.AddAudioTrack(0);
    for (int i = 0; i < kFrames; ++i) {
      auto& f = const_cast<std::vector<uint8_t>&>(in.frames[i]);
      w.WriteFrame(1, f.data(), static_cast<int>(f.size()), static_cast<unsigned>(i * 3600));
      for (int k = 0; k < 2; ++k) {
        auto& p = const_cast<std::vector<uint8_t>&>(in.packet);
        w.WriteFrame(0, p.data(), static_cast<int>(p.size()), static_cast<unsigned>((i * 2 + k) * 160));
      }
    }
    w.Close();
    writerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  }
  unlink(path.c_str());
  unlink(plainPath.c_str());
  state.counters["time_vs_fwrite"] = plainSeconds > 0 ? writerSeconds / plainSeconds : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.bytes));
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(kFrames) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mp4Write)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same bytes with one fwrite each, no boxes or tables.
void BM_PlainFwrite(benchmark::State& state) {
  const Input& in = Data();
  std::string path = TempPath("vyr-fwrite-bench-");
  for (auto _ : state) PlainPass(in, path);
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.bytes));
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(kFrames) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
