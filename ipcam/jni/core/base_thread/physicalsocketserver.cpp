#include "physicalsocketserver.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "debugtrace.h"
#include "logging.h"
#include "socketdispatcher.h"
#include "platform/clock.h"

uint32_t ToNetworkEvents(uint32_t events) {
  uint32_t net = FD_CLOSE_EVENT;
  if (events & DE_READ) net |= FD_READ_EVENT;
  if (events & DE_WRITE) net |= FD_WRITE_EVENT;
  if (events & DE_CONNECT) net |= FD_CONNECT_EVENT;
  if (events & DE_ACCEPT) net |= FD_ACCEPT_EVENT;
  return net;
}

SocketFactory::~SocketFactory() = default;
void SocketServer::SetMessageQueue(MessageQueue* /*queue*/) {}
Dispatcher::~Dispatcher() = default;

// The wake-up: an event dispatcher that ends the running Wait.
class PhysicalSocketServer::Signaler : public EventDispatcher {
 public:
  Signaler(PhysicalSocketServer* ss, bool* pf) : EventDispatcher(ss), pf_(pf) {}
  void HandleEvent(uint32_t /*ff*/, int /*err*/) override {
    if (pf_) *pf_ = false;
  }

 private:
  bool* pf_;  // the server's waiting flag
};

// One armed socket of a pass and what poll said about it.
struct PhysicalSocketServer::Ready {
  Dispatcher* dispatcher;
  SOCKET socket;
  uint32_t armed;  // network events
  short revents;
};

PhysicalSocketServer::PhysicalSocketServer() : fWait_(false) {
  signal_wakeup_ = std::make_unique<Signaler>(this, &fWait_);
}

PhysicalSocketServer::~PhysicalSocketServer() {
  signal_wakeup_.reset();
  CDT_ASSERT(dispatchers_.empty());
}

Socket* PhysicalSocketServer::CreateSocket(int family, int type) {
  return CreatePhysicalSocket(this, family, type);
}
Socket* PhysicalSocketServer::CreateSocket(int type) { return CreateSocket(AF_INET, type); }
AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int family, int type) {
  return CreateSocketDispatcher(this, family, type);
}
AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int type) { return CreateAsyncSocket(AF_INET, type); }

namespace {

// The wait whose handlers this thread is running, and whether one of them
// asked it to end (a wait nested in a handler marks a frame of its own).
struct DispatchFrame {
  const PhysicalSocketServer* server = nullptr;
  bool woken = false;
};
thread_local DispatchFrame* t_dispatch = nullptr;

// Marks the handlers' run of one pass of a wait.
class DispatchScope {
 public:
  explicit DispatchScope(const PhysicalSocketServer* server) : saved_(t_dispatch) {
    frame_.server = server;
    t_dispatch = &frame_;
  }
  ~DispatchScope() { t_dispatch = saved_; }
  bool woken() const { return frame_.woken; }

 private:
  DispatchFrame frame_;
  DispatchFrame* saved_;
};

}  // namespace

void PhysicalSocketServer::WakeUp() {
  // A post from a handler this wait runs (a socket's report queued for the
  // thread) ends the wait once the handlers are done: no signal, and no
  // second poll to take it back.
  if (t_dispatch != nullptr && t_dispatch->server == this) {
    t_dispatch->woken = true;
    return;
  }
  signal_wakeup_->Raise();
}

void PhysicalSocketServer::AddDispatcher(Dispatcher* pdispatcher) {
  CritSectionScope cs(&crit_);
  if (std::find(dispatchers_.begin(), dispatchers_.end(), pdispatcher) != dispatchers_.end()) return;
  dispatchers_.push_back(pdispatcher);
}

void PhysicalSocketServer::RemoveDispatcher(Dispatcher* pdispatcher) {
  CritSectionScope cs(&crit_);
  auto pos = std::find(dispatchers_.begin(), dispatchers_.end(), pdispatcher);
  if (pos == dispatchers_.end()) {
    VYR_LOG(LS_WARNING) << "PhysicalSocketServer asked to remove a unknown "
                        << "dispatcher, potentially from a duplicate call to Add.";
    return;
  }
  size_t index = static_cast<size_t>(pos - dispatchers_.begin());
  dispatchers_.erase(pos);
  // Running walks that passed the entry step back one, so none skips or
  // repeats a dispatcher, and their end bounds shrink with the list.
  for (size_t* it : iterators_) {
    if (index < *it) --*it;
  }
}

size_t PhysicalSocketServer::dispatcher_count() {
  CritSectionScope cs(&crit_);
  return dispatchers_.size();
}

namespace {

short PollEventsFor(uint32_t net) {
  short events = 0;
  if (net & (FD_READ_EVENT | FD_ACCEPT_EVENT)) events |= POLLIN;
  if (net & FD_READ_EVENT) events |= POLLRDHUP;
  if (net & (FD_WRITE_EVENT | FD_CONNECT_EVENT)) events |= POLLOUT;
  return events;  // errors and hang-ups are always reported
}

// What the event model would have recorded for a socket: network events and
// their error codes (indexed by bit position), from poll's answer.
struct NetworkEvents {
  uint32_t events = 0;
  int error[6] = {0, 0, 0, 0, 0, 0};
};

int BitIndex(uint32_t bit) {
  switch (bit) {
    case FD_READ_EVENT: return 0;
    case FD_WRITE_EVENT: return 1;
    case FD_ACCEPT_EVENT: return 3;
    case FD_CONNECT_EVENT: return 4;
    default: return 5;  // FD_CLOSE_EVENT
  }
}

void Record(NetworkEvents* ne, uint32_t bit, int err) {
  ne->events |= bit;
  ne->error[BitIndex(bit)] = err;
}

NetworkEvents EnumNetworkEvents(SOCKET s, uint32_t armed, short revents) {
  NetworkEvents ne;
  int err = 0;
  if (revents & POLLERR) {
    int e = platform::TakeSocketError(s);
    err = e > 0 ? platform::WsaErrorFromErrno(e) : 0;
  }
  const bool hangup = (revents & (POLLHUP | POLLERR)) != 0;
  if (armed & FD_CONNECT_EVENT) {
    // A connect in progress ends as writable (done) or with an error/hang-up.
    if (revents & (POLLOUT | POLLERR | POLLHUP)) {
      if (!err && (revents & POLLHUP)) err = platform::WSAECONNREFUSED;
      Record(&ne, FD_CONNECT_EVENT, err);
    }
    return ne;
  }
  if ((armed & FD_WRITE_EVENT) && (revents & POLLOUT) && !hangup) Record(&ne, FD_WRITE_EVENT, 0);
  if (revents & POLLIN) {
    if (armed & FD_ACCEPT_EVENT) {
      Record(&ne, FD_ACCEPT_EVENT, 0);
    } else if (armed & FD_READ_EVENT) {
      // Bytes without the peer's end (poll says POLLRDHUP once it sent
      // one): readable, no look needed. That look was a system call more
      // at each wake of every streaming socket.
      if (!(revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        Record(&ne, FD_READ_EVENT, 0);
        return ne;
      }
      char probe;
      ssize_t n = recv(static_cast<int>(s), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0) {
        Record(&ne, FD_CLOSE_EVENT, err);  // orderly shutdown with nothing left to read
        return ne;
      }
      Record(&ne, FD_READ_EVENT, 0);
      return ne;  // the close comes once the data has been read
    }
  }
  if (hangup) Record(&ne, FD_CLOSE_EVENT, err);
  return ne;
}

const struct {
  uint32_t bit;
  const char* text;
} kBitWarnings[] = {
    {FD_READ_EVENT, "PhysicalSocketServer got FD_READ_BIT error "},
    {FD_WRITE_EVENT, "PhysicalSocketServer got FD_WRITE_BIT error "},
    {FD_CONNECT_EVENT, "PhysicalSocketServer got FD_CONNECT_BIT error "},
    {FD_ACCEPT_EVENT, "PhysicalSocketServer got FD_ACCEPT_BIT error "},
    {FD_CLOSE_EVENT, "PhysicalSocketServer got FD_CLOSE_BIT error "},
};

}  // namespace

void PhysicalSocketServer::DispatchSockets(const std::vector<Ready>& ready) {
  size_t i = 0;
  size_t end = dispatchers_.size();
  iterators_.push_back(&i);
  iterators_.push_back(&end);
  while (i < end && i < dispatchers_.size()) {
    Dispatcher* disp = dispatchers_[i++];
    SOCKET s = disp->SocketHandle();
    if (s == INVALID_SOCKET) continue;
    const Ready* r = nullptr;
    for (const Ready& candidate : ready) {
      if (candidate.dispatcher == disp && candidate.socket == s) {
        r = &candidate;
        break;
      }
    }
    if (!r || r->revents == 0) continue;  // not armed in this pass, or nothing happened
    NetworkEvents ne = EnumNetworkEvents(s, r->armed, r->revents);
    for (const auto& w : kBitWarnings) {
      int code = ne.error[BitIndex(w.bit)];
      if ((ne.events & w.bit) && code != 0) VYR_LOG(LS_WARNING) << w.text << code;
    }
    uint32_t ff = 0;
    int errcode = 0;
    if (ne.events & FD_READ_EVENT) ff |= DE_READ;
    if (ne.events & FD_WRITE_EVENT) ff |= DE_WRITE;
    if (ne.events & FD_CONNECT_EVENT) {
      int code = ne.error[BitIndex(FD_CONNECT_EVENT)];
      if (code == 0) {
        ff |= DE_CONNECT;
      } else {
        ff |= DE_CLOSE;
        errcode = code;
      }
    }
    if (ne.events & FD_ACCEPT_EVENT) ff |= DE_ACCEPT;
    if (ne.events & FD_CLOSE_EVENT) {
      ff |= DE_CLOSE;
      errcode = ne.error[BitIndex(FD_CLOSE_EVENT)];
    }
    if (ff != 0) {
      disp->PrepareEvent(ff);
      disp->HandleEvent(ff, errcode);
    }
  }
  CDT_ASSERT(iterators_.back() == &end);
  iterators_.pop_back();
  CDT_ASSERT(iterators_.back() == &i);
  iterators_.pop_back();
}

bool PhysicalSocketServer::Wait(int cmsWait, bool process_io) {
  const uint64_t start = platform::NowMs();
  int64_t cmsElapsed = 0;
  fWait_ = true;
  std::vector<pollfd> fds;
  std::vector<Ready> sockets;
  std::vector<Dispatcher*> event_owners;
  while (fWait_) {
    fds.clear();
    sockets.clear();
    event_owners.clear();
    {
      CritSectionScope cr(&crit_);
      size_t i = 0;
      iterators_.push_back(&i);
      while (i < dispatchers_.size()) {
        Dispatcher* disp = dispatchers_[i++];
        if (!process_io && disp != signal_wakeup_.get()) continue;
        SOCKET s = disp->SocketHandle();
        if (disp->DeliverPendingClose()) continue;
        if (s == INVALID_SOCKET) {
          event_owners.push_back(disp);
        } else {
          // No trace here: every pass of every streaming socket would write
          // one line, about a thousand a second with a few cameras.
          uint32_t armed = ToNetworkEvents(disp->WantedEvents());
          sockets.push_back(Ready{disp, s, armed, 0});
        }
      }
      CDT_ASSERT(iterators_.back() == &i);
      iterators_.pop_back();
    }
    // Sockets first: the shared socket event has the lowest index and wins.
    for (const Ready& r : sockets) fds.push_back(pollfd{static_cast<int>(r.socket), PollEventsFor(r.armed), 0});
    for (Dispatcher* d : event_owners) {
      platform::WakeupEvent* ev = d->EventHandle();
      fds.push_back(pollfd{ev ? ev->fd() : -1, POLLIN, 0});
    }

    int timeout = cmsWait == -1 ? -1 : static_cast<int>(std::max<int64_t>(0, cmsWait - cmsElapsed));
    int n = poll(fds.data(), fds.size(), timeout);
    if (n < 0) {
      if (errno != EINTR) {
        CDT_ASSERT(!"poll failed");
        return false;
      }
    } else if (n == 0) {
      return true;  // timed out
    } else {
      bool socket_event = false;
      for (size_t k = 0; k < sockets.size(); ++k) {
        sockets[k].revents = fds[k].revents;
        if (fds[k].revents) socket_event = true;
      }
      DispatchScope dispatching(this);
      CritSectionScope cr(&crit_);
      if (!socket_event) {
        for (size_t k = 0; k < event_owners.size(); ++k) {
          if (!(fds[sockets.size() + k].revents & POLLIN)) continue;
          Dispatcher* owner = event_owners[k];
          // It may have gone while we were polling without the lock.
          if (std::find(dispatchers_.begin(), dispatchers_.end(), owner) != dispatchers_.end()) {
            owner->PrepareEvent(0);
            owner->HandleEvent(0, 0);
          }
          break;
        }
      } else if (process_io) {
        DispatchSockets(sockets);
      }
      if (dispatching.woken()) fWait_ = false;
    }

    if (!fWait_) return true;
    cmsElapsed = static_cast<int64_t>(platform::NowMs() - start);
    if (cmsWait != -1 && cmsElapsed >= cmsWait) return true;
  }
  return true;
}

EventDispatcher::EventDispatcher(PhysicalSocketServer* ss) : ss_(ss), hev_(new platform::WakeupEvent) {
  if (hev_->valid()) {
    ss_->AddDispatcher(this);
  } else {
    hev_.reset();
  }
}

EventDispatcher::~EventDispatcher() {
  if (hev_) {
    ss_->RemoveDispatcher(this);
    hev_.reset();
  }
}

void EventDispatcher::Raise() {
  if (hev_) hev_->Set();
}

uint32_t EventDispatcher::WantedEvents() { return 0; }
void EventDispatcher::PrepareEvent(uint32_t /*ff*/) {
  if (hev_) hev_->Reset();
}
void EventDispatcher::HandleEvent(uint32_t /*ff*/, int /*err*/) {}
platform::WakeupEvent* EventDispatcher::EventHandle() { return hev_.get(); }
SOCKET EventDispatcher::SocketHandle() { return INVALID_SOCKET; }
bool EventDispatcher::DeliverPendingClose() { return false; }
