#pragma once
// Waiting on a condition instead of sleeping a fixed time: a loaded machine
// only makes the wait longer, never the test wrong.
#include <chrono>
#include <thread>

namespace vyrtest {

// Polls cond every millisecond until it holds (true) or the time-out passes
// (false, after one last look). The default deadline is generous: a loaded
// CI machine can stall a peer for seconds, and a passing wait ends early.
template <class Cond>
bool WaitUntil(Cond&& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

template <class Cond>
bool WaitUntil(Cond&& cond, int timeoutMs = 10000) {
  return WaitUntil(cond, std::chrono::milliseconds(timeoutMs));
}

}  // namespace vyrtest
