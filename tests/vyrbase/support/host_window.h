#pragma once
// A host window for the VyrBase tests: a message window made on the test's
// thread that keeps every message posted to it (with the text of an alarm
// payload), and a frame sink that counts the pictures drawn into it. Messages
// arrive while the test pumps (Pump, WaitFor).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/winmsg.h"

namespace vyrbasetest {

struct Posted {
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  std::string text;  // the alarm text of a payload
};

class HostWindow : public platform::IWindowHandler, public platform::IFrameSink {
 public:
  explicit HostWindow(const char* title = "vyrbase-host", bool withSink = true);
  ~HostWindow() override;
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  int pictures() const { return pictures_.load(); }
  // Handles what is queued for this thread now.
  void Pump();
  // Pumps until cond holds or the time runs out.
  bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 20000);
  std::vector<Posted> Messages();
  // Messages of one kind, in arrival order.
  std::vector<Posted> Messages(uint32_t message);
  void Forget();

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;
  bool Present(const platform::FrameBGRA& frame) override;

 private:
  HWND hwnd_ = 0;
  std::atomic<int> pictures_{0};
  std::mutex lock_;
  std::vector<Posted> messages_;  // guarded by lock_
};

}  // namespace vyrbasetest
