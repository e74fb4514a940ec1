#pragma once
// Debug output of the record searches: progress notes for a developer, on
// standard error (the debugger output's stand-in), never in the trace.
#include <cstdarg>
#include <cstdio>

#include "platform/compiler.h"

namespace playback {

inline void DebugOutput(const char* fmt, ...) VYR_PRINTF(1, 2);
inline void DebugOutput(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vfprintf(stderr, fmt, args);
  va_end(args);
}

}  // namespace playback
