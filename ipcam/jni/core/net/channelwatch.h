#pragma once
// CChannelWatch: lets a device thread sleep until its channel's socket needs
// a pass, instead of waking every 10 ms to look. The socket is armed in the
// thread's own socket server; when the server's wait reports it (readable,
// closed, or writable while bytes wait to be sent), the watch disarms it and
// posts one message to the thread, whose handler runs the read pass and arms
// the socket again. The pass runs from the message loop, never inside the
// server's wait, so the thread's messages and timers keep their turn however
// fast the peer sends.
#include <functional>

#include "StrivoExport.h"
#include "messagehandler.h"
#include "physicalsocketserver.h"
#include "platform/wsa.h"

class Thread;

class STRIVO_API CChannelWatch : public Dispatcher, public MessageHandler {
 public:
  // `ready` runs on the thread for each report. The watch joins the thread's
  // socket server when that is a PhysicalSocketServer (see Usable).
  CChannelWatch(Thread* thread, std::function<void()> ready);
  ~CChannelWatch() override;
  CChannelWatch(const CChannelWatch&) = delete;
  CChannelWatch& operator=(const CChannelWatch&) = delete;

  // False when the thread's server cannot watch sockets: the owner polls.
  bool Usable() const { return server_ != nullptr; }
  // The thread's own calls (or any thread while it does not run). Waits for s
  // to be readable, and writable too when wantWrite; INVALID_SOCKET stops
  // watching. Arm again after each report: one report per arming.
  void Arm(SOCKET s, bool wantWrite);
  void Disarm() { Arm(INVALID_SOCKET, false); }
  bool Armed() const { return socket_ != INVALID_SOCKET; }

  // Dispatcher, called inside the server's wait on the thread.
  uint32_t WantedEvents() override;
  void PrepareEvent(uint32_t ff) override;
  void HandleEvent(uint32_t ff, int err) override;
  platform::WakeupEvent* EventHandle() override;  // none: nothing to wait for unarmed
  SOCKET SocketHandle() override;
  bool DeliverPendingClose() override;

  // MessageHandler: the posted report.
  void OnMessage(Message* msg) override;

 private:
  Thread* thread_;                       // not owned
  PhysicalSocketServer* server_;         // not owned; null when unusable
  std::function<void()> ready_;
  SOCKET socket_ = INVALID_SOCKET;       // the thread's only
  bool wantWrite_ = false;               // the thread's only
};
