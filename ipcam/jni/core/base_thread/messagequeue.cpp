/*
 * Immediate messages wait in a list and delayed ones in a heap, both under the queue's lock.
 * Posting adds a message and wakes the socket server; Get, on the queue's own thread, moves due
 * messages to the list and returns the first, or sleeps in the server until the next due time or a
 * wake-up. The first post enters the queue in a global registry, through which a dying handler
 * removes its messages. Quit refuses later posts but leaves queued messages in place.
 */
#include "messagequeue.h"

#include <algorithm>
#include <mutex>

#include "debugtrace.h"
#include "physicalsocketserver.h"
#include "platform/clock.h"
#include "timeutils.h"

namespace {

// The registry and its lock. The lock also guards creating and deleting the
// instance; it is recursive because payload destructors run under it (a
// destroyed handler's payloads may themselves post or be handlers).
std::recursive_mutex& RegistryLock() {
  static auto* lock = new std::recursive_mutex;  // never destroyed: queues may go at exit
  return *lock;
}
std::vector<MessageQueue*>* g_registry = nullptr;  // guarded by RegistryLock()

// Lock order: registry, then a queue. No queue lock is held while the registry
// lock is taken (queues register before they take their own lock).

const size_t kTooManyMessages = 100;

}  // namespace

// The derived part is already gone, so the address serves only as a key to match. A message that
// Get has handed out is in no queue and is not reached.
MessageHandler::~MessageHandler() { MessageQueueRegistry::ClearHandler(this); }

void MessageQueueRegistry::Register(MessageQueue* queue) {
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  if (!g_registry) g_registry = new std::vector<MessageQueue*>;
  g_registry->push_back(queue);
}

void MessageQueueRegistry::Unregister(MessageQueue* queue) {
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  if (!g_registry) return;
  auto it = std::find(g_registry->begin(), g_registry->end(), queue);
  if (it != g_registry->end()) g_registry->erase(it);
  if (g_registry->empty()) {
    delete g_registry;
    g_registry = nullptr;
  }
}

// The registry lock is held throughout, so a queue being destroyed on another thread waits in
// Unregister until this walk is over.
void MessageQueueRegistry::ClearHandler(MessageHandler* handler) {
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  if (!g_registry) return;
  // A payload destructor may register or unregister queues meanwhile: walk a copy
  // and visit only queues that are still registered.
  std::vector<MessageQueue*> queues = *g_registry;
  for (MessageQueue* queue : queues) {
    if (!g_registry || std::find(g_registry->begin(), g_registry->end(), queue) == g_registry->end()) continue;
    queue->Clear(handler, kAnyId, kAnyId, nullptr);
  }
}

bool MessageQueueRegistry::Exists() {
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  return g_registry != nullptr;
}

MessageQueue::MessageQueue(SocketServer* ss)
    : fStop_(false), ss_(ss), fPeekKeep_(false), dmsgq_next_num_(0), active_(false) {
  if (!ss_) {
    default_ss_.reset(new PhysicalSocketServer());
    ss_ = default_ss_.get();
  }
  ss_->SetMessageQueue(this);
}

MessageQueue::~MessageQueue() {
  // The order matters: listeners are told while the queue is whole, leaving the registry keeps
  // ClearHandler away, and then the remaining payloads are deleted. default_ss_ is a member and
  // outlives this body; a server passed in must still be alive for the last call.
  SignalDestroyed();
  UnregisterQueue();
  Clear(nullptr);
  if (ss_) ss_->SetMessageQueue(nullptr);
}

void MessageQueue::UnregisterQueue() {
  // active_ stays true, so a second call, from the base destructor after a derived one, finds
  // nothing to remove.
  if (active_.load()) MessageQueueRegistry::Unregister(this);
}

void MessageQueue::set_socketserver(SocketServer* ss) {
  CDT_ASSERT(ss || default_ss_);
  ss_ = ss ? ss : default_ss_.get();
  ss_->SetMessageQueue(this);
}

void MessageQueue::Quit() {
  fStop_ = true;
  ss_->WakeUp();
}

bool MessageQueue::IsQuitting() { return fStop_; }

void MessageQueue::Restart() { fStop_ = false; }

bool MessageQueue::Peek(Message* pmsg, int cmsWait) {
  {
    CritSectionScope cs(&crit_);
    if (fPeekKeep_) {
      *pmsg = msgPeek_;
      return true;
    }
  }
  if (!Get(pmsg, cmsWait)) return false;
  CritSectionScope cs(&crit_);
  msgPeek_ = *pmsg;
  fPeekKeep_ = true;
  return true;
}

bool MessageQueue::Get(Message* pmsg, int cmsWait, bool process_io) {
  {
    CritSectionScope cs(&crit_);
    if (fPeekKeep_) {
      *pmsg = msgPeek_;
      fPeekKeep_ = false;
      return true;
    }
  }

  const uint64_t start = platform::NowMs();
  uint64_t now = start;
  for (;;) {
    ReceiveSends();

    int64_t cmsDelayNext = -1;
    bool first_pass = true;
    for (;;) {
      {
        CritSectionScope cs(&crit_);
        if (first_pass) {
          // Every due delayed message joins the end of the list in one sweep.
          first_pass = false;
          while (!dmsgq_.empty()) {
            const DelayedMessage& top = dmsgq_.front();
            // With now at 1000 and messages due at 990, 1000 and 1040, the first two move to the
            // list and cmsDelayNext becomes 40.
            if (top.due_ms > now) {
              cmsDelayNext = static_cast<int64_t>(top.due_ms - now);
              break;
            }
            msgq_.push_back(top.msg);
            // top refers to the heap's front, so its message had to be copied before pop_heap
            // moves that element.
            std::pop_heap(dmsgq_.begin(), dmsgq_.end());
            dmsgq_.pop_back();
          }
        }
        if (msgq_.empty()) break;
        *pmsg = msgq_.front();
        msgq_.pop_front();
      }
      // Disposal messages have no handler to dispatch to, so they are consumed here, after the
      // lock is released because the object's destructor may post. Resetting *pmsg leaves the
      // caller no dangling payload pointer if Get then returns false.
      if (pmsg->id == kDisposeId) {
        CDT_ASSERT(pmsg->handler == nullptr);
        delete pmsg->data;
        *pmsg = Message();
        continue;
      }
      return true;
    }

    // Tested only once the list is empty, so ready messages still go out after Quit; delayed ones
    // not yet due are not waited for.
    if (fStop_) return false;

    int64_t cmsNext;
    int64_t elapsed = static_cast<int64_t>(now - start);
    if (cmsWait == -1) {
      cmsNext = cmsDelayNext;
    } else {
      cmsNext = std::max<int64_t>(0, cmsWait - elapsed);
      // With cmsWait 500 and 200 ms elapsed, 300 remain; a message due in 120 ms shortens the
      // sleep to 120.
      if (cmsDelayNext != -1 && cmsDelayNext < cmsNext) cmsNext = cmsDelayNext;
    }
    if (cmsNext > INT32_MAX) cmsNext = INT32_MAX;
    // A test clock can jump past a due time while the wait sleeps on the real
    // clock: then look at it again every few milliseconds.
    const int64_t look = platform::ClockJumpLookMs();
    if (look > 0 && (cmsNext < 0 || cmsNext > look)) cmsNext = look;
    if (!ss_->Wait(static_cast<int>(cmsNext), process_io)) return false;

    now = platform::NowMs();
    elapsed = static_cast<int64_t>(now - start);
    // With cmsWait 0 this ends the call after one poll; a message posted during that wait stays
    // for the next Get.
    if (cmsWait != -1 && elapsed >= cmsWait) return false;
  }
}

void MessageQueue::ReceiveSends() {}

void MessageQueue::EnsureActive() {
  bool expected = false;
  if (active_.compare_exchange_strong(expected, true)) MessageQueueRegistry::Register(this);
}

bool MessageQueue::Post(MessageHandler* phandler, uint32_t id, MessageData* pdata, bool /*time_sensitive*/) {
  if (fStop_) return false;
  EnsureActive();
  CritSectionScope cs(&crit_);
  Message msg;
  msg.handler = phandler;
  msg.id = id;
  msg.data = pdata;
  msgq_.push_back(msg);
  ss_->WakeUp();
  return true;
}

bool MessageQueue::DoDelayPost(uint64_t due_ms, uint32_t tstamp, MessageHandler* phandler, uint32_t id,
                               MessageData* pdata) {
  if (fStop_) return false;
  EnsureActive();
  CritSectionScope cs(&crit_);
  Message msg;
  msg.handler = phandler;
  msg.id = id;
  msg.data = pdata;
  dmsgq_.push_back(DelayedMessage{tstamp, due_ms, dmsgq_next_num_++, msg});
  std::push_heap(dmsgq_.begin(), dmsgq_.end());
  // Wakes Get even for a distant time, because its present sleep may be longer than the new
  // message's delay.
  ss_->WakeUp();
  return true;
}

bool MessageQueue::PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  CDT_ASSERT(cmsDelay >= 0);
  if (cmsDelay < 0) cmsDelay = 0;
  uint64_t now64 = platform::NowMs();
  return DoDelayPost(now64 + static_cast<uint64_t>(cmsDelay), TimeAfterMs(cmsDelay), phandler, id, pdata);
}

bool MessageQueue::PostAt(uint32_t tstamp, MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  // The 32-bit time is placed on the 64-bit clock by its signed distance from now.
  uint64_t now64 = platform::NowMs();
  int64_t delta = TimeDiffMs(tstamp, TimeNowMs());
  // Now 1000 and delta -30 give 970, which is due at once; now 50 and delta -80 give 0 rather than
  // wrapping to a huge time.
  uint64_t due = delta < 0 && static_cast<uint64_t>(-delta) > now64 ? 0 : now64 + delta;
  return DoDelayPost(due, tstamp, phandler, id, pdata);
}

int MessageQueue::GetDelay() {
  CritSectionScope cs(&crit_);
  if (!msgq_.empty()) return 0;
  if (dmsgq_.empty()) return -1;
  uint64_t now = platform::NowMs();
  uint64_t due = dmsgq_.front().due_ms;
  if (due <= now) return 0;
  uint64_t delay = due - now;
  return delay > INT32_MAX ? INT32_MAX : static_cast<int>(delay);
}

size_t MessageQueue::size() {
  CritSectionScope cs(&crit_);
  return msgq_.size() + dmsgq_.size() + (fPeekKeep_ ? 1u : 0u);
}

// Null and kAnyId skip their test, so Clear(nullptr) matches everything, disposal messages
// included, and deleting those payloads deletes their objects. A message without a payload never
// matches a real key.
bool MessageQueue::Matches(const Message& msg, MessageHandler* phandler, uint32_t id, uint32_t key) {
  if (phandler && msg.handler != phandler) return false;
  if (id != kAnyId && msg.id != id) return false;
  if (key != kAnyId && (!msg.data || msg.data->GetKey() != key)) return false;
  return true;
}

void MessageQueue::ClearLocked(MessageHandler* phandler, uint32_t id, uint32_t key, MessageList* removed) {
  if (fPeekKeep_ && Matches(msgPeek_, phandler, id, key)) {
    removed->push_back(msgPeek_);
    fPeekKeep_ = false;
  }
  if (msgq_.size() > kTooManyMessages) {
    CDT_TRACE(5)("too much message! msgq_.size=%d", static_cast<int>(msgq_.size()));
  }
  for (auto it = msgq_.begin(); it != msgq_.end();) {
    if (Matches(*it, phandler, id, key)) {
      removed->push_back(*it);
      it = msgq_.erase(it);
    } else {
      ++it;
    }
  }
  // Kept entries slide down over removed ones: A B C D without B and D becomes A C. That can break
  // the heap order, so make_heap restores it before anyone reads the front; seq still keeps equal
  // due times in posting order.
  auto new_end = dmsgq_.begin();
  for (auto it = dmsgq_.begin(); it != dmsgq_.end(); ++it) {
    if (Matches(it->msg, phandler, id, key)) {
      removed->push_back(it->msg);
    } else {
      *new_end++ = *it;
    }
  }
  dmsgq_.erase(new_end, dmsgq_.end());
  std::make_heap(dmsgq_.begin(), dmsgq_.end());
}

void MessageQueue::DeletePayloads(MessageList* list) {
  for (Message& msg : *list) delete msg.data;
  list->clear();
}

void MessageQueue::Clear(MessageHandler* phandler, uint32_t id, uint32_t key, MessageList* removed) {
  MessageList local;
  {
    CritSectionScope cs(&crit_);
    ClearLocked(phandler, id, key, removed ? removed : &local);
  }
  // Payload destructors run outside the queue lock: they may post or clear.
  DeletePayloads(&local);
}

// The handler must not be null, and the payload is not deleted after OnMessage returns.
void MessageQueue::Dispatch(Message* pmsg) { pmsg->handler->OnMessage(pmsg); }
