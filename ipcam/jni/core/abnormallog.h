#pragma once
// The disconnection log abnormal.txt in the program folder, shared by every
// camera device of the process: opened in append mode at the first abnormal
// disconnection and kept open; each line is one formatted write and a flush.
#include <cstdint>

#include "StrivoExport.h"

class STRIVO_API CAbnormalLog {
 public:
  static constexpr const char* kFileName = "abnormal.txt";

  // Appends "[<local time>] <address> abnormal disconncetion, tickNow = <now>,
  // tickLast = <last>" and flushes. 0, or -1 when the file cannot be opened
  // (skipped silently; the next call tries again). Any thread.
  static int Write(const char* address, uint32_t tickNow, uint32_t tickLast);

  // Tests: close the file so that the next line opens it again, in the
  // program folder of that moment.
  static void CloseForTest();
};
