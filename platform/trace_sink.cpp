#include "platform/trace_sink.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/path.h"

namespace platform {
namespace {

std::atomic<int> g_timeout_ms{kTraceSendTimeoutMs};

// One unbound datagram socket per process; sendto names the viewer each time.
// Made on first use, and again later if that failed (descriptors ran out).
std::atomic<int> g_fd{-1};

int SenderSocket() {
  int fd = g_fd.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int expected = -1;
  if (!g_fd.compare_exchange_strong(expected, fd, std::memory_order_acq_rel)) {
    close(fd);  // another thread made one first
    return expected;
  }
  return fd;
}

void ApplyTimeout(int fd, int ms) {
  struct timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The viewer that took the last line ("" for none). Plain storage without a
// destructor: traces may still run while the process tears its statics down.
std::mutex g_cache_lock;
char g_cached_path[sizeof(sockaddr_un::sun_path)];  // guarded by g_cache_lock
int g_applied_timeout_ms = -1;                       // guarded by g_cache_lock
int g_applied_fd = -1;                               // guarded by g_cache_lock

enum class SendResult { kTaken, kBusy, kNobody };

SendResult SendTo(int fd, const std::string& path, const char* data, size_t len) {
  struct sockaddr_un addr;
  if (path.size() >= sizeof addr.sun_path) return SendResult::kNobody;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.data(), path.size());
  for (;;) {
    ssize_t n = sendto(fd, data, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr),
                       sizeof addr);
    if (n >= 0) return SendResult::kTaken;
    if (errno == EINTR) continue;
    // A full queue that did not drain within the time-out: the viewer is
    // there but busy; the line is dropped and the viewer kept.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SendResult::kBusy;
    return SendResult::kNobody;
  }
}

// Keeps a printf conversion cut in half by the length limit out of the
// format: printf's behaviour on it is undefined.
size_t DropDanglingConversion(const char* fmt, size_t n) {
  static const char kModifiers[] = "-+ #0'I123456789.*$hlLqjzt";
  size_t i = 0;
  while (i < n) {
    if (fmt[i] != '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && strchr(kModifiers, fmt[j]) != nullptr) ++j;
    if (j >= n) return i;
    i = j + 1;  // the conversion character, "%%" included
  }
  return n;
}

}  // namespace

size_t FormatTraceLine(char* out, size_t cap, const char* file, int line, int level,
                       const char* fmt, va_list args) {
  // The header is formatted on its own: a '%' in a file name must not be read
  // as a conversion. For ordinary names the text equals the embedded form.
  char header[kTraceFormatMax + 1];
  int h = snprintf(header, sizeof header, "$$@@%s(%d)$$@@%d$$@@", file ? file : "", line, level);
  size_t hlen = h < 0 ? 0 : static_cast<size_t>(h);
  if (hlen > kTraceFormatMax) hlen = kTraceFormatMax;

  const char* body_fmt = fmt ? fmt : "";
  char cut_fmt[kTraceFormatMax + 1];
  size_t budget = kTraceFormatMax - hlen;
  size_t flen = strnlen(body_fmt, budget + 1);
  if (flen > budget) {
    size_t keep = DropDanglingConversion(body_fmt, budget);
    memcpy(cut_fmt, body_fmt, keep);
    cut_fmt[keep] = '\0';
    body_fmt = cut_fmt;
  }

  if (cap == 0) return 0;
  size_t copied = hlen < cap - 1 ? hlen : cap - 1;
  memcpy(out, header, copied);
  out[copied] = '\0';
  int m = vsnprintf(out + copied, cap - copied, body_fmt, args);
  return hlen + (m < 0 ? 0 : static_cast<size_t>(m));
}

bool SendTraceLine(const char* data, size_t len, const char* const* titles, size_t count) {
  int fd = SenderSocket();
  if (fd < 0 || data == nullptr || titles == nullptr) return false;
  std::string cached;
  {
    std::lock_guard<std::mutex> lock(g_cache_lock);
    int want = g_timeout_ms.load(std::memory_order_relaxed);
    if (want != g_applied_timeout_ms || fd != g_applied_fd) {
      ApplyTimeout(fd, want);
      g_applied_timeout_ms = want;
      g_applied_fd = fd;
    }
    cached = g_cached_path;
  }
  if (!cached.empty()) {
    SendResult r = SendTo(fd, cached, data, len);
    if (r != SendResult::kNobody) return r == SendResult::kTaken;
  }
  // Nobody at the remembered viewer (or none yet): look the titles up again.
  // A socket file must be there before the folder is worth checking.
  std::string dir = UserRuntimeDirPath();
  std::string found;
  bool taken = false;
  bool checked = false;
  for (size_t i = 0; i < count && found.empty(); ++i) {
    if (titles[i] == nullptr || titles[i][0] == '\0') continue;
    std::string path = dir + "/" + titles[i];
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (!checked) {
      if (UserRuntimeDir(false) != dir) break;  // not ours or not private
      checked = true;
    }
    SendResult r = SendTo(fd, path, data, len);
    if (r != SendResult::kNobody) {
      found = path;
      taken = r == SendResult::kTaken;
    }
  }
  std::lock_guard<std::mutex> lock(g_cache_lock);
  // found fits: SendTo accepted only paths shorter than sun_path.
  snprintf(g_cached_path, sizeof g_cached_path, "%s", found.c_str());
  return taken;
}

void TraceV(const char* file, int line, int level, bool fallback, const char* fmt,
            va_list args) {
  static const char* const kTitles[] = {kTraceViewerTitle, kTraceFallbackTitle};
  // Most lines fit the stack buffer; a longer one is formatted again at its size.
  char small[4096];
  va_list again;
  va_copy(again, args);
  size_t n = FormatTraceLine(small, sizeof small, file, line, level, fmt, args);
  const char* text = small;
  std::unique_ptr<char[]> big;
  if (n >= sizeof small) {
    if (n > kTraceTextMax) n = kTraceTextMax;
    big.reset(new char[n + 1]);
    FormatTraceLine(big.get(), n + 1, file, line, level, fmt, again);
    text = big.get();
  }
  va_end(again);
  SendTraceLine(text, n + 1, kTitles, fallback ? 2 : 1);
}

void SetTraceSendTimeoutMs(int ms) {
  g_timeout_ms.store(ms > 0 ? ms : kTraceSendTimeoutMs, std::memory_order_relaxed);
}

}  // namespace platform
