#pragma once
// Waiting on a condition instead of sleeping a fixed time: a loaded machine
// only makes the wait longer, never the test wrong.
#include <chrono>
#include <thread>

namespace vyrtest {

// Polls cond every millisecond until it holds (true) or the time-out passes
// (false, after one last look).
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
bool WaitUntil(Cond&& cond, int timeoutMs = 3000) {
  return WaitUntil(cond, std::chrono::milliseconds(timeoutMs));
}

}  // namespace vyrtest
