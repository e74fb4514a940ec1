#include "platform/winmsg.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/wakeup.h"

namespace platform {
namespace {

constexpr size_t kMaxWindows = 65536;

struct ThreadQueue;

struct Window {
  std::string title;
  Rect client;
  IFrameSink* sink = nullptr;  // borrowed
  bool keepAspect = false;
  int presenting = 0;          // Present calls running outside the registry lock
  IWindowHandler* handler = nullptr;  // borrowed
  int dispatching = 0;                // handler calls running outside the registry lock
  uint64_t serial = 0;                // tells a window from a later one with the same handle
  std::shared_ptr<ThreadQueue> owner;
};

struct Registry {
  std::mutex mu;
  std::condition_variable idle;  // a Present or handler call has returned
  std::map<WindowHandle, std::shared_ptr<Window>> windows;
  WindowHandle next = 1;
  uint64_t next_serial = 1;
};

// A message waiting in a thread's queue.
struct Posted {
  WindowHandle hwnd = 0;
  uint64_t serial = 0;
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  MessagePayload* payload = nullptr;  // owned
  SOCKET sock = INVALID_SOCKET;       // a socket notice: re-armed once handled
  uint32_t sock_event = 0;
};

struct SendRequest {
  WindowHandle hwnd = 0;
  uint64_t serial = 0;
  WindowMessage msg;
  std::shared_ptr<ThreadQueue> sender;
  int64_t result = 0;
  bool done = false;  // guarded by the target queue's lock
  bool ran = false;
};

struct Timer {
  WindowHandle hwnd;
  uint64_t serial;
  uint32_t id;
  uint32_t elapse;
  uint64_t due;
};

struct Selection {
  SOCKET sock;
  WindowHandle hwnd;
  uint64_t serial;
  uint32_t message;
  uint32_t events;  // asked for
  uint32_t armed;   // not yet announced, or announced and handled again
};

struct ThreadQueue {
  std::mutex mu;
  std::deque<Posted> posts;
  std::deque<SendRequest*> sends;
  std::vector<Timer> timers;
  std::vector<Selection> sockets;
  bool alive = true;
  bool quit = false;
  std::function<void()> hook;
  WakeupEvent wake;

  void Wake() {
    std::function<void()> h;
    {
      std::lock_guard<std::mutex> lock(mu);
      h = hook;
    }
    wake.Set();
    if (h) h();
  }
};

// The calling thread's queue, made on first use; ended with the thread.
struct QueueSlot {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueSlot();
};
thread_local QueueSlot t_queue;

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_queue.queue) t_queue.queue = std::make_shared<ThreadQueue>();
  return t_queue.queue;
}

QueueSlot::~QueueSlot() {
  if (!queue) return;
  std::deque<Posted> posts;
  std::deque<SendRequest*> sends;
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    queue->alive = false;
    posts.swap(queue->posts);
    sends.swap(queue->sends);
    for (SendRequest* r : sends) r->done = true;  // released, not run
    queue->timers.clear();
    queue->sockets.clear();
    queue->hook = nullptr;
  }
  for (SendRequest* r : sends) r->sender->wake.Set();
  for (Posted& p : posts) delete p.payload;
}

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

// The window's owner queue and serial; false for an unknown window.
bool Lookup(WindowHandle hwnd, std::shared_ptr<ThreadQueue>* owner, uint64_t* serial) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  if (!w) return false;
  *owner = w->owner;
  *serial = w->serial;
  return true;
}

std::atomic<bool> g_desktopLocked{false};
std::atomic<bool> g_screenSaver{false};

}  // namespace

WindowHandle CreateWindowHandle(const std::string& title, const Rect& client) {
  return CreateWindowHandle(title, client, nullptr);
}

WindowHandle CreateWindowHandle(const std::string& title, const Rect& client, IWindowHandler* handler) {
  std::shared_ptr<ThreadQueue> owner = CurrentQueue();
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
  w->handler = handler;
  w->serial = r.next_serial++;
  w->owner = std::move(owner);
  r.windows.emplace(h, std::move(w));
  return h;
}

bool DestroyWindowHandle(WindowHandle hwnd) {
  Registry& r = Reg();
  std::unique_lock<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  if (!w) return false;
  r.windows.erase(hwnd);
  w->handler = nullptr;
  DetachAndWaitLocked(r, lock, *w);
  // A handler running on another thread finishes first; on the window's own
  // thread (a handler destroying its window) there is nothing to wait for.
  if (w->owner != t_queue.queue) r.idle.wait(lock, [&] { return w->dispatching == 0; });
  lock.unlock();
  // Its timers and socket requests go with it; queued messages are dropped
  // (and their payloads freed) when they come up.
  std::lock_guard<std::mutex> qlock(w->owner->mu);
  auto& timers = w->owner->timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.serial == w->serial; }),
               timers.end());
  auto& socks = w->owner->sockets;
  socks.erase(std::remove_if(socks.begin(), socks.end(), [&](const Selection& s) { return s.serial == w->serial; }),
              socks.end());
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

bool SetKeepAspect(WindowHandle hwnd, bool keep) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  if (!w) return false;
  w->keepAspect = keep;
  return true;
}

bool KeepsAspect(WindowHandle hwnd) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  return w && w->keepAspect;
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


bool SetWindowHandler(WindowHandle hwnd, IWindowHandler* handler) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto w = FindLocked(r, hwnd);
  if (!w) return false;
  w->handler = handler;
  return true;
}

bool IsWindowThread(WindowHandle hwnd) {
  std::shared_ptr<ThreadQueue> owner;
  uint64_t serial;
  return Lookup(hwnd, &owner, &serial) && owner == t_queue.queue;
}

namespace {

bool Enqueue(const std::shared_ptr<ThreadQueue>& q, Posted p) {
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (!q->alive) return false;
    q->posts.push_back(p);
  }
  q->Wake();
  return true;
}

// Calls the handler of a live window (serial checked); false when the window
// is gone or has no handler.
bool Deliver(WindowHandle hwnd, uint64_t serial, WindowMessage& msg, int64_t* result) {
  Registry& r = Reg();
  std::shared_ptr<Window> w;
  IWindowHandler* handler;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    w = FindLocked(r, hwnd);
    if (!w || w->serial != serial || !w->handler) return false;
    handler = w->handler;
    ++w->dispatching;
  }
  int64_t res = handler->OnWindowMessage(msg);
  if (result) *result = res;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    --w->dispatching;
  }
  r.idle.notify_all();
  return true;
}

// Serves the sends addressed to q's windows; the number served.
int ReceiveSends(const std::shared_ptr<ThreadQueue>& q) {
  int n = 0;
  for (;;) {
    SendRequest* req;
    {
      std::lock_guard<std::mutex> lock(q->mu);
      if (q->sends.empty()) return n;
      req = q->sends.front();
      q->sends.pop_front();
    }
    int64_t result = 0;
    bool ran = Deliver(req->hwnd, req->serial, req->msg, &result);
    std::shared_ptr<ThreadQueue> sender = req->sender;
    {
      // Under our lock: the sender reads `done` under it, so it cannot leave
      // (and free the request) before we are through.
      std::lock_guard<std::mutex> lock(q->mu);
      req->result = result;
      req->ran = ran;
      req->done = true;
      sender->wake.Set();
    }
    ++n;
  }
}

void Rearm(const std::shared_ptr<ThreadQueue>& q, SOCKET s, uint32_t event) {
  if (!(event & (kFdRead | kFdAccept))) return;  // the others are announced once
  std::lock_guard<std::mutex> lock(q->mu);
  for (Selection& sel : q->sockets) {
    if (sel.sock == s && (sel.events & event)) sel.armed |= event;
  }
}

short PollEventsFor(uint32_t armed) {
  short ev = 0;
  if (armed & (kFdRead | kFdAccept | kFdClose)) ev |= POLLIN;
  if (armed & (kFdWrite | kFdConnect)) ev |= POLLOUT;
  return ev;
}

int PendingError(SOCKET s) {
  int e = TakeSocketError(s);
  return e > 0 ? WsaErrorFromErrno(e) : 0;
}

// Turns poll's answer for one selection into notices; disarms what it announces.
void Announce(Selection& sel, short revents, std::vector<Posted>* out) {
  auto notice = [&](uint32_t event, int error) {
    Posted p;
    p.hwnd = sel.hwnd;
    p.serial = sel.serial;
    p.message = sel.message;
    p.wparam = sel.sock;
    p.lparam = MakeSelectLParam(event, error);
    p.sock = sel.sock;
    p.sock_event = event;
    out->push_back(p);
    sel.armed &= ~event;
  };
  if (revents & POLLNVAL) {
    sel.armed = 0;  // closed behind our back
    return;
  }
  const bool failed = (revents & (POLLERR | POLLHUP)) != 0;
  if (sel.armed & kFdConnect) {
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return;
    int err = PendingError(sel.sock);
    if (!err && (revents & POLLHUP)) err = WSAECONNREFUSED;
    notice(kFdConnect, err);
    if (err) {
      sel.armed = 0;  // a failed connect is its own end
      return;
    }
    if (sel.armed & kFdWrite) notice(kFdWrite, 0);
    return;
  }
  if ((sel.armed & kFdAccept) && (revents & POLLIN)) notice(kFdAccept, 0);
  if ((sel.armed & (kFdRead | kFdClose)) && (revents & POLLIN) && !(sel.events & kFdAccept)) {
    char probe;
    ssize_t n = recv(static_cast<int>(sel.sock), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      if (sel.armed & kFdRead) notice(kFdRead, 0);
    } else if (n == 0 || !(sel.armed & kFdRead) || failed) {
      int err = failed ? PendingError(sel.sock) : 0;
      if (sel.armed & kFdClose) notice(kFdClose, err);
      sel.armed = 0;
      return;
    }
  }
  if ((sel.armed & kFdWrite) && (revents & POLLOUT) && !failed) notice(kFdWrite, 0);
  if (failed) {
    if (sel.armed & kFdClose) notice(kFdClose, PendingError(sel.sock));
    sel.armed = 0;
  }
}

// Waits up to timeout_ms for a wake-up or socket readiness; readiness becomes
// queued notices.
void WaitForWork(const std::shared_ptr<ThreadQueue>& q, int timeout_ms) {
  std::vector<pollfd> fds;
  std::vector<SOCKET> socks;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    for (const Selection& sel : q->sockets) {
      short ev = PollEventsFor(sel.armed);
      if (!ev) continue;
      fds.push_back(pollfd{static_cast<int>(sel.sock), ev, 0});
      socks.push_back(sel.sock);
    }
  }
  fds.push_back(pollfd{q->wake.fd(), POLLIN, 0});
  int n = poll(fds.data(), fds.size(), timeout_ms);
  if (n <= 0) return;
  if (fds.back().revents) q->wake.Reset();
  std::vector<Posted> notices;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      for (Selection& sel : q->sockets) {
        if (sel.sock == socks[i]) Announce(sel, fds[i].revents, &notices);
      }
    }
    for (Posted& p : notices) q->posts.push_back(p);
  }
}

// Takes the timers of q due at `now`, earliest first, each re-armed for its
// next tick (no catching up on ticks missed while the thread was busy).
std::vector<Timer> TakeDueTimers(const std::shared_ptr<ThreadQueue>& q, uint64_t now) {
  std::vector<Timer> due;
  std::lock_guard<std::mutex> lock(q->mu);
  for (Timer& t : q->timers) {
    if (t.due > now) continue;
    due.push_back(t);
    t.due = now + t.elapse;
  }
  std::stable_sort(due.begin(), due.end(), [](const Timer& x, const Timer& y) { return x.due < y.due; });
  return due;
}

int64_t DelayToNextTimer(const std::shared_ptr<ThreadQueue>& q) {
  std::lock_guard<std::mutex> lock(q->mu);
  if (q->timers.empty()) return -1;
  uint64_t next = UINT64_MAX;
  for (const Timer& t : q->timers) next = std::min(next, t.due);
  uint64_t now = NowMs();
  return next <= now ? 0 : static_cast<int64_t>(next - now);
}

// Handles what is ready now; the number of handler calls, -1 after a WM_QUIT.
int DispatchReady(const std::shared_ptr<ThreadQueue>& q, const MessageDropFilter* drop = nullptr) {
  int n = ReceiveSends(q);
  // The posts present now; later ones wait for the next pass, so a handler
  // that keeps posting cannot starve the timers and the sockets.
  size_t batch;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (q->quit) {
      q->quit = false;
      return -1;
    }
    batch = q->posts.size();
  }
  for (size_t i = 0; i < batch; ++i) {
    Posted p;
    {
      std::lock_guard<std::mutex> lock(q->mu);
      if (q->posts.empty()) break;
      p = q->posts.front();
      q->posts.pop_front();
    }
    if (p.message == WM_QUIT) {
      delete p.payload;
      return -1;
    }
    WindowMessage msg{p.hwnd, p.message, p.wparam, p.lparam, p.payload};
    if (drop != nullptr && *drop && p.sock == INVALID_SOCKET && (*drop)(p.message)) {
      ++n;
    } else if (Deliver(p.hwnd, p.serial, msg, nullptr)) {
      ++n;
    }
    delete msg.payload;  // the receiver frees it (null when the handler kept it)
    if (p.sock != INVALID_SOCKET && p.serial != 0) Rearm(q, p.sock, p.sock_event);
    n += ReceiveSends(q);
  }
  for (const Timer& f : TakeDueTimers(q, NowMs())) {
    // A timer killed by an earlier handler of this pass does not tick.
    bool live;
    {
      std::lock_guard<std::mutex> lock(q->mu);
      live = std::any_of(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.serial == f.serial && t.id == f.id; });
    }
    if (!live) continue;
    WindowMessage msg{f.hwnd, WM_TIMER, f.id, 0, nullptr};
    if (Deliver(f.hwnd, f.serial, msg, nullptr)) ++n;
  }
  return n;
}

}  // namespace

bool PostMessage(WindowHandle hwnd, uint32_t message, uint64_t wparam, int64_t lparam, MessagePayload* payload) {
  std::shared_ptr<ThreadQueue> owner;
  uint64_t serial;
  if (!Lookup(hwnd, &owner, &serial)) return false;
  Posted p;
  p.hwnd = hwnd;
  p.serial = serial;
  p.message = message;
  p.wparam = wparam;
  p.lparam = lparam;
  p.payload = payload;
  return Enqueue(owner, p);
}

bool SendMessage(WindowHandle hwnd, uint32_t message, uint64_t wparam, int64_t lparam, MessagePayload* payload,
                 int64_t* result) {
  std::shared_ptr<ThreadQueue> owner;
  uint64_t serial;
  if (!Lookup(hwnd, &owner, &serial)) return false;
  WindowMessage msg{hwnd, message, wparam, lparam, payload};
  std::shared_ptr<ThreadQueue> self = CurrentQueue();
  if (owner == self) return Deliver(hwnd, serial, msg, result);

  SendRequest req;
  req.hwnd = hwnd;
  req.serial = serial;
  req.msg = msg;
  req.sender = self;
  {
    std::lock_guard<std::mutex> lock(owner->mu);
    if (!owner->alive) return false;
    owner->sends.push_back(&req);
  }
  owner->Wake();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(owner->mu);
      if (req.done) break;
    }
    ReceiveSends(self);
    pollfd p{self->wake.fd(), POLLIN, 0};
    if (poll(&p, 1, -1) > 0) self->wake.Reset();
  }
  // The wait may have swallowed a wake-up meant for our own queue.
  self->wake.Set();
  if (req.ran && result) *result = req.result;
  return req.ran;
}

bool SetTimer(WindowHandle hwnd, uint32_t id, uint32_t elapse_ms) {
  std::shared_ptr<ThreadQueue> owner;
  uint64_t serial;
  if (!Lookup(hwnd, &owner, &serial)) return false;
  uint32_t elapse = std::max<uint32_t>(elapse_ms, 1);
  {
    std::lock_guard<std::mutex> lock(owner->mu);
    if (!owner->alive) return false;
    uint64_t due = NowMs() + elapse;
    auto it = std::find_if(owner->timers.begin(), owner->timers.end(),
                           [&](const Timer& t) { return t.serial == serial && t.id == id; });
    if (it != owner->timers.end()) {
      it->elapse = elapse;
      it->due = due;
    } else {
      owner->timers.push_back(Timer{hwnd, serial, id, elapse, due});
    }
  }
  owner->Wake();  // the loop recomputes its sleep
  return true;
}

bool KillTimer(WindowHandle hwnd, uint32_t id) {
  std::shared_ptr<ThreadQueue> owner;
  uint64_t serial;
  if (!Lookup(hwnd, &owner, &serial)) return false;
  std::lock_guard<std::mutex> lock(owner->mu);
  auto it = std::find_if(owner->timers.begin(), owner->timers.end(),
                         [&](const Timer& t) { return t.serial == serial && t.id == id; });
  if (it == owner->timers.end()) return false;
  owner->timers.erase(it);
  return true;
}

bool AsyncSelect(SOCKET s, WindowHandle hwnd, uint32_t message, uint32_t events) {
  std::shared_ptr<ThreadQueue> owner;
  uint64_t serial;
  if (!Lookup(hwnd, &owner, &serial)) return false;
  {
    std::lock_guard<std::mutex> lock(owner->mu);
    if (!owner->alive) return false;
    auto& socks = owner->sockets;
    socks.erase(std::remove_if(socks.begin(), socks.end(), [&](const Selection& sel) { return sel.sock == s; }),
                socks.end());
    // Notices already queued for the socket are void now.
    for (Posted& p : owner->posts) {
      if (p.sock == s) p.serial = 0;
    }
    if (events) socks.push_back(Selection{s, hwnd, serial, message, events, events});
  }
  owner->Wake();
  return true;
}

int PumpWindowMessages(int wait_ms) { return PumpWindowMessages(wait_ms, MessageDropFilter()); }

int PumpWindowMessages(int wait_ms, const MessageDropFilter& drop) {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  const uint64_t start = NowUs();
  for (;;) {
    WaitForWork(q, 0);  // sockets that are ready now
    int n = DispatchReady(q, &drop);
    if (n != 0) return n;
    int64_t timeout = wait_ms;
    if (wait_ms >= 0) {
      int64_t elapsed = static_cast<int64_t>((NowUs() - start) / 1000);
      if (elapsed >= wait_ms) return 0;
      timeout = wait_ms - elapsed;
    }
    int64_t next = DelayToNextTimer(q);
    if (next >= 0 && (timeout < 0 || next < timeout)) timeout = next;
    if (timeout == 0 && wait_ms == 0) return 0;
    WaitForWork(q, static_cast<int>(std::min<int64_t>(timeout, INT32_MAX)));
  }
}

void RunWindowMessageLoop() {
  while (PumpWindowMessages(-1) >= 0) {
  }
}

void PostQuitMessage() {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(q->mu);
    q->quit = true;
  }
  q->wake.Set();
}

void SetWindowQueueWakeHook(std::function<void()> hook) {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q->mu);
  q->hook = std::move(hook);
}

int NextWindowTimerMs() {
  int64_t next = DelayToNextTimer(CurrentQueue());
  return static_cast<int>(std::min<int64_t>(next, INT32_MAX));
}

}  // namespace platform
