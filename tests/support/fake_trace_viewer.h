#pragma once
// Test helpers for the debug trace.
//
// ScopedRuntimeDir points the per-user runtime directory at a fresh temporary
// folder (through XDG_RUNTIME_DIR, which a dlopen'ed library sees too) and
// restores the environment when it goes. Create it before the viewer and
// before any thread that traces.
//
// FakeTraceViewer listens as a trace viewer: it binds the socket file named by
// its title in the runtime directory and collects every datagram on a thread
// of its own until it is destroyed.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class ScopedRuntimeDir {
 public:
  ScopedRuntimeDir();
  ~ScopedRuntimeDir();
  ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
  ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

  const std::string& root() const { return root_; }  // the XDG_RUNTIME_DIR value

 private:
  std::string root_;
  std::string old_;
  bool had_old_ = false;
};

class FakeTraceViewer {
 public:
  // Binds <runtime dir>/<title> (the directory is made when missing); a name
  // that a live viewer holds is left alone. Check listening() before relying
  // on it.
  explicit FakeTraceViewer(std::string title = "DT ");
  ~FakeTraceViewer();
  FakeTraceViewer(const FakeTraceViewer&) = delete;
  FakeTraceViewer& operator=(const FakeTraceViewer&) = delete;

  bool listening() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Every datagram so far, byte for byte (the trace's NUL included).
  std::vector<std::string> Datagrams() const;
  // The same, each cut at its first NUL.
  std::vector<std::string> Lines() const;
  void Clear();

  // Waits until at least n datagrams arrived; false on time-out.
  bool WaitForCount(size_t n, int timeout_ms) const;
  // Waits for a line containing needle and returns it ("" on time-out).
  std::string WaitForLine(std::string_view needle, int timeout_ms) const;

  // The fields of "$$@@<file>(<line>)$$@@<level>$$@@<message>".
  struct Line {
    std::string file;
    int line = 0;
    int level = 0;
    std::string message;
  };
  static bool Parse(std::string_view text, Line* out);

 private:
  void Run();

  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  std::vector<std::string> received_;  // guarded by lock_
};
