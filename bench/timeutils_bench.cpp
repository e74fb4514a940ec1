// Cost of the runtime's millisecond clock.
#include <benchmark/benchmark.h>

#include "timeutils.h"

namespace {

void BM_TimeNowMs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TimeNowMs());
}
BENCHMARK(BM_TimeNowMs);
BENCHMARK(BM_TimeNowMs)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
