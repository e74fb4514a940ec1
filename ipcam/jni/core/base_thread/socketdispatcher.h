#pragma once
// SocketDispatcher: the asynchronous socket of PhysicalSocketServer. Its
// enabled events are what the server's wait loop arms; the loop hands readiness
// back through HandleEvent, which emits the AsyncSocket signals in the order
// connect, accept, read, write, and keeps a close pending until all readable
// data has been taken (DeliverPendingClose).
#include <cstdint>

#include "StrivoExport.h"
#include "physicalsocket.h"
#include "physicalsocketserver.h"

class STRIVO_API SocketDispatcher : public Dispatcher, public PhysicalSocket {
 public:
  explicit SocketDispatcher(PhysicalSocketServer* ss);
  // Wraps an accepted socket (connected).
  SocketDispatcher(SOCKET s, PhysicalSocketServer* ss);
  ~SocketDispatcher() override;

  // Non-blocking, then added to the server.
  bool Register();
  // PhysicalSocket::Create (leaving the server first when re-created), then
  // Register and a fresh non-zero id.
  bool Create(int family, int type) override;
  virtual bool Create(int type);
  int Close() override;

  uint32_t WantedEvents() override;
  void PrepareEvent(uint32_t ff) override;
  void HandleEvent(uint32_t ff, int err) override;
  platform::WakeupEvent* EventHandle() override;
  SOCKET SocketHandle() override;
  // Signals a pending close once no byte is left to read. After that the
  // socket is not armed again (poll would keep reporting its hang-up) until it
  // is closed or re-created: true then too, "nothing to arm this pass".
  bool DeliverPendingClose() override;

  uint32_t id() const { return id_; }

 private:
  uint32_t id_;
  bool signal_close_;
  int signal_err_;
  bool close_delivered_;
};

// The factory operations of PhysicalSocketServer.
// A blocking socket not known to the server; null (last error set) on failure.
STRIVO_API Socket* CreatePhysicalSocket(PhysicalSocketServer* ss, int family, int type);
// A registered dispatcher; null on failure.
STRIVO_API AsyncSocket* CreateSocketDispatcher(PhysicalSocketServer* ss, int family, int type);
// Wraps an accepted socket in a registered dispatcher (id 0); null on failure.
STRIVO_API AsyncSocket* AdoptSocketDispatcher(PhysicalSocketServer* ss, SOCKET s);
