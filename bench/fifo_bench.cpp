// One producer and one consumer thread moving bytes through a FifoBuffer.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "fifobuffer.h"

namespace {

// Each iteration builds a new buffer, lets a second thread push 256 MiB through it in 16 KiB
// chunks while this thread drains it, and then checks that the byte counts agree. Either side
// yields and retries on any result that is neither success nor, for the reader, the end.
void BM_FifoProducerConsumer(benchmark::State& state) {
  const size_t kTotal = 256u << 20;
  const size_t capacity = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    FifoBuffer fifo(capacity, nullptr);
    std::thread producer([&] {
      std::vector<char> chunk(16 << 10, 'x');
      size_t done = 0;
      while (done < kTotal) {
        size_t n = 0;
        if (fifo.Write(chunk.data(), std::min(chunk.size(), kTotal - done), &n, nullptr) == RESULT_SUCCESS) {
          done += n;
        } else {
          std::this_thread::yield();
        }
      }
      // The reading loop breaks only on RESULT_END, so without the close it would go on yielding
      // and never reach the join.
      fifo.Close();
    });
    std::vector<char> buf(16 << 10);
    size_t got = 0;
    for (;;) {
      size_t n = 0;
      StreamResult r = fifo.Read(buf.data(), buf.size(), &n, nullptr);
      if (r == RESULT_END) break;
      if (r == RESULT_SUCCESS) {
        got += n;
      } else {
        std::this_thread::yield();
      }
    }
    producer.join();
    if (got != kTotal) state.SkipWithError("bytes lost");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_FifoProducerConsumer)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
