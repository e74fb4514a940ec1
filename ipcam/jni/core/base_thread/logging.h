#pragma once
// The runtime's own logging. A statement builds one line in a LogLine and emits
// it when the LogLine is destroyed at the end of the statement:
//
//   VYR_LOG(LS_WARNING) << "PhysicalSocketServer got FD_READ_BIT error " << err;
//
// A disabled statement costs one integer comparison. Lines go to the debug
// output (standard error) at or above the debug level, and to every registered
// sink stream at or above that sink's level. Any thread may log.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>

#include "StrivoExport.h"

class StreamInterface;

enum LoggingSeverity {
  LS_SENSITIVE = 0,
  LS_VERBOSE = 1,
  LS_INFO = 2,
  LS_WARNING = 3,
  LS_ERROR = 4,
  LS_NONE = 5
};

enum LogErrorKind { LEK_NONE = 0, LEK_ERRNO = 1, LEK_SYSTEM = 2 };

// One row of a table naming error codes; the table ends with a null name.
struct ErrorLabel {
  int code;
  const char* name;
};

// "No error" for 0, the table's name when it has the code, else "0x%08x".
STRIVO_API std::string ErrorCodeName(int code, const ErrorLabel* table);
STRIVO_API const char* FindErrorLabel(int code, const ErrorLabel* table);

class STRIVO_API LogLine {
 public:
  LogLine(const char* file, int line, int sev, LogErrorKind err_ctx = LEK_NONE, int err = 0,
          const char* module = nullptr);
  ~LogLine();
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  std::ostream& stream() { return print_stream_; }
  std::ostream& Stream() { return print_stream_; }

  // Option words, separated by blanks: "tstamp", "thread", a level word
  // ("sensitive" … "none") that applies to the following "file" and "debug".
  static void Configure(const std::string& options, const std::string& filename);
  static void SetDebugLevel(int level);
  static int DebugLevel() { return dbg_sev_.load(std::memory_order_relaxed); }
  // Destroys every registered stream, then registers stream (when not null).
  static void SetSoleSink(StreamInterface* stream, int level);
  // The stream stays the caller's until SetSoleSink or Configure destroys it.
  static void AddSink(StreamInterface* stream, int level);
  static void RemoveSink(StreamInterface* stream);
  // Smallest level among stream's entries (all entries for null); LS_NONE when none.
  static int SinkLevel(StreamInterface* stream);
  static void SetContextLevel(int level) { ctx_sev_.store(level, std::memory_order_relaxed); }
  static void ShowThreads(bool on) { thread_.store(on, std::memory_order_relaxed); }
  static void ShowTimestamps(bool on) { timestamp_.store(on, std::memory_order_relaxed); }
  static int MinLevel() { return min_sev_.load(std::memory_order_relaxed); }
  static bool IsLoggable(int sev) { return sev >= min_sev_.load(std::memory_order_relaxed); }
  static uint32_t StartTime();
  static time_t WallClockStart();
  // "LS_WARNING" … exact; a text starting with a digit: atoi; otherwise LS_NONE.
  static int ParseLevel(const std::string& text);
  static const char* LevelName(int sev);
  static const char* FileBaseName(const char* path);
  // Tests: a replacement for standard error as the debug output (null restores).
  using DebugWriter = void (*)(const std::string& text, int sev);
  static void SetDebugWriterForTesting(DebugWriter writer);

 private:
  static void RecomputeMinLevel();  // under the sink lock
  static void WriteToDebug(const std::string& text, int sev);
  static void WriteToSink(StreamInterface* stream, const std::string& text);

  std::ostringstream print_stream_;
  int severity_;
  std::string extra_;
  unsigned int warn_slow_logs_delay_;

  // Plain settings read without the sink lock (atomics so any thread may).
  static std::atomic<int> min_sev_;
  static std::atomic<int> dbg_sev_;
  static std::atomic<int> ctx_sev_;
  static std::atomic<bool> thread_;
  static std::atomic<bool> timestamp_;
};

// Makes a log statement one expression of type void.
class LogSwallow {
 public:
  void operator&(std::ostream&) {}
};

struct LogDataLinesState {
  int unprintable_count_[2] = {0, 0};  // [0] output, [1] input
};

// Logs a block of bytes as lines: readable text (unprintable runs summarised,
// lines naming "Email" or "Passwd" replaced) or a hex dump of 24 bytes a line.
STRIVO_API void LogDataLines(int level, const char* label, bool input, const void* data, size_t len,
                             bool hex_mode, LogDataLinesState* state);

#define VYR_LOG_IF_LOGGABLE(sev) !(LogLine::IsLoggable(sev)) ? (void)0 : LogSwallow() &

// VYR_LOG(LS_WARNING) << ...;  VYR_LOG_E(LS_ERROR, LEK_ERRNO, errno) << ...;
#define VYR_LOG(sev) VYR_LOG_IF_LOGGABLE(sev) LogLine(__FILE__, __LINE__, sev).stream()
#define VYR_LOG_E(sev, ctx, err) VYR_LOG_IF_LOGGABLE(sev) LogLine(__FILE__, __LINE__, sev, ctx, err).stream()
#define VYR_LOG_ERRNO(sev) VYR_LOG_E(sev, LEK_ERRNO, errno)
