#pragma once
// Debug trace of kx_net. A trace site builds a temporary _CDT with its file,
// line and level and calls it with a printf-style format:
//
//   KX_TRACE(kxnet::kTraceWarn)("RB WR_ERR : ulDataLen=%d.", len);
//
// Always on. The line "$$@@<file>(<line>)$$@@<level>$$@@<message>" (header cut
// at 1,023 characters, line at 65,535 bytes) goes with its NUL to the viewer
// "DT ", else "DebugHelper "; without a viewer it is dropped. Never fails the
// caller. Any thread. Texts that embed a request or reply pass through
// platform::MaskSecrets first; passwords are never traced.
#include "platform/compiler.h"

namespace kxnet {

// The levels kx_net traces at.
inline constexpr int kTraceError = 16;
inline constexpr int kTraceWarn = 256;
inline constexpr int kTraceInfo = 4096;

class _CDT {
 public:
  // file is kept, not copied: pass __FILE__ or another static text.
  _CDT(const char* file, int line, int level) : m_file(file), m_line(line), m_level(level) {}
  void operator()(const char* fmt, ...) const VYR_PRINTF(2, 3);

 private:
  const char* m_file;
  int m_line;
  int m_level;
};

}  // namespace kxnet

#define KX_TRACE(level) ::kxnet::_CDT(__FILE__, __LINE__, (level))
