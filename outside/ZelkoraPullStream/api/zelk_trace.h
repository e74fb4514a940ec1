#pragma once
// The library's debug trace. Level 3 lines (failures) always go out; level 5
// lines (progress) only when the log level is above 0. Secrets never reach a
// trace: callers trace ops, codes and masked messages only.
#include "platform/compiler.h"

namespace zelk {

void SetLogLevel(int level);
void Trace(const char* file, int line, int level, const char* fmt, ...) VYR_PRINTF(4, 5);

}  // namespace zelk

#define ZTRACE(level, ...) ::zelk::Trace(__FILE__, __LINE__, level, __VA_ARGS__)
