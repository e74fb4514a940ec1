#pragma once
// Toolkit-neutral message windows. A window is a non-zero 32-bit id from a
// locked registry (never an address) that carries a title, a client rectangle
// and, optionally, a frame sink that shows pictures (a Qt pane, or a test sink
// that keeps them). Every function may be called from any thread; an unknown or
// destroyed handle gives the failure result of the function.
#include <cstdint>
#include <string>

namespace platform {

using WindowHandle = uint32_t;  // 0 is "no window"

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  // Empty as a Windows rectangle: no area.
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};

// One picture handed to a sink: `height` rows of `width` pixels in B, G, R, A
// byte order, rows `stride` bytes apart. `dest` is where it goes in the client
// area (its size equals width x height). The pixels are valid only during the
// call; a sink that keeps them copies.
struct FrameBGRA {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  Rect dest;
};

// Receives the pictures drawn into one window. Present is called on the
// drawing thread; it returns false when the picture could not be shown (the
// drawing engine then sets itself up again).
class IFrameSink {
 public:
  virtual ~IFrameSink() = default;
  virtual bool Present(const FrameBGRA& frame) = 0;
};

// Creates a window with a title and a client rectangle; 0 when the registry is
// full.
WindowHandle CreateWindowHandle(const std::string& title, const Rect& client = Rect{});
// Removes the window; false for an unknown handle. A sink still attached is
// detached (not deleted). Waits for a Present running on that window to end.
bool DestroyWindowHandle(WindowHandle hwnd);
bool IsWindow(WindowHandle hwnd);

bool GetWindowTitle(WindowHandle hwnd, std::string* title);
bool SetWindowTitle(WindowHandle hwnd, const std::string& title);
// Client rectangle in client coordinates; its origin is normally (0, 0).
bool GetClientRect(WindowHandle hwnd, Rect* rc);
bool SetClientRect(WindowHandle hwnd, const Rect& rc);
// First live window (lowest handle) with exactly this title; 0 when none.
WindowHandle FindWindowByTitle(const std::string& title);

// Attaches a sink (borrowed: the caller keeps it alive until it detaches it or
// destroys the window); replaces any earlier one. nullptr detaches.
bool AttachFrameSink(WindowHandle hwnd, IFrameSink* sink);
bool DetachFrameSink(WindowHandle hwnd);
bool HasFrameSink(WindowHandle hwnd);
// Hands a picture to the window's sink. False for an unknown window, a window
// without a sink, or when the sink refused it. Detaching and destroying wait
// until a Present in progress has returned.
bool PresentFrame(WindowHandle hwnd, const FrameBGRA& frame);

// The session state that the drawing engines check before they set up: the
// desktop is locked, or the screen saver runs. Both answer false on this
// platform; tests switch them.
bool IsDesktopLocked();
bool IsScreenSaverRunning();
void SetDesktopLockedForTest(bool locked);
void SetScreenSaverRunningForTest(bool running);

}  // namespace platform

// The window handle type that the Windows-shaped code passes around.
using HWND = platform::WindowHandle;
