/*
 * Hands a printf-style trace call, with its file, line and level, to the platform's trace sink.
 */
#include "kxtrace.h"

#include <cstdarg>

#include "platform/trace_sink.h"

namespace kxnet {

void _CDT::operator()(const char* fmt, ...) const {
  if (fmt == nullptr) return;
  va_list args;
  va_start(args, fmt);
  platform::TraceV(m_file, m_line, m_level, /*fallback=*/true, fmt, args);
  va_end(args);
}

}  // namespace kxnet
