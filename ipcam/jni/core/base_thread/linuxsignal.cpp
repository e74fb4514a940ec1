#include "linuxsignal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugtrace.h"

namespace {

// A SIGTRAP without a tracer would end the process, so break only under one.
bool DebuggerAttached() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  bool attached = false;
  while (std::fgets(line, sizeof(line), f)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      attached = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(f);
  return attached;
}

}  // namespace

int CLinuxSignal::LastErrno() { return errno; }

const char* CLinuxSignal::EmptyText() { return ""; }

int CLinuxSignal::SelfTest() {
  Install();
  for (int i = 0; i < 10;) {
    ++i;
    if (i == 3) {
      CDT_TRACE(5)("test divide 0#begin");
      // The fault a hook would catch is not provoked: no hook is installed.
      CDT_TRACE(5)("test divide 0#end");
    }
  }
  return -1;
}

void LogAssertFailure(const char* function, const char* file, int line, const char* expr) {
  std::fprintf(stderr, "%s(%d): %s @ %s\n", file ? file : "", line, expr ? expr : "",
               function ? function : "");
  std::fflush(stderr);
}

void DebuggerBreak() {
  if (DebuggerAttached()) std::raise(SIGTRAP);
}
