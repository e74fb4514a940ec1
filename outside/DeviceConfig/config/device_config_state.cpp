/*
 * Keeps the settings and call log in one process-wide State and counts its worker threads, so that
 * waiting and shutdown can join them.
 */
#include "device_config_state.h"

#include <chrono>

namespace device_config {

State& State::Get() {
  static State state;
  return state;
}

State::~State() {
  // Joining happens after the lock is dropped, because each worker takes the same lock to count
  // itself down.
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> l(lock_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

void State::Record(const char* call) {
  std::lock_guard<std::mutex> l(lock_);
  calls.emplace_back(call);
}

void State::RunWorkerLocked(std::function<void()> fn) {
  ++running_;
  workers_.emplace_back([this, fn = std::move(fn)] {
    fn();
    std::lock_guard<std::mutex> done(lock_);
    --running_;
    idle_.notify_all();
  });
}

bool State::WaitIdle(int timeoutMs) {
  std::vector<std::thread> finished;
  bool idle;
  {
    std::unique_lock<std::mutex> l(lock_);
    idle = idle_.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return running_ == 0; });
    // On a timeout the threads stay in workers_, for a later wait or the destructor to join.
    if (idle) finished.swap(workers_);
  }
  for (auto& t : finished) t.join();
  return idle;
}

void State::ClearLocked() {
  language = 0;
  videoWnd = 0;
  device.reset();
  ptzDevice.reset();
  controls.clear();
  calls.clear();
  nvrAnswers.clear();
  failNvr = false;
  pageMaker = nullptr;
  pageMakerUser = nullptr;
}

}  // namespace device_config
