// Posts per second from 4 producer threads into one consumer thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "thread.h"

namespace {

// Measures posting throughput by starting a new consumer in each iteration, letting every producer
// post 50,000 messages to it, and counting deliveries in a Sink. Thread start-up and the final
// delivery are inside the timed part.
struct Sink : MessageHandler {
  std::atomic<int64_t> count{0};
  void OnMessage(Message*) override { count.fetch_add(1, std::memory_order_relaxed); }
};

void BM_PostFourProducersOneConsumer(benchmark::State& state) {
  const int kPerProducer = 50000;
  for (auto _ : state) {
    Thread consumer;
    Sink sink;
    consumer.Start();
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
      producers.emplace_back([&] {
        for (int i = 0; i < kPerProducer; ++i) consumer.Post(&sink, 1);
      });
    // Producers must finish before Stop, so that every Post counts towards the expected 4 * 50,000
    // = 200,000.
    for (auto& t : producers) t.join();
    consumer.Stop();  // delivers everything that was posted
    if (sink.count != 4 * kPerProducer) state.SkipWithError("messages lost");
  }
  state.SetItemsProcessed(state.iterations() * 4 * kPerProducer);
}
BENCHMARK(BM_PostFourProducersOneConsumer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
