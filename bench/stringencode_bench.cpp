// URL encoding throughput on 1 MiB of mixed text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "stringencode.h"

namespace {

void BM_UrlEncodeText1MiB(benchmark::State& state) {
  const char kSample[] = "rtsp://admin:pass@192.168.1.7/stream?a=1&b=two words+x/\xE4\xB8\xAD";
  std::string source;
  while (source.size() < (1u << 20)) source += kSample;
  source.resize(1u << 20);
  std::vector<char> out(UrlEncodeText(nullptr, 0, source.data(), source.size()));
  for (auto _ : state)
    benchmark::DoNotOptimize(UrlEncodeText(out.data(), out.size(), source.data(), source.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_UrlEncodeText1MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
