#pragma once
// A minimal trace viewer for the kx_net tests: points the per-user runtime
// directory at a fresh folder (XDG_RUNTIME_DIR) and collects every datagram
// sent to the viewer title until it goes. Create it before anything traces.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class TraceReceiver {
 public:
  explicit TraceReceiver(std::string title = "DT ");
  ~TraceReceiver();
  TraceReceiver(const TraceReceiver&) = delete;
  TraceReceiver& operator=(const TraceReceiver&) = delete;

  bool listening() const { return fd_ >= 0; }
  // Every line so far, cut at its NUL.
  std::vector<std::string> Lines() const;
  // Waits for a line containing needle; "" on time-out.
  std::string WaitForLine(std::string_view needle, int timeoutMs) const;
  bool Contains(std::string_view needle) const;
  // The level field of "$$@@file(line)$$@@level$$@@message", -1 if malformed.
  static int Level(const std::string& line);

 private:
  void Run();

  std::string dir_;
  std::string oldRuntime_;
  bool hadOld_ = false;
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  std::vector<std::string> lines_;  // guarded by lock_
};
