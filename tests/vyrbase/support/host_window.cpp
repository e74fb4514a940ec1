/*
 * Turns the traffic of a real window into records a test can query. WaitFor drives Pump, which
 * brings each message to OnWindowMessage; that stores a copy under lock_, and Messages hands out a
 * copy of the list, so a condition may read it between pumps. Pictures take a separate path
 * through Present, which only counts them.
 */
#include "support/host_window.h"

#include <chrono>

#include "vyrbase/VyrBaseTypes.h"
#include "support/wait.h"

namespace vyrbasetest {

HostWindow::HostWindow(const char* title, bool withSink) {
  hwnd_ = platform::CreateWindowHandle(title, platform::Rect{0, 0, 704, 576}, this);
  if (withSink) platform::AttachFrameSink(hwnd_, this);
}

HostWindow::~HostWindow() {
  platform::DetachFrameSink(hwnd_);
  platform::DestroyWindowHandle(hwnd_);
}

void HostWindow::Pump() {
  while (platform::PumpWindowMessages(0) > 0) {
  }
}

// The condition is tested before the deadline, so it gets at least one look even with a timeout of
// zero. A condition that never holds turns this into a timed pump.
bool HostWindow::WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(timeoutMs));
  for (;;) {
    Pump();
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::PumpWindowMessages(5);
  }
}

std::vector<Posted> HostWindow::Messages() {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

std::vector<Posted> HostWindow::Messages(uint32_t message) {
  std::vector<Posted> out;
  for (const Posted& p : Messages()) {
    if (p.message == message) out.push_back(p);
  }
  return out;
}

void HostWindow::Forget() {
  std::lock_guard<std::mutex> hold(lock_);
  messages_.clear();
}

int64_t HostWindow::OnWindowMessage(platform::WindowMessage& msg) {
  Posted p;
  p.message = msg.message;
  p.wparam = msg.wparam;
  p.lparam = msg.lparam;
  // The cast yields null for a payload of another type, and the text then stays empty.
  if (auto* alarm = dynamic_cast<AlarmTextPayload*>(msg.payload)) p.text = alarm->text();
  std::lock_guard<std::mutex> hold(lock_);
  messages_.push_back(p);
  return 0;
}

bool HostWindow::Present(const platform::FrameBGRA&) {
  ++pictures_;
  return true;
}

}  // namespace vyrbasetest
