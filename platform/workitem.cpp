#include "platform/workitem.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

// Beyond this many pool threads, short items wait for a free one.
constexpr int kMaxPoolThreads = 256;

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;  // guarded by mutex
  int threads = 0;                          // guarded by mutex
  int idle = 0;                             // guarded by mutex
  int longRunning = 0;                      // guarded by mutex
  int idleTimeoutMs = 10000;                // guarded by mutex
};

Pool* gPool = nullptr;  // set once, and again only in a forked child

// A child forked from a process with pool threads has none of them, but their
// lock and wait states: it starts a pool of its own (the old one leaks), so
// that work queued there runs instead of hanging on a copied condition.
void NewPoolInChild() {
  Pool* fresh = new Pool;
  fresh->idleTimeoutMs = gPool->idleTimeoutMs;
  gPool = fresh;
}

// Never destroyed: pool threads may outlive static destruction at exit.
Pool& ThePool() {
  static const bool made = [] {
    gPool = new Pool;
#if !defined(__SANITIZE_THREAD__)
    // The thread sanitizer refuses any thread a child forked beside others
    // starts: there the child keeps what it copied, as before.
    pthread_atfork(nullptr, nullptr, &NewPoolInChild);
#endif
    return true;
  }();
  (void)made;
  return *gPool;
}

void PoolThread() {
  Pool& pool = ThePool();
  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    if (pool.queue.empty()) {
      // The time-out is read again on every wake-up, so a change applies at once.
      auto idleSince = std::chrono::steady_clock::now();
      ++pool.idle;
      while (pool.queue.empty()) {
        auto deadline = idleSince + std::chrono::milliseconds(pool.idleTimeoutMs);
        if (std::chrono::steady_clock::now() >= deadline) break;
        pool.wake.wait_until(lock, deadline);
      }
      --pool.idle;
      if (pool.queue.empty()) break;
    }
    std::function<void()> work = std::move(pool.queue.front());
    pool.queue.pop_front();
    lock.unlock();
    work();
    work = nullptr;  // destroy the callable's state outside the lock
    lock.lock();
  }
  --pool.threads;
}

bool StartThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool QueueLong(std::function<void()> work) {
  Pool& pool = ThePool();
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    ++pool.longRunning;
  }
  bool started = StartThread([work = std::move(work)]() mutable {
    work();
    work = nullptr;
    Pool& p = ThePool();
    std::lock_guard<std::mutex> lock(p.mutex);
    --p.longRunning;
  });
  if (!started) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    --pool.longRunning;
  }
  return started;
}

bool QueueShort(std::function<void()> work) {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  // Every queued item needs an idle thread of its own, or a new one.
  bool needThread = pool.idle <= static_cast<int>(pool.queue.size());
  if (needThread && pool.threads < kMaxPoolThreads) {
    if (StartThread(&PoolThread)) {
      ++pool.threads;
    } else if (pool.threads == 0) {
      return false;  // nobody would ever run it
    }
  }
  pool.queue.push_back(std::move(work));
  pool.wake.notify_one();
  return true;
}

}  // namespace

bool QueueWorkItem(std::function<void()> work, bool longFunction) {
  if (!work) return false;
  return longFunction ? QueueLong(std::move(work)) : QueueShort(std::move(work));
}

bool QueueUserWorkItem(WorkRoutine routine, void* context, unsigned long flags) {
  if (routine == nullptr) return false;
  return QueueWorkItem([routine, context] { routine(context); },
                       (flags & kWorkItemLongFunction) != 0);
}

WorkPoolStats GetWorkPoolStats() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  WorkPoolStats stats;
  stats.threads = pool.threads;
  stats.idle = pool.idle;
  stats.queued = static_cast<int>(pool.queue.size());
  stats.longRunning = pool.longRunning;
  return stats;
}

void SetWorkPoolIdleTimeoutMs(int ms) {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.idleTimeoutMs = ms < 1 ? 1 : ms;
  pool.wake.notify_all();
}

int GetWorkPoolIdleTimeoutMs() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.idleTimeoutMs;
}

}  // namespace platform
