#include "platform/mmtimer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct TimerState {
  uint32_t id = 0;
  SteadyClock::duration period{};
  MmTimerCallback callback = nullptr;
  uintptr_t user = 0;
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;  // guarded by mu
  std::thread thread;
};

struct Registry {
  std::mutex mu;
  std::unordered_map<uint32_t, std::shared_ptr<TimerState>> timers;  // guarded by mu
  uint32_t lastId = 0;                                               // guarded by mu
};

// Never destroyed: a timer still running at exit must not meet a destroyed map.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::atomic<bool> g_failForTest{false};
std::atomic<uint64_t> g_ticksDone{0};

void RunTimer(std::shared_ptr<TimerState> st) {
  SteadyClock::time_point next = SteadyClock::now() + st->period;
  std::unique_lock<std::mutex> lock(st->mu);
  for (;;) {
    if (st->cv.wait_until(lock, next, [&] { return st->stop; })) break;
    lock.unlock();
    st->callback(st->id, 0, st->user, 0, 0);
    g_ticksDone.fetch_add(1, std::memory_order_release);
    lock.lock();
    next += st->period;
    SteadyClock::time_point now = SteadyClock::now();
    if (next <= now) {
      // A long callback: skip the ticks it covered instead of firing a burst.
      next += ((now - next) / st->period + 1) * st->period;
    }
  }
}

}  // namespace

uint32_t timeSetEvent(uint32_t delay_ms, uint32_t /*resolution_ms*/, MmTimerCallback callback, uintptr_t user,
                      uint32_t flags) {
  if (delay_ms == 0 || callback == nullptr || (flags & TIME_PERIODIC) == 0) return 0;
  if (g_failForTest.load()) return 0;
  auto st = std::make_shared<TimerState>();
  st->period = std::chrono::milliseconds(delay_ms);
  st->callback = callback;
  st->user = user;

  Registry& reg = TheRegistry();
  // Held while the thread starts, so a callback that kills its own timer finds it.
  std::lock_guard<std::mutex> lock(reg.mu);
  do {
    ++reg.lastId;
  } while (reg.lastId == 0 || reg.timers.count(reg.lastId) != 0);
  st->id = reg.lastId;
  try {
    st->thread = std::thread(RunTimer, st);
  } catch (const std::system_error&) {
    return 0;
  }
  reg.timers.emplace(st->id, st);
  return st->id;
}

uint32_t timeKillEvent(uint32_t id) {
  std::shared_ptr<TimerState> st;
  {
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mu);
    auto it = reg.timers.find(id);
    if (it == reg.timers.end()) return MMSYSERR_INVALPARAM;
    st = std::move(it->second);
    reg.timers.erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(st->mu);
    st->stop = true;
  }
  st->cv.notify_all();
  if (st->thread.get_id() == std::this_thread::get_id()) {
    // Killed from its own callback: the thread ends when the callback returns.
    st->thread.detach();
  } else {
    st->thread.join();
  }
  return TIMERR_NOERROR;
}

uint32_t timeBeginPeriod(uint32_t period_ms) {
  return period_ms >= 1 && period_ms <= 1000 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

uint32_t timeEndPeriod(uint32_t period_ms) { return timeBeginPeriod(period_ms); }

int ActiveMmTimerCount() {
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> lock(reg.mu);
  return static_cast<int>(reg.timers.size());
}

void SetMmTimerFailForTest(bool fail) { g_failForTest.store(fail); }

uint64_t MmTimerTicksDone() { return g_ticksDone.load(std::memory_order_acquire); }

}  // namespace platform
