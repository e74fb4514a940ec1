// 4 producers and 4 consumers through the library's slot queue, against a
// mutex + condition-variable queue of the same depth; prints both and the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "msg_queue.h"

namespace {

// Four producer threads and four consumer threads move small messages through one queue, first the
// library's and then a locking one of equal depth, and the times are summed separately. Producers
// and consumers handle the same number of messages, so every thread ends by itself without a stop
// marker.
constexpr int kThreads = 4;
constexpr int kPerProducer = 50000;

struct Msg {
  void* data;
  int len;
};

class MutexQueue {
 public:
  explicit MutexQueue(size_t depth) : depth_(depth) {}
  void Push(Msg m) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A full queue blocks the producer. The predicate is checked again after each wake, as a wait
    // may return without a notification.
    not_full_.wait(lock, [&] { return items_.size() < depth_; });
    items_.push_back(m);
    not_empty_.notify_one();
  }
  Msg Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    not_empty_.wait(lock, [&] { return !items_.empty(); });
    Msg m = items_.front();
    items_.pop_front();
    not_full_.notify_one();
    return m;
  }

 private:
  size_t depth_;
  std::mutex mutex_;
  // With two conditions a push wakes only a waiting consumer and a pop only a waiting producer, so
  // one notification per item is enough.
  std::condition_variable not_full_, not_empty_;
  std::deque<Msg> items_;
};

template <typename Produce, typename Consume>
double RunSeconds(Produce produce, Consume consume) {
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  // Each thread gets its own copy of the callable, but the lambdas capture by reference and so
  // share one queue.
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(produce);
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(consume);
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double VumoSeconds(int depth) {
  msg_queue_t q{};
  msg_queue_init(&q, sizeof(Msg), depth);
  double s = RunSeconds(
      [&] {
        for (int i = 0; i < kPerProducer; ++i) {
          // The message is written directly into a slot owned by the queue. The slot goes from
          // alloc to post to recv, and the consumer's free returns it for reuse.
          Msg* m = static_cast<Msg*>(msg_queue_alloc(&q));
          m->len = i;
          msg_queue_post(&q, m);
        }
      },
      [&] {
        for (int i = 0; i < kPerProducer; ++i) {
          Msg* m = static_cast<Msg*>(msg_queue_recv(&q));
          // Keeps the compiler from dropping the read of a value that nothing else uses.
          benchmark::DoNotOptimize(m->len);
          msg_queue_free(&q, m);
        }
      });
  msg_queue_destroy(&q);
  return s;
}

double MutexSeconds(int depth) {
  MutexQueue q(static_cast<size_t>(depth));
  return RunSeconds(
      [&] {
        for (int i = 0; i < kPerProducer; ++i) q.Push(Msg{nullptr, i});
      },
      [&] {
        for (int i = 0; i < kPerProducer; ++i) benchmark::DoNotOptimize(q.Pop().len);
      });
}

void BM_QueueFourByFour(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  double vumo = 0, ref = 0;
  for (auto _ : state) {
    vumo += VumoSeconds(depth);
    ref += MutexSeconds(depth);
  }
  // Four producers at 50000 messages over 3 iterations make 600000, each counted once although it
  // is both sent and received.
  const double msgs = double(kThreads) * kPerProducer * state.iterations();
  state.counters["vumo_msgs_per_s"] = msgs / vumo;
  state.counters["mutex_msgs_per_s"] = msgs / ref;
  state.counters["ratio_vumo_to_mutex"] = ref / vumo;
}
BENCHMARK(BM_QueueFourByFour)->Arg(128)->Arg(4096)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
