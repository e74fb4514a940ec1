#pragma once
// Helpers of the Tessel tests: the offscreen application, a private resource
// folder, profile and runtime folder per test, BMP fixtures, a trace receiver
// and a receiver window that records the controls' notifications.
#include <QApplication>
#include <QImage>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/winmsg.h"

namespace tesseltest {

// The QApplication of the test program (offscreen), with the message pump.
QApplication& App();
// Declared first in a fixture, so that its widget members come after the application.
struct AppGuard {
  AppGuard() { App(); }
};

// A temporary folder that serves as $VYR_RES_DIR, the application profile
// and $XDG_RUNTIME_DIR for the lifetime of the object; everything is put
// back afterwards.
class ScopedEnv {
 public:
  ScopedEnv();
  ~ScopedEnv();
  const std::string& root() const { return root_; }
  std::string ResDir() const { return root_ + "/res"; }
  std::string ProfilePath() const { return root_ + "/profile.ini"; }
  // Writes img as a 24-bit BMP file at root-relative rel (folders made).
  std::string WriteBmp(const std::string& rel, const QImage& img) const;
  // Writes a text file at root-relative rel.
  std::string WriteFile(const std::string& rel, const std::string& text) const;

 private:
  std::string root_;
  std::string old_res_, old_rt_;
  bool had_res_ = false, had_rt_ = false;
};

// A solid image with optional magenta (key) pixels.
QImage Solid(int w, int h, QRgb colour);

// Binds the trace viewer title in the runtime folder (set it first) and keeps
// the lines it receives.
class TraceReceiver {
 public:
  explicit TraceReceiver(const std::string& title);
  ~TraceReceiver();
  bool ok() const { return fd_ >= 0; }
  // The first line holding needle that arrives within timeout_ms; "" if none.
  std::string WaitForLine(const std::string& needle, int timeout_ms = 2000);
  std::vector<std::string> Lines();

 private:
  int fd_ = -1;
  std::string path_;
  std::vector<std::string> lines_;
};

// One notification as the receiver saw it.
struct Notice {
  uint32_t message = 0;
  uint32_t id = 0;    // the control id (low word of wparam for WM_COMMAND)
  uint32_t code = 0;  // BN_* or the NMHDR code
  int pos = 0;        // NMSLIDEREX::nPos
  int64_t lparam = 0;
  bool tracking = false;  // what on_notice reported when it came
};

// A receiver window bound to nothing but itself.
class Receiver : public platform::IWindowHandler {
 public:
  Receiver();
  ~Receiver() override;
  HWND hwnd() const { return hwnd_; }
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;
  std::vector<Notice> notices;
  // Called for each notice; its result is kept in Notice::tracking.
  std::function<bool()> probe;

 private:
  HWND hwnd_;
};

}  // namespace tesseltest
