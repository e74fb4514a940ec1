// Send round trip against post-and-wait, and WakeUp-to-return latency.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "physicalsocketserver.h"
#include "platform/clock.h"
#include "thread.h"

namespace {

struct Nop : MessageHandler {
  void OnMessage(Message*) override {}
};

// The caller has a Thread of its own (the usual case for devices).
void BM_SendRoundTrip(benchmark::State& state) {
  ThreadManager::Instance();
  Thread target;
  target.Start();
  Nop nop;
  for (auto _ : state) target.Send(&nop, 1);
  target.Stop();
}
BENCHMARK(BM_SendRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same from a system thread without a Thread (a temporary one per call).
void BM_SendRoundTripBareCaller(benchmark::State& state) {
  Thread target;
  target.Start();
  Nop nop;
  std::thread bare([&] {
    for (auto _ : state) target.Send(&nop, 1);
  });
  bare.join();
  target.Stop();
}
BENCHMARK(BM_SendRoundTripBareCaller)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct Signal : MessageHandler {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  void OnMessage(Message*) override {
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_one();
  }
};

void BM_PostAndWait(benchmark::State& state) {
  Thread target;
  target.Start();
  Signal s;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(s.m);
      s.done = false;
    }
    target.Post(&s, 1);
    std::unique_lock<std::mutex> lock(s.m);
    s.cv.wait(lock, [&] { return s.done; });
  }
  target.Stop();
}
BENCHMARK(BM_PostAndWait)->Unit(benchmark::kMicrosecond)->UseRealTime();

// From WakeUp on one thread to Wait returning on the other.
void BM_WakeUpLatency(benchmark::State& state) {
  PhysicalSocketServer ss;
  std::atomic<uint64_t> woke_at{0};
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread waiter([&] {
    while (!stop) {
      ss.Wait(-1, false);
      woke_at = platform::NowUs();
      ++rounds;
    }
  });
  double total_us = 0;
  int64_t n = 0;
  for (auto _ : state) {
    int before = rounds;
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // let it block
    uint64_t t0 = platform::NowUs();
    ss.WakeUp();
    while (rounds == before) std::this_thread::yield();
    total_us += static_cast<double>(woke_at - t0);
    ++n;
  }
  stop = true;
  ss.WakeUp();
  waiter.join();
  state.counters["wake_us"] = n ? total_us / n : 0;
}
BENCHMARK(BM_WakeUpLatency)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
