/*
 * Forwards trace lines to the platform sink while tracing is switched on, and counts and reports
 * failed assertions.
 */
#include "debugtrace.h"

#include <cstdio>

#include "platform/trace_sink.h"

std::atomic<bool> _CDT::mEnabled{true};

int _CDT::operator()(const char* fmt, ...) {
  if (!isDTEnabled()) return 0;
  va_list args;
  va_start(args, fmt);
  platform::TraceV(m_pszFile, m_nLine, m_nLevel, false, fmt, args);
  va_end(args);
  return 0;
}

namespace {
std::atomic<long> g_assert_count{0};
}

void CdtAssertFailed(const char* expr, const char* file, int line) {
  // The count and the standard error line do not depend on the trace switch, which affects only
  // the trace call below.
  g_assert_count.fetch_add(1, std::memory_order_relaxed);
  fprintf(stderr, "%s(%d): debug assertion failed: %s\n", file, line, expr);
  _CDT(file, line, 3)("assertion failed: %s", expr);
}

long CdtAssertCount() { return g_assert_count.load(std::memory_order_relaxed); }
