/*
 * Redirects the runtime directory to a throwaway folder and collects the datagrams sent to a Unix
 * socket bound there. The viewer's constructor binds the socket first and starts the reader thread
 * last, so Run begins with a finished fd_. Run appends to received_ under lock_ and signals
 * arrived_, on which both waits sleep; the getters copy from the same vector under the same lock.
 * Parse needs no viewer and takes one line of trace text apart.
 */
#include "support/fake_trace_viewer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/path.h"
#include "support/temp_dir.h"

ScopedRuntimeDir::ScopedRuntimeDir() {
  std::string tmpl = vyrtest::TempTemplate("vyr-test-rt");
  const char* made = mkdtemp(tmpl.data());
  // When no folder could be made, the variable is still replaced, by an empty value.
  root_ = made != nullptr ? made : "";
  const char* old = getenv("XDG_RUNTIME_DIR");
  // An unset variable is kept apart from one set to "", so the destructor knows whether to restore
  // or unset it.
  had_old_ = old != nullptr;
  if (had_old_) old_ = old;
  setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
}

ScopedRuntimeDir::~ScopedRuntimeDir() {
  if (had_old_) {
    setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::error_code ec;
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

FakeTraceViewer::FakeTraceViewer(std::string title) {
  std::string dir = platform::UserRuntimeDir(true);
  if (dir.empty()) return;
  path_ = dir + "/" + title;
  sockaddr_un addr{};
  // Equal size is refused too: the zeroed addr must keep one byte after the copied path as its
  // terminator.
  if (path_.size() >= sizeof addr.sun_path) return;
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path_.data(), path_.size());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Connecting is the probe for a live owner: it fails when the file is missing or no socket is
  // bound to it any more, and the still unbound fd can then be used for bind.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    close(fd);  // a live viewer owns the name: leave it alone
    return;
  }
  unlink(path_.c_str());  // a file left by an earlier viewer
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
  reader_ = std::thread([this] { Run(); });
}

FakeTraceViewer::~FakeTraceViewer() {
  if (fd_ < 0) return;
  stop_ = true;
  // Run leaves poll after at most 20 ms and sees stop_; joining before close keeps it from polling
  // a closed descriptor.
  reader_.join();
  close(fd_);
  unlink(path_.c_str());
}

void FakeTraceViewer::Run() {
  std::vector<char> buf(70000);
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    // An empty datagram (n == 0) is kept and counts as one.
    if (n < 0) continue;
    std::lock_guard<std::mutex> hold(lock_);
    received_.emplace_back(buf.data(), static_cast<size_t>(n));
    arrived_.notify_all();
  }
}

std::vector<std::string> FakeTraceViewer::Datagrams() const {
  std::lock_guard<std::mutex> hold(lock_);
  return received_;
}

std::vector<std::string> FakeTraceViewer::Lines() const {
  std::vector<std::string> lines = Datagrams();
  for (std::string& l : lines) l = l.substr(0, strnlen(l.data(), l.size()));
  return lines;
}

void FakeTraceViewer::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  received_.clear();
}

bool FakeTraceViewer::WaitForCount(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> hold(lock_);
  return arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                           [&] { return received_.size() >= n; });
}

std::string FakeTraceViewer::WaitForLine(std::string_view needle, int timeout_ms) const {
  std::string found;
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate runs before the first sleep, so a line that came earlier matches as well; the
  // oldest match wins.
  arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
    for (const std::string& d : received_) {
      std::string line = d.substr(0, strnlen(d.data(), d.size()));
      if (line.find(needle) != std::string::npos) {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool FakeTraceViewer::Parse(std::string_view text, Line* out) {
  static constexpr std::string_view kMark = "$$@@";
  if (text.substr(0, kMark.size()) != kMark) return false;
  size_t a = text.find(kMark, kMark.size());
  if (a == std::string_view::npos) return false;
  size_t b = text.find(kMark, a + kMark.size());
  if (b == std::string_view::npos) return false;
  std::string_view head = text.substr(kMark.size(), a - kMark.size());
  size_t open = head.rfind('(');
  if (open == std::string_view::npos || head.back() != ')') return false;
  out->file = std::string(head.substr(0, open));
  out->line = atoi(std::string(head.substr(open + 1)).c_str());
  out->level = atoi(std::string(text.substr(a + kMark.size(), b - a - kMark.size())).c_str());
  out->message = std::string(text.substr(b + kMark.size()));
  return true;
}
