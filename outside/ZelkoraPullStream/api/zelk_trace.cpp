/*
 * Forwards printf-style trace lines to the platform's sink, dropping those above level 3 unless
 * SetLogLevel has set a level above 0.
 */
#include "zelk_trace.h"

#include <atomic>
#include <cstdarg>

#include "platform/trace_sink.h"

namespace zelk {
namespace {
std::atomic<int> g_level{0};
}

void SetLogLevel(int level) { g_level.store(level); }

void Trace(const char* file, int line, int level, const char* fmt, ...) {
  if (level > 3 && g_level.load() <= 0) return;
  va_list args;
  va_start(args, fmt);
  platform::TraceV(file, line, level, true, fmt, args);
  va_end(args);
}

}  // namespace zelk
