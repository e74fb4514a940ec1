#pragma once
// Debug trace of the camera core. A trace site builds a temporary _CDT with its
// file, line and level and calls it at once with a printf-style format:
//
//   CDT_TRACE(3)("open failed,path=%s,err=%d", path, err);
//
// The viewer receives "$$@@<file>(<line>)$$@@<level>$$@@<message>" plus its
// NUL. Levels: 3 failures and rejected arguments, 5 ordinary events, 6 detail.
// Without a listening viewer ("DT ") the line is dropped. Any thread may trace.
#include <atomic>

#include "StrivoExport.h"
#include "platform/compiler.h"

class STRIVO_API _CDT {
 public:
  // file is kept, not copied: pass __FILE__ or another static text.
  _CDT(const char* file, int line, int level) : m_pszFile(file), m_nLine(line), m_nLevel(level) {}
  _CDT(const _CDT&) = default;
  _CDT& operator=(const _CDT&) = default;

  // Formats and sends one trace line. Always returns 0; never fails the caller.
  // The message is cut at 65,535 bytes; the header plus the caller's format at
  // 1,023 bytes.
  int operator()(const char* fmt, ...) VYR_PRINTF(2, 3);

  static void enableDT(bool on) { mEnabled.store(on, std::memory_order_relaxed); }
  static bool isDTEnabled() { return mEnabled.load(std::memory_order_relaxed); }

  // The process-wide switch, true at start. Atomic so that any thread may flip it.
  static std::atomic<bool> mEnabled;

  const char* m_pszFile;
  int m_nLine;
  int m_nLevel;
};

// One trace site: CDT_TRACE(level)(fmt, ...).
#define CDT_TRACE(level) _CDT(__FILE__, __LINE__, (level))

// Debug assertion of the base library: reports the expression, file and line
// (standard error and a level-3 trace) and goes on; it never changes a result.
#define CDT_ASSERT(expr) ((expr) ? (void)0 : ::CdtAssertFailed(#expr, __FILE__, __LINE__))

STRIVO_API void CdtAssertFailed(const char* expr, const char* file, int line);
// Assertions reported so far in this process (tests check that a contract
// violation was noticed).
STRIVO_API long CdtAssertCount();
