/*
 * Yields whole seconds from an atomically swappable source function or, while that is null, from
 * the platform's millisecond wall clock.
 */
#include "LocalTime.h"

#include <atomic>

#include "platform/clock.h"

namespace vyrbase {

namespace {
std::atomic<NowSecondsSource> g_source{nullptr};
}

time_t NowSeconds() {
  const NowSecondsSource source = g_source.load();
  return source != nullptr ? source() : static_cast<time_t>(platform::WallClockMs() / 1000);
}

void SetNowSecondsSource(NowSecondsSource source) { g_source.store(source); }

}  // namespace vyrbase
