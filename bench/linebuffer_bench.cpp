// CLineBuffer as a socket receive buffer: 1,500-byte blocks written and eaten.
// Reference: the same traffic through a std::deque<char>.
#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "linebuffer.h"

namespace {

constexpr int kBlock = 1500;

// Steady state: each block is written and eaten at once.
void BM_LineBuffer_WriteEat(benchmark::State& state) {
  std::vector<char> block(kBlock, 'x');
  CLineBuffer buf;
  for (auto _ : state) {
    buf.Write(block.data(), kBlock);
    buf.Eat(kBlock);
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_LineBuffer_WriteEat);

// A parser that lags: 8 blocks queue up, then are eaten in small pieces.
void BM_LineBuffer_BurstSmallEats(benchmark::State& state) {
  std::vector<char> block(kBlock, 'x');
  CLineBuffer buf;
  for (auto _ : state) {
    for (int i = 0; i < 8; i++) buf.Write(block.data(), kBlock);
    while (buf.GetActualDataLength() > 0) {
      int n = buf.GetActualDataLength() < 100 ? buf.GetActualDataLength() : 100;
      benchmark::DoNotOptimize(buf.GetDataPointer());
      buf.Eat(n);
    }
  }
  state.SetBytesProcessed(state.iterations() * 8 * kBlock);
}
BENCHMARK(BM_LineBuffer_BurstSmallEats);

// Eats leave part of every block behind, so the head keeps moving and writes
// compact the unread bytes now and then.
void BM_LineBuffer_PartialEats(benchmark::State& state) {
  std::vector<char> block(kBlock, 'x');
  CLineBuffer buf;
  for (auto _ : state) {
    buf.Write(block.data(), kBlock);
    buf.Eat(buf.GetActualDataLength() > 700 ? buf.GetActualDataLength() - 700 : 0);
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_LineBuffer_PartialEats);

void BM_Deque_WriteEat(benchmark::State& state) {
  std::vector<char> block(kBlock, 'x');
  std::deque<char> q;
  for (auto _ : state) {
    q.insert(q.end(), block.begin(), block.end());
    q.erase(q.begin(), q.begin() + kBlock);
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Deque_WriteEat);

void BM_Deque_BurstSmallEats(benchmark::State& state) {
  std::vector<char> block(kBlock, 'x');
  std::deque<char> q;
  for (auto _ : state) {
    for (int i = 0; i < 8; i++) q.insert(q.end(), block.begin(), block.end());
    while (!q.empty()) {
      size_t n = q.size() < 100 ? q.size() : 100;
      benchmark::DoNotOptimize(&q.front());
      q.erase(q.begin(), q.begin() + static_cast<long>(n));
    }
  }
  state.SetBytesProcessed(state.iterations() * 8 * kBlock);
}
BENCHMARK(BM_Deque_BurstSmallEats);

}  // namespace

BENCHMARK_MAIN();
