/*
 * Ties a non-blocking socket to its server's wait loop: registration makes it known there, the
 * enabled event bits say what to arm, and readiness comes back as signals. HandleEvent only
 * records a close; DeliverPendingClose emits it when called once nothing is left to read. The
 * functions at the end build plain or registered sockets.
 */
#include "socketdispatcher.h"

#include <sys/socket.h>

#include <atomic>
#include <cinttypes>

#include "debugtrace.h"

namespace {
std::atomic<uint32_t> g_next_id{0};  // any thread may create sockets
}

SocketDispatcher::SocketDispatcher(PhysicalSocketServer* ss)
    : PhysicalSocket(ss), id_(0), signal_close_(false), signal_err_(0), close_delivered_(false) {}

SocketDispatcher::SocketDispatcher(SOCKET s, PhysicalSocketServer* ss)
    : PhysicalSocket(ss, s), id_(0), signal_close_(false), signal_err_(0), close_delivered_(false) {}

SocketDispatcher::~SocketDispatcher() { Close(); }

bool SocketDispatcher::Register() {
  CDT_ASSERT(s_ != INVALID_SOCKET);
  // Set before the server learns of the socket, because a blocking call in a slot would stall the
  // whole wait loop.
  platform::SetNonBlocking(s_, 1);
  ss_->AddDispatcher(this);
  return true;
}

bool SocketDispatcher::Create(int family, int type) {
  if (!PhysicalSocket::Create(family, type)) return false;
  Register();
  uint32_t id;
  do {
    // Ids start at 1; after 4294967295 the sum wraps to 0, the mark of a closed socket, so the
    // loop draws again and gets 1.
    id = g_next_id.fetch_add(1) + 1;
  } while (id == 0);
  id_ = id;
  return true;
}

bool SocketDispatcher::Create(int type) { return Create(AF_INET, type); }

int SocketDispatcher::Close() {
  if (s_ == INVALID_SOCKET) return 0;
  id_ = 0;
  signal_close_ = false;
  close_delivered_ = false;
  // Leaves the server while the descriptor is still open; once closed, its number may be given to
  // another socket.
  ss_->RemoveDispatcher(this);
  return PhysicalSocket::Close();
}

uint32_t SocketDispatcher::WantedEvents() { return enabled_events_; }

void SocketDispatcher::PrepareEvent(uint32_t ff) {
  if (ff & DE_CONNECT) state_ = STATE_CONNECTED;
}

void SocketDispatcher::HandleEvent(uint32_t ff, int err) {
  // A slot that closes (id 0) or re-creates (new id) the socket stops the
  // rest of this batch, except a read.
  const uint32_t id = id_;
  if ((ff & DE_CONNECT) && id == id_) {
    // Cleared before the signal, so that an event the slot enables again stays enabled; the
    // branches below do the same.
    enabled_events_ &= ~DE_CONNECT;
    SignalConnectEvent(this);
  }
  if ((ff & DE_ACCEPT) && id == id_) {
    enabled_events_ &= ~DE_ACCEPT;
    SignalReadEvent(this);
  }
  if (ff & DE_READ) {
    enabled_events_ &= ~DE_READ;
    SignalReadEvent(this);
  }
  if ((ff & DE_WRITE) && id == id_) {
    enabled_events_ &= ~DE_WRITE;
    SignalWriteEvent(this);
  }
  if ((ff & DE_CLOSE) && id == id_ && !close_delivered_) {
    signal_close_ = true;
    signal_err_ = err;
  }
}

platform::WakeupEvent* SocketDispatcher::EventHandle() { return nullptr; }

SOCKET SocketDispatcher::SocketHandle() { return s_; }

bool SocketDispatcher::DeliverPendingClose() {
  if (close_delivered_) return true;  // reported once; poll would keep saying so
  if (!signal_close_) return false;
  char ch;
  // Peeking leaves the byte for the real reader. An orderly shutdown gives 0 and an error -1, and
  // both let the close go out.
  if (recv(static_cast<int>(s_), &ch, 1, MSG_PEEK | MSG_DONTWAIT) > 0) return false;  // data first
  state_ = STATE_CLOSED;
  // The flags are settled before the signal, since a slot may call Close, which resets them.
  signal_close_ = false;
  close_delivered_ = true;
  SignalCloseEvent(this, signal_err_);
  return true;
}

Socket* CreatePhysicalSocket(PhysicalSocketServer* ss, int family, int type) {
  auto* socket = new PhysicalSocket(ss);
  if (socket->Create(family, type)) return socket;
  delete socket;
  return nullptr;
}

AsyncSocket* CreateSocketDispatcher(PhysicalSocketServer* ss, int family, int type) {
  auto* dispatcher = new SocketDispatcher(ss);
  CDT_TRACE(5)("PhysicalSocketServer(0x%" PRIxPTR ")::CreateAsyncSocket,dispatcher=0x%" PRIxPTR,
               reinterpret_cast<uintptr_t>(ss), reinterpret_cast<uintptr_t>(dispatcher));
  if (dispatcher->Create(family, type)) return dispatcher;
  delete dispatcher;
  return nullptr;
}

AsyncSocket* AdoptSocketDispatcher(PhysicalSocketServer* ss, SOCKET s) {
  auto* dispatcher = new SocketDispatcher(s, ss);
  if (dispatcher->Register()) return dispatcher;
  delete dispatcher;
  return nullptr;
}
