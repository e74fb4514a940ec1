#pragma once
// Waiting on a condition instead of sleeping a fixed time: a loaded machine
// only makes the wait longer, never the test wrong.
#include <chrono>
#include <cstdlib>
#include <thread>

// Sanitizer builds run several times slower: their tests define a default.
#ifndef VYR_TEST_SLOWDOWN_DEFAULT
#define VYR_TEST_SLOWDOWN_DEFAULT 1
#endif

namespace vyrtest {

// How many times slower than a quiet machine this run may be: the
// VYR_TEST_SLOWDOWN environment variable (a number >= 1), else the build's
// default. Every budget of a wait is multiplied by it; what a test checks
// about order or about what arrives stays as it is.
inline double Slowdown() {
  static const double factor = [] {
    double f = VYR_TEST_SLOWDOWN_DEFAULT;
    if (const char* env = std::getenv("VYR_TEST_SLOWDOWN")) {
      char* end = nullptr;
      const double v = std::strtod(env, &end);
      if (end != env && v >= 1) f = v;
    }
    return f < 1 ? 1.0 : f;
  }();
  return factor;
}

// A budget of ms on a quiet machine, scaled for this run.
inline std::chrono::milliseconds Scaled(std::chrono::milliseconds ms) {
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(ms.count()) * Slowdown()));
}
inline int ScaledMs(int ms) { return static_cast<int>(static_cast<double>(ms) * Slowdown()); }

// Polls cond every millisecond (or `every`, for a costly look) until it holds (true) or the time-out, scaled
// by Slowdown(), passes (false, after one last look). The default deadline
// is generous: a loaded CI machine can stall a peer for seconds, and a
// passing wait ends early.
template <class Cond>
bool WaitUntil(Cond&& cond, std::chrono::milliseconds timeout,
               std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return cond();
    std::this_thread::sleep_for(every);
  }
  return true;
}

template <class Cond>
bool WaitUntil(Cond&& cond, int timeoutMs = 10000) {
  return WaitUntil(cond, std::chrono::milliseconds(timeoutMs));
}

}  // namespace vyrtest
