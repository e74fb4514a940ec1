#pragma once
// The debug trace of VyrBase. A trace site builds a temporary _CDT with its
// source name, line and level and calls it once with a printf-style format:
//
//   VB_TRACE(kSource, vyrbase::kTracePlay)("Login %s failed", address);
//
// Always on (no switch). The line "$$@@<source>(<line>)$$@@<level>$$@@<text>"
// goes to the viewer "DT ", else "DebugHelper "; without a viewer it is
// dropped. Never fails the caller; any thread. Passwords are never traced.
#include "platform/compiler.h"

namespace vyrbase {

inline constexpr int kTraceConfig = 16;      // failures of configuration calls
inline constexpr int kTracePlay = 256;       // play and login failures
inline constexpr int kTraceProgress = 4096;  // progress

class _CDT {
 public:
  // source is kept, not copied: pass a static text.
  _CDT(const char* source, int line, int level) : m_source(source), m_line(line), m_level(level) {}
  void operator()(const char* fmt, ...) const VYR_PRINTF(2, 3);

 private:
  const char* m_source;
  int m_line;
  int m_level;
};

// The platform's debug output, which only debug builds show.
void DebugOut(const char* fmt, ...) VYR_PRINTF(1, 2);

}  // namespace vyrbase

#define VB_TRACE(source, level) ::vyrbase::_CDT((source), __LINE__, (level))
