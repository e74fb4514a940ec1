#pragma once
// Test helper: listens as the debug-trace viewer "DT " in a private runtime
// directory, so that a test can check the trace lines the code sent. A reader
// thread keeps the socket drained (the kernel queues only a few datagrams).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.h"
#include "platform/trace_sink.h"
#include "support/temp_dir.h"

class BaseTraceCapture {
 public:
  BaseTraceCapture() {
    std::string tmpl = vyrtest::TempTemplate("vyr-trace");
    root_ = mkdtemp(tmpl.data());
    const char* old = getenv("XDG_RUNTIME_DIR");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    std::string path = platform::UserRuntimeDir(true) + "/" + platform::kTraceViewerTitle;
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    reader_ = std::thread([this] {
      while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          DrainLocked();
        }
      }
    });
  }
  ~BaseTraceCapture() {
    stop_.store(true);
    reader_.join();
    close(fd_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    if (had_old_) {
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  BaseTraceCapture(const BaseTraceCapture&) = delete;
  BaseTraceCapture& operator=(const BaseTraceCapture&) = delete;

  // The messages received so far as "level|message", oldest first; clears them.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    DrainLocked();
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  void DrainLocked() {
    std::vector<char> buf(70000);
    for (;;) {
      ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      std::string line(buf.data(), strnlen(buf.data(), static_cast<size_t>(n)));
      // "$$@@file(line)$$@@level$$@@message"
      size_t a = line.find("$$@@", 4);
      size_t b = a == std::string::npos ? a : line.find("$$@@", a + 4);
      if (b != std::string::npos) {
        line = line.substr(a + 4, b - a - 4) + "|" + line.substr(b + 4);
      }
      lines_.push_back(line);
    }
  }

  std::string root_, old_;
  bool had_old_ = false;
  int fd_ = -1;
  std::mutex mutex_;
  std::vector<std::string> lines_;  // guarded by mutex_
  std::atomic<bool> stop_{false};
  std::thread reader_;
};
