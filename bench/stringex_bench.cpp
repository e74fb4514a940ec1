// CStringEx against std::string: appending 1-byte pieces up to 64 KiB and
// formatting one 100-byte line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "stringex.h"

namespace {

constexpr int kBytes = 65536;

void BM_CStringEx_AppendByte(benchmark::State& state) {
  for (auto _ : state) {
    CStringEx s;
    for (int i = 0; i < kBytes; ++i) s += 'x';
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kBytes);  // items/s: appends per second
}
BENCHMARK(BM_CStringEx_AppendByte)->Unit(benchmark::kMillisecond);

void BM_StdString_AppendByte(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kBytes; ++i) s += 'x';
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_StdString_AppendByte)->Unit(benchmark::kMillisecond);

// About 100 bytes, shaped like a trace or protocol line.
#define LINE_FMT "cam=%s,ch=%d,stream=%d,ip=%s,port=%d,tick=%lld,state=%s,bytes=%d,fps=%.2f,ok"
#define LINE_ARGS "front-door", 3, 1, "192.168.100.200", 554, 123456789012LL, "playing", 1048576, 25.0

void BM_CStringEx_Format100(benchmark::State& state) {
  CStringEx s;
  for (auto _ : state) {
    s.Format(LINE_FMT, LINE_ARGS);
    benchmark::DoNotOptimize(s.c_str());
  }
  state.counters["bytes"] = s.GetLength();
}
BENCHMARK(BM_CStringEx_Format100);

void BM_StdString_Format100(benchmark::State& state) {
  std::string s;
  char buf[256];
  for (auto _ : state) {
    int n = snprintf(buf, sizeof buf, LINE_FMT, LINE_ARGS);
    s.assign(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["bytes"] = static_cast<double>(s.size());
}
BENCHMARK(BM_StdString_Format100);

}  // namespace

BENCHMARK_MAIN();
