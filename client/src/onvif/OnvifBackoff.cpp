/*
 * Computes retry waits, with a wait of zero standing for "not failing".
 */
#include "OnvifBackoff.h"

#include <algorithm>

#include "platform/clock.h"

uint64_t OnvifBackoff::Failed() {
  // With a first wait of 1000 and a cap of 5000: 1000, 2000, 4000, 5000, 5000.
  mWaitMs = mWaitMs ? std::min(mWaitMs * 2, mCapMs) : std::min(mFirstMs, mCapMs);
  mDueMs = platform::NowMs() + mWaitMs;
  ++mFailures;
  return mWaitMs;
}

void OnvifBackoff::Succeeded() {
  mWaitMs = mDueMs = 0;
  mFailures = 0;
}

bool OnvifBackoff::Due() const { return mWaitMs != 0 && platform::NowMs() >= mDueMs; }
