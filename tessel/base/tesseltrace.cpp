/*
 * Hands a printf-style trace line, its arguments packed as a va_list, to the platform's sink.
 */
#include "tesseltrace.h"

#include <cstdarg>

#include "platform/trace_sink.h"

namespace tessel {

void Trace(const char* file, int line, int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  platform::TraceV(file, line, level, true, fmt, args);
  va_end(args);
}

}  // namespace tessel
