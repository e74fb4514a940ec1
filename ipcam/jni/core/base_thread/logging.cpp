/*
 * Builds one log line per LogLine object and sends it out when the object is destroyed. The
 * constructor writes the optional prefixes, the caller streams its text after them, and the
 * destructor adds any error text and a newline, then passes the line to the debug output and to
 * the registered sinks. Each output has its own level, and the lowest is cached in min_sev_. One
 * lock guards the sink list and is held while sinks are written, so removal waits for a line in
 * progress. Data dumps are split into rows or text lines, each logged on its own.
 */
#include "logging.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <list>
#include <utility>

#include "autolock.h"
#include "filestream.h"
#include "timeutils.h"

// The levels and flags are atomics so that a line can test them without the sink lock. The
// starting min_sev_ equals dbg_sev_, which is what RecomputeMinLevel gives with no sinks.
std::atomic<int> LogLine::min_sev_{LS_INFO};
std::atomic<int> LogLine::dbg_sev_{LS_INFO};
std::atomic<int> LogLine::ctx_sev_{LS_WARNING};
std::atomic<bool> LogLine::thread_{false};
std::atomic<bool> LogLine::timestamp_{false};

namespace {

using StreamList = std::list<std::pair<StreamInterface*, int>>;

// Built on first use so that logging from static initialisers is safe.
struct SinkState {
  // Has to be re-entrant: SetSoleSink calls AddSink while holding it, and the slow-log warning is
  // written from a destructor that still holds it.
  CCriticalSectionEx lock;
  StreamList streams;  // guarded by lock
};
SinkState& Sinks() {
  static SinkState* state = new SinkState;  // never destroyed: logging may run at exit
  return *state;
}

// Null means standard error; a set writer replaces that output entirely.
std::atomic<LogLine::DebugWriter> g_debug_writer{nullptr};

const unsigned int kSlowLogMs = 50;

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU variant returns the text, which may or may not be in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text ? text : "";
}

}  // namespace

// The table ends with an entry whose name is null. The first match wins, and a null table finds
// nothing.
const char* FindErrorLabel(int code, const ErrorLabel* table) {
  for (; table && table->name; ++table)
    if (table->code == code) return table->name;
  return nullptr;
}

// Code 0 is answered before the table is searched, so a label for 0 in the table is not used. An
// unlabelled code is shown as eight hex digits: -1 gives "0xffffffff".
std::string ErrorCodeName(int code, const ErrorLabel* table) {
  if (code == 0) return "No error";
  if (table) {
    if (const char* name = FindErrorLabel(code, table)) return name;
  }
  char buffer[16];
  snprintf(buffer, sizeof buffer, "0x%08x", static_cast<unsigned>(code));
  return buffer;
}

LogLine::LogLine(const char* file, int line, int sev, LogErrorKind err_ctx, int err, const char* /*module*/)
    : severity_(sev), warn_slow_logs_delay_(kSlowLogMs) {
  if (timestamp_.load(std::memory_order_relaxed)) {
    uint32_t time = static_cast<uint32_t>(TimeDiffMs(TimeNowMs(), StartTime()));
    WallClockStart();  // fixes the wall-clock start at the first stamped line
    // Seconds and milliseconds since StartTime, each padded to three digits: 12345 ms gives
    // "[012:345] ". The fill character is put back so that it does not leak into the caller's own
    // output.
    print_stream_ << "[" << std::setfill('0') << std::setw(3) << (time / 1000) << ":" << std::setw(3)
                  << (time % 1000) << std::setfill(' ') << "] ";
  }
  if (thread_.load(std::memory_order_relaxed)) {
    // std::dec restores the base; without it the line number below and the caller's integers would
    // print in hex.
    print_stream_ << "[" << std::hex << static_cast<unsigned long>(syscall(SYS_gettid)) << std::dec << "] ";
  }
  // Only lines at or above the context level name their source. file must not be null then, since
  // FileBaseName searches it.
  if (severity_ >= ctx_sev_.load(std::memory_order_relaxed)) {
    print_stream_ << LevelName(severity_) << "(" << FileBaseName(file) << ":" << line << "): ";
  }
  if (err_ctx != LEK_NONE) {
    std::ostringstream tmp;
    // Kept aside until the destructor, so the error follows the caller's text. On Linux, errno 2
    // gives "[0x00000002] No such file or directory", set off by " : ".
    tmp << "[0x" << std::setfill('0') << std::hex << std::setw(8) << static_cast<unsigned>(err) << "]";
    if (err_ctx == LEK_ERRNO || err_ctx == LEK_SYSTEM) {
      // Operating-system codes are errno values on this platform.
      std::string text = ErrnoText(err);
      while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
      if (!text.empty()) tmp << " " << text;
    }
    extra_ = tmp.str();
  }
}

LogLine::~LogLine() {
  if (!extra_.empty()) print_stream_ << " : " << extra_;
  print_stream_ << "\n";
  const std::string str = print_stream_.str();

  // Runs before the lock is taken, so a slow debug output does not hold up sink changes; lines
  // from two threads may therefore appear here in another order than in the sinks.
  if (severity_ >= dbg_sev_.load(std::memory_order_relaxed)) WriteToDebug(str, severity_);

  // Taken before the lock, so the measured delay includes waiting for another thread's sinks as
  // well as this line's writes.
  uint32_t before = TimeNowMs();
  SinkState& sinks = Sinks();
  CritSectionScope cs(&sinks.lock);
  for (auto& entry : sinks.streams) {
    if (severity_ >= entry.second) WriteToSink(entry.first, str);
  }
  uint32_t delay = static_cast<uint32_t>(TimeDiffMs(TimeNowMs(), before));
  if (delay >= warn_slow_logs_delay_) {
    LogLine slow_log_warning(__FILE__, __LINE__, LS_WARNING);
    slow_log_warning.warn_slow_logs_delay_ = 0xFFFFFFFFu;  // no warning about the warning
    slow_log_warning.stream() << "Slow log: took " << delay << "ms to write " << str.size() << " bytes.";
  }
}

// Options are read left to right, and a level word applies to the "file" or "debug" words after
// it: "warning file info debug" sends warnings to the file and info to the debug output. With no
// level word yet, verbose is used.
void LogLine::Configure(const std::string& options, const std::string& filename) {
  int current_level = LS_VERBOSE;
  int debug_level = DebugLevel();
  // Without a "file" word the lowest level of the present sinks is kept, or LS_NONE if there are
  // none. Any other level opens filename again, and "wb" empties it.
  int file_level = SinkLevel(nullptr);

  std::istringstream tokens(options);
  std::string token;
  while (tokens >> token) {
    if (token == "tstamp") {
      ShowTimestamps(true);
    } else if (token == "thread") {
      ShowThreads(true);
    } else if (token == "sensitive") {
      current_level = LS_SENSITIVE;
    } else if (token == "verbose") {
      current_level = LS_VERBOSE;
    } else if (token == "info") {
      current_level = LS_INFO;
    } else if (token == "warning") {
      current_level = LS_WARNING;
    } else if (token == "error") {
      current_level = LS_ERROR;
    } else if (token == "none") {
      current_level = LS_NONE;
    } else if (token == "file") {
      file_level = current_level;
    } else if (token == "debug") {
      debug_level = current_level;
    }
  }
  // Standard error is always there on this platform: no console to attach.
  SetDebugLevel(debug_level);

  StreamInterface* stream = nullptr;
  if (file_level != LS_NONE) {
    FileStream* fs = new FileStream;
    if (!fs->Open(filename, "wb", nullptr) || !fs->SetUnbuffered()) {
      delete fs;
    } else {
      stream = fs;
    }
  }
  // Runs even when the file could not be opened: stream is then null, and the earlier sinks are
  // still removed and deleted.
  SetSoleSink(stream, file_level);
}

void LogLine::SetDebugLevel(int level) {
  SinkState& sinks = Sinks();
  CritSectionScope cs(&sinks.lock);
  dbg_sev_.store(level, std::memory_order_relaxed);
  RecomputeMinLevel();
}

// Takes ownership of stream and deletes every sink registered before, including those added
// through AddSink. stream must therefore not be in the list already, or it would be deleted while
// registered.
void LogLine::SetSoleSink(StreamInterface* stream, int level) {
  StreamList doomed;
  {
    SinkState& sinks = Sinks();
    CritSectionScope cs(&sinks.lock);
    doomed.swap(sinks.streams);
    if (stream) AddSink(stream, level);
    RecomputeMinLevel();
  }
  // Destroyed outside the sink lock: a stream's destructor purges its queued
  // messages, which takes the queue registry's lock.
  for (auto& entry : doomed) delete entry.first;
}

void LogLine::AddSink(StreamInterface* stream, int level) {
  SinkState& sinks = Sinks();
  CritSectionScope cs(&sinks.lock);
  sinks.streams.push_back(std::make_pair(stream, level));
  RecomputeMinLevel();
}

// Removes the first entry for stream without deleting it, so the caller owns it again. Once this
// returns, no other thread is still writing a line to it through that entry.
void LogLine::RemoveSink(StreamInterface* stream) {
  SinkState& sinks = Sinks();
  CritSectionScope cs(&sinks.lock);
  for (auto it = sinks.streams.begin(); it != sinks.streams.end(); ++it) {
    if (it->first == stream) {
      sinks.streams.erase(it);
      break;
    }
  }
  RecomputeMinLevel();
}

// A null stream asks for the lowest level of all sinks. LS_NONE comes back when nothing matches.
int LogLine::SinkLevel(StreamInterface* stream) {
  SinkState& sinks = Sinks();
  CritSectionScope cs(&sinks.lock);
  int sev = LS_NONE;
  for (auto& entry : sinks.streams) {
    if (!stream || stream == entry.first) sev = std::min(sev, entry.second);
  }
  return sev;
}

// Call with the sink lock held, after any change to the debug level or the list; a stale minimum
// would no longer match what the outputs accept.
void LogLine::RecomputeMinLevel() {
  int min_sev = dbg_sev_.load(std::memory_order_relaxed);
  for (auto& entry : Sinks().streams) min_sev = std::min(min_sev, entry.second);
  min_sev_.store(min_sev, std::memory_order_relaxed);
}

// The clock starts at the first call, not at process start, so stamps count from the first
// timestamped line unless something asked earlier.
uint32_t LogLine::StartTime() {
  static const uint32_t g_start = TimeNowMs();
  return g_start;
}

time_t LogLine::WallClockStart() {
  static const time_t g_start_wallclock = time(nullptr);
  return g_start_wallclock;
}

// The array index is the returned level, so the order of names must follow the level values. Text
// starting with a digit is read as a number, "3" giving 3; anything else, "-1" included, gives
// LS_NONE.
int LogLine::ParseLevel(const std::string& s) {
  static const char* const kNames[] = {"LS_SENSITIVE", "LS_VERBOSE", "LS_INFO", "LS_WARNING", "LS_ERROR"};
  for (int i = 0; i < 5; ++i)
    if (s == kNames[i]) return i;
  if (!s.empty() && isdigit(static_cast<unsigned char>(s[0]))) return atoi(s.c_str());
  return LS_NONE;
}

const char* LogLine::LevelName(int sev) {
  static const char* const kNames[] = {"Sensitive", "Verbose", "Info", "Warning", "Error"};
  if (sev >= 0 && sev < 5) return kNames[sev];
  return "<unknown>";
}

const char* LogLine::FileBaseName(const char* path) {
  const char* end1 = ::strrchr(path, '/');
  const char* end2 = ::strrchr(path, '\\');
  if (!end1 && !end2) return path;
  // With one separator kind missing its pointer is null and the other is taken; with both, the
  // later one wins, so "a/b\c.cpp" gives "c.cpp".
  return (end1 > end2 ? end1 : end2) + 1;
}

void LogLine::SetDebugWriterForTesting(DebugWriter writer) { g_debug_writer.store(writer); }

void LogLine::WriteToDebug(const std::string& str, int sev) {
  if (DebugWriter writer = g_debug_writer.load()) {
    writer(str, sev);
    return;
  }
  // One write for the whole line so that lines of different threads do not
  // mix; a pipe may take a long line in parts.
  const char* p = str.data();
  size_t left = str.size();
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, p, left);
    // A signal may interrupt the write before anything went out, so it is retried; on other
    // failures the rest of the line is dropped, since there is nowhere to report it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void LogLine::WriteToSink(StreamInterface* stream, const std::string& str) {
  // The result is ignored: a sink that fails loses the line but stays registered.
  stream->WriteFully(str.data(), str.size(), nullptr, nullptr);
}

namespace {

void LogOneLine(int level, const char* label, const char* direction, const std::string& text) {
  VYR_LOG(level) << label << direction << text;
}

std::string UnprintableLine(int count) { return "## " + std::to_string(count) + " consecutive unprintable ##"; }

}  // namespace

// Input and output keep separate counts of unprintable bytes in state, so a binary run spanning
// several calls becomes one summary line. A call with null data writes out the pending count for
// its direction. Hex mode neither reads nor changes the counts.
void LogDataLines(int level, const char* label, bool input, const void* data, size_t len, bool hex_mode,
                  LogDataLinesState* state) {
  if (!LogLine::IsLoggable(level)) return;
  const char* direction = input ? " << " : " >> ";
  const int dir = input ? 1 : 0;

  if (!data) {
    if (state && state->unprintable_count_[dir]) {
      LogOneLine(level, label, direction, UnprintableLine(state->unprintable_count_[dir]));
      state->unprintable_count_[dir] = 0;
    }
    return;
  }

  const unsigned char* udata = static_cast<const unsigned char*>(data);
  if (hex_mode) {
    const size_t kLineSize = 24;
    // 24 bytes need 48 digits and 6 gaps, 24 * 9 / 4 = 54, plus two more characters, the last of
    // which holds the terminator.
    char hex_line[kLineSize * 9 / 4 + 2];
    char asc_line[kLineSize + 1];
    while (len > 0) {
      memset(asc_line, ' ', sizeof asc_line);
      memset(hex_line, ' ', sizeof hex_line);
      size_t line_len = len < kLineSize ? len : kLineSize;
      for (size_t i = 0; i < line_len; ++i) {
        unsigned char ch = udata[i];
        asc_line[i] = isprint(ch) ? static_cast<char>(ch) : '.';
        static const char kHex[] = "0123456789abcdef";
        // i / 4 adds one blank after every four bytes: byte 5 lands in columns 11 and 12. A short
        // last row keeps its blanks, so the columns still line up.
        hex_line[i * 2 + i / 4] = kHex[ch >> 4];
        hex_line[i * 2 + i / 4 + 1] = kHex[ch & 0xf];
      }
      asc_line[sizeof asc_line - 1] = 0;
      hex_line[sizeof hex_line - 1] = 0;
      LogOneLine(level, label, direction, std::string(asc_line) + " " + hex_line + " ");
      udata += line_len;
      len -= line_len;
    }
    return;
  }

  int consecutive_unprintable = state ? state->unprintable_count_[dir] : 0;
  const unsigned char* end = udata + len;
  while (udata < end) {
    const unsigned char* line = udata;
    const unsigned char* end_of_line = static_cast<const unsigned char*>(memchr(udata, '\n', end - udata));
    if (!end_of_line) {
      // Data without a final newline is handled as a complete line, so a line split over two calls
      // is logged as two.
      udata = end_of_line = end;
    } else {
      udata = end_of_line + 1;
    }
    bool is_printable = true;
    // A short line after unprintable data is most likely binary too.
    if (consecutive_unprintable && (end_of_line - line) < 4) is_printable = false;
    if (is_printable) {
      bool is_entirely_whitespace = true;
      for (const unsigned char* pos = line; pos < end_of_line; ++pos) {
        if (isspace(*pos)) continue;
        is_entirely_whitespace = false;
        if (!isprint(*pos)) {
          is_printable = false;
          break;
        }
      }
      // Blank lines inside a binary run join it, so they do not break the run into several
      // summaries.
      if (is_entirely_whitespace && consecutive_unprintable) is_printable = false;
    }
    if (!is_printable) {
      // Counts the newline too: 10 binary bytes and their '\n' add 11. Nothing is logged until a
      // printable line or a null-data call ends the run.
      consecutive_unprintable += static_cast<int>(udata - line);
      continue;
    }
    if (consecutive_unprintable) {
      LogOneLine(level, label, direction, UnprintableLine(consecutive_unprintable));
      consecutive_unprintable = 0;
    }
    while (end_of_line > line && isspace(*(end_of_line - 1))) --end_of_line;
    std::string str(reinterpret_cast<const char*>(line), end_of_line - line);
    if (str.find("Email") != std::string::npos || str.find("Passwd") != std::string::npos) {
      LogOneLine(level, label, direction, "## omitted for privacy ##");
    } else {
      LogOneLine(level, label, direction, str);
    }
  }
  // Leaves an unfinished run for the next call in this direction. Without a state, the count ends
  // with this call.
  if (state) state->unprintable_count_[dir] = consecutive_unprintable;
}
