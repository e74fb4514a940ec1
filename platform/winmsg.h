#pragma once
// Toolkit-neutral message windows. A window is a non-zero 32-bit id from a
// locked registry (never an address) that carries a title, a client rectangle
// and, optionally, a frame sink that shows pictures (a Qt pane, or a test sink
// that keeps them). Every function may be called from any thread; an unknown or
// destroyed handle gives the failure result of the function.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/wsa.h"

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
// Pictures drawn into a window that keeps the aspect get the largest centred
// part of its drawing area with the picture's shape; otherwise they fill it.
// Off for a new window; false for an unknown one.
bool SetKeepAspect(WindowHandle hwnd, bool keep);
bool KeepsAspect(WindowHandle hwnd);
// Hands a picture to the window's sink. False for an unknown window, a window
// without a sink, or when the sink refused it. Detaching and destroying wait
// until a Present in progress has returned, so a sink must not detach or
// destroy its own window from inside Present.
bool PresentFrame(WindowHandle hwnd, const FrameBGRA& frame);

// The session state that the drawing engines check before they set up: the
// desktop is locked, or the screen saver runs. Both answer false on this
// platform; tests switch them.
bool IsDesktopLocked();
bool IsScreenSaverRunning();
void SetDesktopLockedForTest(bool locked);
void SetScreenSaverRunningForTest(bool running);


// ---------------------------------------------------------------------------
// Messages. A window belongs to the thread that created it: posted and sent
// messages, timer ticks and socket notifications for it are handled on that
// thread, inside PumpWindowMessages / RunWindowMessageLoop (or a UI toolkit
// that drives the loop through the wake hook). Queued messages name their
// window by handle and creation serial: a message whose window was destroyed
// meanwhile is dropped and its payload freed.

inline constexpr uint32_t WM_QUIT = 0x0012;     // ends the owner's loop; never reaches a handler
inline constexpr uint32_t WM_COPYDATA = 0x004A;
inline constexpr uint32_t WM_TIMER = 0x0113;    // wparam: the timer id
inline constexpr uint32_t WM_USER = 0x0400;

// Base of the data a message carries.
class MessagePayload {
 public:
  virtual ~MessagePayload() = default;
};

struct WindowMessage {
  WindowHandle hwnd = 0;
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  // Posted: owned by the message; the layer deletes it after the handler
  // returns, unless the handler takes it (sets this to null). Sent: borrowed
  // from the sender for the call.
  MessagePayload* payload = nullptr;
};

// The procedure of a window; runs on the window's thread only.
class IWindowHandler {
 public:
  virtual ~IWindowHandler() = default;
  virtual int64_t OnWindowMessage(WindowMessage& msg) = 0;
};

// A window whose messages go to `handler` (borrowed; it must outlive the window
// or be replaced first). The calling thread becomes the window's thread.
WindowHandle CreateWindowHandle(const std::string& title, const Rect& client, IWindowHandler* handler);
// Replaces the handler (nullptr: messages are dropped). False for an unknown window.
bool SetWindowHandler(WindowHandle hwnd, IWindowHandler* handler);
// True when the calling thread is the window's thread.
bool IsWindowThread(WindowHandle hwnd);

// Queues a message for the window's thread; any thread. True: the payload now
// belongs to the message. False (unknown window, its thread gone): nothing was
// queued and the payload is still the caller's.
bool PostMessage(WindowHandle hwnd, uint32_t message, uint64_t wparam = 0, int64_t lparam = 0,
                 MessagePayload* payload = nullptr);
// Runs the handler on the window's thread and waits for it; on that thread the
// handler runs at once. While waiting, the caller keeps serving sends addressed
// to its own windows, so two threads sending to each other both complete. True
// when the handler ran (its result in *result when given); false when the
// window is unknown or destroyed, its thread ended, or it has no handler. The
// payload stays the sender's.
bool SendMessage(WindowHandle hwnd, uint32_t message, uint64_t wparam, int64_t lparam,
                 MessagePayload* payload = nullptr, int64_t* result = nullptr);

// Window timers: WM_TIMER with the id every `elapse_ms` (at least 1 ms apart),
// due by platform::NowMs (tests fake it). A tick is not queued up: a timer that
// came due several times while the thread was busy ticks once, and its next
// tick comes elapse_ms after the pass that took it. Setting an id that exists
// replaces its period and restarts it. Any thread; false for an unknown window.
bool SetTimer(WindowHandle hwnd, uint32_t id, uint32_t elapse_ms);
// False when the window or the timer is unknown.
bool KillTimer(WindowHandle hwnd, uint32_t id);

// Socket notification bits (the WSAAsyncSelect model).
inline constexpr uint32_t kFdRead = 0x01;
inline constexpr uint32_t kFdWrite = 0x02;
inline constexpr uint32_t kFdAccept = 0x08;
inline constexpr uint32_t kFdConnect = 0x10;
inline constexpr uint32_t kFdClose = 0x20;
// lparam of a notification: the event in the low 16 bits, the Windows Sockets
// error in the high 16 bits; wparam is the socket.
inline constexpr int64_t MakeSelectLParam(uint32_t event, int error) {
  return static_cast<int64_t>((static_cast<uint32_t>(error) << 16) | (event & 0xFFFF));
}
inline constexpr uint32_t SelectEvent(int64_t lparam) { return static_cast<uint32_t>(lparam) & 0xFFFF; }
inline constexpr int SelectError(int64_t lparam) { return static_cast<int>((static_cast<uint32_t>(lparam) >> 16) & 0xFFFF); }

// Asks for `message` on the window's thread when the socket becomes ready for
// one of `events`; 0 cancels. Replaces an earlier request for the socket.
// Read and accept are announced again once the previous notice was handled and
// the socket is still ready; connect and close once; write once after each
// AsyncSelect call (call it again after a send that would block). A read that
// finds the end of the stream is reported as close. The socket stays the
// caller's: cancel before closing it. False for an unknown window.
bool AsyncSelect(SOCKET s, WindowHandle hwnd, uint32_t message, uint32_t events);

// The calling thread's loop. Handles what is ready (sends first, then posted
// messages and socket notices in arrival order, then due timers), waiting up to
// wait_ms (-1: no limit) for something to arrive. Returns the number of
// messages handled (0 on time-out), or -1 when a WM_QUIT was taken.
int PumpWindowMessages(int wait_ms);
// As above, but posted messages for which `drop` answers true are taken from
// the queue unhandled (their payload freed) and count as handled; sends,
// timers, socket notices and WM_QUIT are served as usual. A caller that must
// keep user input from its windows while it waits passes the input ranges.
using MessageDropFilter = std::function<bool(uint32_t message)>;
int PumpWindowMessages(int wait_ms, const MessageDropFilter& drop);
// Pumps until a WM_QUIT arrives (PostMessage(hwnd, WM_QUIT) or PostQuitMessage).
void RunWindowMessageLoop();
// Makes the calling thread's loop end at its next pass.
void PostQuitMessage();
// For a toolkit that runs its own loop on the window thread: `hook` is called
// (on any thread, with no lock held) whenever something was queued for the
// calling thread; the toolkit then calls PumpWindowMessages(0) on its thread,
// and again after NextWindowTimerMs() milliseconds (-1: no timer armed).
void SetWindowQueueWakeHook(std::function<void()> hook);
int NextWindowTimerMs();

}  // namespace platform

// The window handle type that the Windows-shaped code passes around.
using HWND = platform::WindowHandle;
