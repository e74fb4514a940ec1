#pragma once
// Crash-signal hook and the runtime's assertion output.
// CLinuxSignal is the place where a build could catch crash signals. Here it
// installs nothing: the library never changes signal dispositions.
#include "StrivoExport.h"

class STRIVO_API CLinuxSignal {
 public:
  CLinuxSignal() = default;
  virtual ~CLinuxSignal() = default;

  // Installs no handler; returns 0.
  int Install() { return 0; }
  // The calling thread's errno.
  static int LastErrno();
  // A constant empty text.
  static const char* EmptyText();
  // Signal masking around a hooked region; nothing to do here, 0.
  static int BlockCrashSignals() { return 0; }
  static int UnblockCrashSignals() { return 0; }

  // Runs the hook's self-test: traces "test divide 0#begin" and
  // "test divide 0#end" at level 5 and returns -1. It provokes no real fault,
  // since without a hook one would end the process.
  int SelfTest();
};

// Writes "<file>(<line>): <expr> @ <function>\n" to standard error.
STRIVO_API void LogAssertFailure(const char* function, const char* file, int line, const char* expr);
// Stops in an attached debugger; does nothing when none is attached.
STRIVO_API void DebuggerBreak();

// Debug assertion of the runtime: in debug builds reports the failed expression
// and stops in an attached debugger; never changes a result.
#ifndef NDEBUG
#define RT_DCHECK(expr) \
  ((expr) ? (void)0 : (::LogAssertFailure(__func__, __FILE__, __LINE__, #expr), ::DebuggerBreak()))
#else
#define RT_DCHECK(expr) ((void)sizeof(expr))
#endif
