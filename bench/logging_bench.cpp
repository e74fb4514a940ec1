// Cost of a disabled log statement, and of an enabled one to a memory sink.
#include <benchmark/benchmark.h>

#include "logging.h"
#include "stream.h"

namespace {

void BM_DisabledLogStatement(benchmark::State& state) {
  LogLine::SetDebugLevel(LS_INFO);
  int value = 42;
  for (auto _ : state) {
    VYR_LOG(LS_VERBOSE) << "value " << value;
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_DisabledLogStatement);

void BM_EnabledLogStatementToNullSink(benchmark::State& state) {
  LogLine::SetDebugLevel(LS_NONE);
  LogLine::AddSink(new NullStream, LS_INFO);
  int value = 42;
  for (auto _ : state) VYR_LOG(LS_INFO) << "value " << value;
  LogLine::SetSoleSink(nullptr, LS_NONE);
  LogLine::SetDebugLevel(LS_INFO);
}
BENCHMARK(BM_EnabledLogStatementToNullSink);

}  // namespace

BENCHMARK_MAIN();
