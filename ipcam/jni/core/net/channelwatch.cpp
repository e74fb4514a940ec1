#include "channelwatch.h"

#include "thread.h"

CChannelWatch::CChannelWatch(Thread* thread, std::function<void()> ready)
    : thread_(thread),
      server_(thread != nullptr ? dynamic_cast<PhysicalSocketServer*>(thread->socketserver()) : nullptr),
      ready_(std::move(ready)) {
  if (server_ != nullptr) server_->AddDispatcher(this);
}

CChannelWatch::~CChannelWatch() {
  // Taken out under the server's lock: a wait running meanwhile no longer
  // reaches this object. A queued report goes with MessageHandler's destructor.
  if (server_ != nullptr) server_->RemoveDispatcher(this);
}

void CChannelWatch::Arm(SOCKET s, bool wantWrite) {
  socket_ = s;
  wantWrite_ = wantWrite;
}

uint32_t CChannelWatch::WantedEvents() { return DE_READ | (wantWrite_ ? DE_WRITE : 0u); }

void CChannelWatch::PrepareEvent(uint32_t /*ff*/) {}

void CChannelWatch::HandleEvent(uint32_t /*ff*/, int /*err*/) {
  // Unarmed until the pass has run: a socket that stays readable must not
  // win every wait and starve the thread's messages.
  socket_ = INVALID_SOCKET;
  // Queued by due time (now): a timer that fell due earlier runs first, as it
  // would have had the thread been awake.
  thread_->PostDelayed(0, this);
}

// An unarmed watch is an event dispatcher without an event: poll skips it.
platform::WakeupEvent* CChannelWatch::EventHandle() { return nullptr; }

SOCKET CChannelWatch::SocketHandle() { return socket_; }

bool CChannelWatch::DeliverPendingClose() { return false; }

void CChannelWatch::OnMessage(Message* /*msg*/) { ready_(); }
