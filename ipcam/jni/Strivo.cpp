// The library's load-time hook: there is no application object on this
// platform, only the trace line that marks the library coming up.
#include "debugtrace.h"

namespace {

struct CStrivoApp {
  CStrivoApp() { CDT_TRACE(5)("*****************CStrivoApp*************************"); }
};

CStrivoApp theApp;

}  // namespace
