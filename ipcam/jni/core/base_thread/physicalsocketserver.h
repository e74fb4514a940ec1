#pragma once
// The socket server over poll(2). It emulates the Windows event model that the
// runtime was shaped by: all sockets share one "socket event" (any ready socket)
// which wins over the event dispatchers, and every other waitable object (above
// all the wake-up signaler, a manual-reset event) brings an event of its own.
#include <memory>
#include <cstdint>
#include <vector>

#include "autolock.h"
#include "platform/wakeup.h"
#include "platform/wsa.h"
#include "socketserver.h"

// Readiness bits of a dispatcher.
enum DispatcherEvent : uint32_t {
  DE_READ = 0x0001,
  DE_WRITE = 0x0002,
  DE_CONNECT = 0x0004,
  DE_CLOSE = 0x0008,
  DE_ACCEPT = 0x0010,
};

// Network-event bits of the event model (FD_READ …), which the wait loop uses.
enum NetworkEventBits : uint32_t {
  FD_READ_EVENT = 0x01,
  FD_WRITE_EVENT = 0x02,
  FD_ACCEPT_EVENT = 0x08,
  FD_CONNECT_EVENT = 0x10,
  FD_CLOSE_EVENT = 0x20,
};

// The network events to arm for a set of dispatcher bits (FD_CLOSE always).
STRIVO_API uint32_t ToNetworkEvents(uint32_t events);

class STRIVO_API Dispatcher {
 public:
  virtual ~Dispatcher();
  virtual uint32_t WantedEvents() = 0;
  virtual void PrepareEvent(uint32_t ff) = 0;
  virtual void HandleEvent(uint32_t ff, int err) = 0;
  // The event an event dispatcher is waited for by; null for sockets.
  virtual platform::WakeupEvent* EventHandle() = 0;
  // INVALID_SOCKET for event dispatchers.
  virtual SOCKET SocketHandle() = 0;
  // True when a pending close was just signalled (nothing else this pass).
  virtual bool DeliverPendingClose() = 0;
};

class STRIVO_API PhysicalSocketServer : public SocketServer {
 public:
  PhysicalSocketServer();
  ~PhysicalSocketServer() override;  // every dispatcher but the signaler must be gone

  // The factory operations come with the socket classes; until they are here
  // they create nothing (null, with the thread's last error WSAEAFNOSUPPORT).
  Socket* CreateSocket(int family, int type) override;
  Socket* CreateSocket(int type) override;
  AsyncSocket* CreateAsyncSocket(int family, int type) override;
  AsyncSocket* CreateAsyncSocket(int type) override;

  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;

  // Any thread; handlers running inside Wait may add and remove too.
  void AddDispatcher(Dispatcher* dispatcher);
  void RemoveDispatcher(Dispatcher* dispatcher);

  // Tests: dispatchers registered now (the signaler included).
  size_t dispatcher_count();

 private:
  class Signaler;
  struct Ready;

  void DispatchSockets(const std::vector<Ready>& ready);

  std::vector<Dispatcher*> dispatchers_;  // guarded by crit_; not owned
  std::vector<size_t*> iterators_;        // positions of the running walks, innermost last; crit_
  std::unique_ptr<Signaler> signal_wakeup_;
  CCriticalSectionEx crit_;
  bool fWait_;  // true while Wait runs; the signaler clears it (Wait's thread only)
};

// A dispatcher that is waited for through an event of its own.
class STRIVO_API EventDispatcher : public Dispatcher {
 public:
  explicit EventDispatcher(PhysicalSocketServer* ss);
  ~EventDispatcher() override;

  virtual void Raise();  // any thread

  uint32_t WantedEvents() override;
  void PrepareEvent(uint32_t ff) override;  // resets the event
  void HandleEvent(uint32_t ff, int err) override;
  platform::WakeupEvent* EventHandle() override;
  SOCKET SocketHandle() override;
  bool DeliverPendingClose() override;

 private:
  PhysicalSocketServer* ss_;     // not owned
  std::unique_ptr<platform::WakeupEvent> hev_;  // null when it could not be made
};
