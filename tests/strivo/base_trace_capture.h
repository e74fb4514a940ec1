#pragma once
// Test helper: listens as the debug-trace viewer "DT " in a private runtime
// directory, so that a test can check the trace lines the code sent.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/trace_sink.h"

class BaseTraceCapture {
 public:
  BaseTraceCapture() {
    char tmpl[] = "/tmp/vyr-trace-XXXXXX";
    root_ = mkdtemp(tmpl);
    const char* old = getenv("XDG_RUNTIME_DIR");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    dir_ = platform::UserRuntimeDir(true);
    path_ = dir_ + "/" + platform::kTraceViewerTitle;
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int rcv = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    platform::SetTraceSendTimeoutMs(50);  // never stall a test on a full queue
  }
  ~BaseTraceCapture() {
    close(fd_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    if (had_old_) {
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    platform::SetTraceSendTimeoutMs(0);
  }
  BaseTraceCapture(const BaseTraceCapture&) = delete;
  BaseTraceCapture& operator=(const BaseTraceCapture&) = delete;

  // The messages received so far (the part behind the header), oldest first.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    std::vector<char> buf(70000);
    for (;;) {
      ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      std::string line(buf.data(), strnlen(buf.data(), static_cast<size_t>(n)));
      // "$$@@file(line)$$@@level$$@@message": keep "level|message".
      size_t a = line.find("$$@@", 4);
      size_t b = a == std::string::npos ? a : line.find("$$@@", a + 4);
      if (b != std::string::npos) {
        line = line.substr(a + 4, b - a - 4) + "|" + line.substr(b + 4);
      }
      out.push_back(line);
    }
    return out;
  }

 private:
  std::string root_, dir_, path_, old_;
  bool had_old_ = false;
  int fd_ = -1;
};
