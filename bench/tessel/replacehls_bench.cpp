// Recolouring a full-screen skin image to the base hue: the library's walk
// with its one-entry cache against the same walk converting every pixel
// (the reference, for the ratio), on a skin-like image (long runs of one
// colour, key areas) and on noise (no runs: the cache's worst case).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <random>
#include <vector>

#include "tessel/color.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr DWORD kKey = 0x00FF00FF;

std::vector<DWORD> SkinLike() {
  std::vector<DWORD> px(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      DWORD v;
      if (x < 8 || x >= kW - 8) {
        v = kKey;  // rounded corners and borders in the key colour
      } else {
        const int band = y / 24;  // bars of one shade, a few shades a bar
        const int g = 90 + (band * 7 + (x / 240) * 3) % 120;
        v = (0x20u << 16) | (static_cast<DWORD>(g) << 8) | 0xC0u;
      }
      px[static_cast<size_t>(y) * kW + x] = v;
    }
  }
  return px;
}

std::vector<DWORD> Noise() {
  std::vector<DWORD> px(static_cast<size_t>(kW) * kH);
  std::mt19937 rng(7);
  for (DWORD& v : px) v = rng() & 0x00FFFFFFu;
  return px;
}

// The walk without the cache: every pixel converted.
void ReplaceHueUncached(std::vector<DWORD>& px, BYTE hue) {
  for (DWORD& v : px) {
    if (v == kKey) continue;
    tagHLS hls = CColor::Rgb2Hls(&v);
    hls.hue = hue;
    const COLORREF c = CColor::Hls2Rgb(hls);
    v = (v & 0xFF000000u) | (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) |
        GetBValue(c);
  }
}

template <bool kCached>
void Run(benchmark::State& state, const std::vector<DWORD>& source) {
  std::vector<DWORD> px;
  for (auto _ : state) {
    state.PauseTiming();
    px = source;
    state.ResumeTiming();
    if (kCached) {
      CColor::ReplaceHls(reinterpret_cast<BYTE*>(px.data()), kW, kH, 0, 0, kW, kH, 160, 0, kKey, 1);
    } else {
      ReplaceHueUncached(px, 160);
    }
    benchmark::DoNotOptimize(px.data());
  }
}

void BM_ReplaceHls_Skin(benchmark::State& s) { static const auto img = SkinLike(); Run<true>(s, img); }
void BM_Reference_NoCache_Skin(benchmark::State& s) { static const auto img = SkinLike(); Run<false>(s, img); }
void BM_ReplaceHls_Noise(benchmark::State& s) { static const auto img = Noise(); Run<true>(s, img); }
void BM_Reference_NoCache_Noise(benchmark::State& s) { static const auto img = Noise(); Run<false>(s, img); }

BENCHMARK(BM_ReplaceHls_Skin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_NoCache_Skin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceHls_Noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_NoCache_Noise)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per image for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) ms_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void PrintRatios() const {
    for (const char* kind : {"Skin", "Noise"}) {
      const std::string cached = std::string("BM_ReplaceHls_") + kind;
      const std::string plain = std::string("BM_Reference_NoCache_") + kind;
      if (!ms_.count(cached) || !ms_.count(plain) || ms_.at(cached) <= 0) continue;
      printf("%s: ReplaceHls %.2f ms per 1920x1080 image, without the cache %.2f ms, ratio %.2fx\n", kind,
             ms_.at(cached), ms_.at(plain), ms_.at(plain) / ms_.at(cached));
    }
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
