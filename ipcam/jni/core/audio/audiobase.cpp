/*
 * Supplies the fixed default sample rate; the atomic exchange lets exactly one caller trace it.
 */
#include "audiobase.h"

#include <atomic>

#include "debugtrace.h"

namespace {
constexpr int kDefaultSampleRate = 8000;
std::atomic<bool> g_traced{false};
}  // namespace

int CAudioBase::GetSampleRate() {
  if (!g_traced.exchange(true)) CDT_TRACE(5)("CAudioBase sampleRate=%d", kDefaultSampleRate);
  return kDefaultSampleRate;
}
