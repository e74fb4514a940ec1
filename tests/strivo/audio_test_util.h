#pragma once
// Helpers of the audio tests: a temporary folder, raw file I/O, an ffmpeg run
// and a listener that collects the core's trace lines.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.h"
#include "support/temp_dir.h"

namespace audiotest {

inline std::string MakeTempDir() {
  std::string tmpl = vyrtest::TempTemplate("vyr-audio");
  const char* dir = mkdtemp(tmpl.data());
  return dir ? dir : "";
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const void* data, size_t len) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(len));
}

// Runs a fixed command line built by the test from its own temp paths.
inline int Run(const std::string& cmd) { return std::system(cmd.c_str()); }

// 16-bit mono tone that starts with a non-zero sample and never hits zero
// exactly (so leading silence can be stripped).
inline std::vector<uint8_t> Tone(int samples, int period, int amplitude = 8000) {
  std::vector<uint8_t> out(samples * 2);
  for (int i = 0; i < samples; ++i) {
    int v = (i % period) < period / 2 ? amplitude : -amplitude;
    v += (i % 7) + 1;  // never 0
    out[2 * i] = static_cast<uint8_t>(v & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  return out;
}

// Binds the trace viewer socket in a private runtime folder and keeps every
// line the process traces. Construct before the first trace of the test.
class TraceListener {
 public:
  TraceListener() {
    dir_ = MakeTempDir();
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    const std::string rt = platform::UserRuntimeDir(true);
    path_ = rt + "/DT ";
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path_.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    timeval tv{0, 50000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    thread_ = std::thread([this] { Loop(); });
  }
  ~TraceListener() {
    stop_ = true;
    thread_.join();
    close(fd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Lines whose message contains text.
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> g(mu_);
    int n = 0;
    for (auto& l : lines_) n += l.find(text) != std::string::npos;
    return n;
  }
  // Waits until Count(text) > 0 or the time is up.
  bool WaitFor(const std::string& text, int ms = 3000) {
    for (int i = 0; i < ms / 10; ++i) {
      if (Count(text) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Count(text) > 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mu_);
    lines_.clear();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(mu_);
    return lines_;
  }

 private:
  void Loop() {
    std::vector<char> buf(70000);
    while (!stop_) {
      ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
      if (n > 0) {
        std::lock_guard<std::mutex> g(mu_);
        lines_.emplace_back(buf.data(), strnlen(buf.data(), n));
      }
    }
  }
  std::string dir_, path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace audiotest
