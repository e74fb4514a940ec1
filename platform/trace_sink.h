#pragma once
// The debug-trace formatter and sink shared by every library's trace call.
//
// A trace viewer is whatever binds a Unix datagram socket whose file name is
// exactly the viewer's title ("DT ", trailing blank kept; "DebugHelper ") in
// the per-user runtime directory (platform::UserRuntimeDir). One datagram is one
// trace line with its terminating NUL. Nothing is sent while nobody listens.
#include <cstdarg>
#include <cstddef>

#include "platform/compiler.h"

namespace platform {

inline constexpr char kTraceViewerTitle[] = "DT ";
inline constexpr char kTraceFallbackTitle[] = "DebugHelper ";

// Limits of one trace line: the header plus the caller's format, and the text.
inline constexpr size_t kTraceFormatMax = 1023;
inline constexpr size_t kTraceTextMax = 65535;
// How long a send may wait for a busy viewer.
inline constexpr int kTraceSendTimeoutMs = 10000;

// Formats "$$@@<file>(<line>)$$@@<level>$$@@<message>" into out (cap bytes,
// cap >= 1; always NUL-terminated) and returns the text length. The header and
// the caller's format together count at most kTraceFormatMax bytes, as if the
// format were embedded behind the header and cut there (a conversion cut in
// half is dropped); the file name is copied, never read as a format.
size_t FormatTraceLine(char* out, size_t cap, const char* file, int line, int level,
                       const char* fmt, va_list args) VYR_PRINTF(6, 0);

// Sends len bytes (normally the text and its NUL) as one datagram to the first
// listening viewer among titles[0..count), trying them in order. The viewer
// that took the last line is remembered and tried first; when it no longer
// listens the titles are looked up again. Blocks at most the send time-out for
// a busy viewer. Returns true when a viewer took the line. Any thread.
bool SendTraceLine(const char* data, size_t len, const char* const* titles, size_t count);

// Formats a line (FormatTraceLine, cut at kTraceTextMax) and sends it with its
// NUL to "DT " or, when fallback is true and "DT " does not listen, to
// "DebugHelper ". The convenience for the trace copies of other libraries.
void TraceV(const char* file, int line, int level, bool fallback, const char* fmt, va_list args)
    VYR_PRINTF(5, 0);

// Tests: change the send time-out (milliseconds; <= 0 restores the default).
void SetTraceSendTimeoutMs(int ms);

}  // namespace platform
