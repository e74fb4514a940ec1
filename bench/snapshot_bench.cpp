// JPEG snapshot of a decoded picture at 1080p and 4K (conversion, encoding
// and the file write).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "videorenderbase.h"

namespace {

void BM_Snapshot(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(y.size() / 4), v(y.size() / 4);
  // A camera-like picture: smooth gradients with some texture.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) y[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>((r / 3 + c / 5 + ((r * c) & 7)) & 0xFF);
  for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(100 + (i & 31)), v[i] = static_cast<uint8_t>(150 - (i & 15));
  tagVideoDecodeOutputInfo info;
  info.pData = info.pY = y.data();
  info.pU = u.data();
  info.pV = v.data();
  info.nWidth = w;
  info.nHeight = h;
  info.nYStride = w;
  info.nUStride = info.nVStride = w / 2;
  std::string path = std::filesystem::temp_directory_path() / ("vyr-bench-snap-" + std::to_string(getpid()) + ".jpg");
  for (auto _ : state) {
    if (CVideoRenderBase::Snapshot(&info, path.c_str(), 50) != 0) {
      state.SkipWithError("snapshot failed");
      break;
    }
  }
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path, ec));
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_Snapshot)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
