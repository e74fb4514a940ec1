#pragma once
// The default format of every audio class of the core.
#include "StrivoExport.h"

class STRIVO_API CAudioBase {
 public:
  // 8000. The first call of the process traces the rate; any thread.
  static int GetSampleRate();
};
