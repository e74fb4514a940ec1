#pragma once
// The wait before a try that failed is made again: the first wait after a
// failure, doubled with each further failure up to the cap, and back to
// nothing once a try succeeds. Every retry of the ONVIF code waits with one
// of these. Times are platform::NowMs. Not locked: one thread.
#include <cstdint>

class OnvifBackoff {
 public:
  constexpr OnvifBackoff(uint64_t firstMs, uint64_t capMs) : mFirstMs(firstMs), mCapMs(capMs) {}
  // A try failed: the next one is due after a wait twice the last (the first
  // wait after a success). Answers that wait.
  uint64_t Failed();
  // A try succeeded: the next failure waits the first wait again.
  void Succeeded();
  // A failure's wait is running or over, and no success came since.
  bool Failing() const { return mWaitMs != 0; }
  // A failure's wait is over: time to try again.
  bool Due() const;
  // NowMs when the next try is due; 0 while not failing.
  uint64_t DueMs() const { return mDueMs; }
  uint64_t WaitMs() const { return mWaitMs; }
  // Failures since the last success.
  int Failures() const { return mFailures; }

 private:
  const uint64_t mFirstMs, mCapMs;
  uint64_t mWaitMs = 0;
  uint64_t mDueMs = 0;
  int mFailures = 0;
};
