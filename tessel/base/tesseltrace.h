#pragma once
// The library's own copy of the debug trace: no on/off switch; a line goes to
// the viewer "DT " or, when none listens, to "DebugHelper ". Levels used: 256
// and 4096.
#include "platform/compiler.h"

namespace tessel {

inline constexpr int kTraceLevelFile = 256;
inline constexpr int kTraceLevelInfo = 4096;

void Trace(const char* file, int line, int level, const char* fmt, ...) VYR_PRINTF(4, 5);

}  // namespace tessel

#define TESSEL_TRACE(level, ...) ::tessel::Trace(__FILE__, __LINE__, (level), __VA_ARGS__)
