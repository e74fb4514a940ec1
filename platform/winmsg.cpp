#include "platform/winmsg.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace platform {
namespace {

constexpr size_t kMaxWindows = 65536;

struct Window {
  std::string title;
  Rect client;
  IFrameSink* sink = nullptr;  // borrowed
  int presenting = 0;          // Present calls running outside the registry lock
};

struct Registry {
  std::mutex mu;
  std::condition_variable idle;  // a Present call has returned
  std::map<WindowHandle, std::shared_ptr<Window>> windows;
  WindowHandle next = 1;
};

Registry& Reg() {
  static Registry* r = new Registry;  // never destroyed: windows may outlive static teardown order
  return *r;
}

std::shared_ptr<Window> FindLocked(Registry& r, WindowHandle hwnd) {
  auto it = r.windows.find(hwnd);
  return it == r.windows.end() ? nullptr : it->second;
}

// Detaches the sink and waits until no Present of the window runs any more.
void DetachAndWaitLocked(Registry& r, std::unique_lock<std::mutex>& lock, Window& w) {
  w.sink = nullptr;
  r.idle.wait(lock, [&] { return w.presenting == 0; });
}

std::atomic<bool> g_desktopLocked{false};
std::atomic<bool> g_screenSaver{false};

}  // namespace

WindowHandle CreateWindowHandle(const std::string& title, const Rect& client) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  if (r.windows.size() >= kMaxWindows) return 0;
  // Handles rise and wrap, skipping 0 and live ids, so a stale handle is not
  // soon given to a new window.
  while (r.next == 0 || r.windows.count(r.next)) ++r.next;
  WindowHandle h = r.next++;
  auto w = std::make_shared<Window>();
  w->title = title;
  w->client = client;
  r.windows.emplace(h, std::move(w));
  return h;
}

bool DestroyWindowHandle(WindowHandle hwnd) {
  Registry& r = Reg();
  std::unique_lock<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  if (!w) return false;
  r.windows.erase(hwnd);
  DetachAndWaitLocked(r, lock, *w);
  return true;
}

bool IsWindow(WindowHandle hwnd) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  return FindLocked(r, hwnd) != nullptr;
}

bool GetWindowTitle(WindowHandle hwnd, std::string* title) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  if (!w || !title) return false;
  *title = w->title;
  return true;
}

bool SetWindowTitle(WindowHandle hwnd, const std::string& title) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  if (!w) return false;
  w->title = title;
  return true;
}

bool GetClientRect(WindowHandle hwnd, Rect* rc) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  if (!w || !rc) return false;
  *rc = w->client;
  return true;
}

bool SetClientRect(WindowHandle hwnd, const Rect& rc) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  if (!w) return false;
  w->client = rc;
  return true;
}

WindowHandle FindWindowByTitle(const std::string& title) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  for (const auto& [h, w] : r.windows) {
    if (w->title == title) return h;
  }
  return 0;
}

bool AttachFrameSink(WindowHandle hwnd, IFrameSink* sink) {
  if (!sink) return DetachFrameSink(hwnd);
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  if (!w) return false;
  w->sink = sink;
  return true;
}

bool DetachFrameSink(WindowHandle hwnd) {
  Registry& r = Reg();
  std::unique_lock<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  if (!w) return false;
  DetachAndWaitLocked(r, lock, *w);
  return true;
}

bool HasFrameSink(WindowHandle hwnd) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  return w && w->sink;
}

bool PresentFrame(WindowHandle hwnd, const FrameBGRA& frame) {
  Registry& r = Reg();
  std::shared_ptr<Window> w;
  IFrameSink* sink = nullptr;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    w = FindLocked(r, hwnd);
    if (!w || !w->sink) return false;
    sink = w->sink;
    ++w->presenting;
  }
  // The sink runs without the registry lock: it may ask for the client
  // rectangle or post to its own thread.
  bool ok = sink->Present(frame);
  {
    std::lock_guard<std::mutex> lock(r.mu);
    --w->presenting;
  }
  r.idle.notify_all();
  return ok;
}

bool IsDesktopLocked() { return g_desktopLocked.load(); }
bool IsScreenSaverRunning() { return g_screenSaver.load(); }
void SetDesktopLockedForTest(bool locked) { g_desktopLocked.store(locked); }
void SetScreenSaverRunningForTest(bool running) { g_screenSaver.store(running); }

}  // namespace platform
