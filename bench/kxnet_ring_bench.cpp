// kx_net's ring buffer moving 1,600-byte records (write then read), against
// the same work with std::deque<std::vector<char>>, for the ratio.
#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "osringbuffer.h"

namespace {

// Both benchmarks write a burst of 16 records and then read all 16 back, copying through the same
// two fixed buffers, so that only the queue between them differs.
constexpr uint32_t kBlock = 1600;
constexpr int kBurst = 16;  // records in the ring before they are read back

void BM_KxRingRecords1600(benchmark::State& state) {
  kxnet::COsRingBuffer ring;
  // A burst is 16 x 1,600 = 25,600 payload bytes, well within 65,536, and the ring is emptied
  // again before the next burst.
  ring.Create(64 * 1024);
  std::vector<char> in(kBlock, 'r');
  std::vector<char> out(kBlock);
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) ring.WriteRecord(in.data(), kBlock, nullptr);
    for (int i = 0; i < kBurst; ++i) {
      uint32_t len = 0;
      ring.ReadRecord(out.data(), kBlock, &len);
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Refused calls are found from the ring's own counters after the loop, which keeps checks out of
  // the timed part.
  if (ring.GetStat(kxnet::kRingReadErrors) + ring.GetStat(kxnet::kRingWriteErrors) != 0)
    state.SkipWithError("ring refused a record");
  state.SetBytesProcessed(state.iterations() * kBurst * kBlock);
}
BENCHMARK(BM_KxRingRecords1600);

void BM_DequeOfVectors1600(benchmark::State& state) {
  std::deque<std::vector<char>> queue;
  std::vector<char> in(kBlock, 'r');
  std::vector<char> out(kBlock);
  for (auto _ : state) {
    // Builds a new vector for each record, so its allocation is part of the reference cost.
    for (int i = 0; i < kBurst; ++i) queue.emplace_back(in.begin(), in.end());
    for (int i = 0; i < kBurst; ++i) {
      std::vector<char>& front = queue.front();
      std::copy(front.begin(), front.end(), out.begin());
      queue.pop_front();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kBurst * kBlock);
}
BENCHMARK(BM_DequeOfVectors1600);

}  // namespace

BENCHMARK_MAIN();
