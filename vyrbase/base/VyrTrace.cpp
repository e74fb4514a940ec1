/*
 * Passes printf-style arguments on as a va_list: a trace object to the platform's trace sink,
 * DebugOut to stderr unless NDEBUG empties it.
 */
#include "VyrTrace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/trace_sink.h"

namespace vyrbase {

void _CDT::operator()(const char* fmt, ...) const {
  if (fmt == nullptr) return;
  va_list args;
  va_start(args, fmt);
  platform::TraceV(m_source, m_line, m_level, /*fallback=*/true, fmt, args);
  va_end(args);
}

void DebugOut(const char* fmt, ...) {
#ifdef NDEBUG
  (void)fmt;
#else
  va_list args;
  va_start(args, fmt);
  vfprintf(stderr, fmt, args);
  va_end(args);
#endif
}

}  // namespace vyrbase
