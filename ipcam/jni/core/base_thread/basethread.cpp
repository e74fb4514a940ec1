#include "basethread.h"

#include "debugtrace.h"
#include "objectbase.h"
#include "objectmessagedata.h"

BaseThread::BaseThread(SocketServer* server) : Thread(server) {}

BaseThread::~BaseThread() {
  Stop();
  // The thread has ended. Ticks still queued (their timers were not disarmed,
  // e.g. the thread was told to quit by someone else) are taken out without
  // being freed; the map owns every armed timer.
  MessageList ticks;
  Clear(this, kTimerTick, kAnyId, &ticks);
  for (auto& entry : timers_) delete entry.second;
  timers_.clear();
}

void BaseThread::Stop() {
  SendThreadMessage(kKillAllTimers, nullptr);
  Thread::Stop();
}

bool BaseThread::Run() { return Thread::Run(); }

int BaseThread::OnTimer(unsigned int /*timer_id*/) { return 0; }

int BaseThread::SetTimer(uint32_t timer_id, int interval_ms) {
  SendThreadMessage(kSetTimer, new TimerConfigData(timer_id, interval_ms));
  return 0;
}

int BaseThread::KillTimer(uint32_t timer_id) {
  SendThreadMessage(kKillTimer, new TimerConfigData(timer_id, 0));
  return 0;
}

int BaseThread::SendThreadMessage(uint32_t id, MessageData* data) {
  // Send itself refuses a quitting thread and a loop that has ended, under the
  // lock the loop's end is marked under, and reports whether the handler ran;
  // so a stop racing this call can never make an operation that did not run
  // report 0.
  if (!started() || IsQuitting() || !Send(this, id, data)) {
    delete data;
    return -1;
  }
  return 0;
}

int BaseThread::SendObjectMessage(uint32_t id, ObjectMessageData* data) {
  if (id >= kFirstObjectMessage) {
    CDT_ASSERT(data != nullptr);
    CDT_ASSERT(data == nullptr || data->HasCheckWord());
  }
  int result = SendThreadMessage(id, data);
  if (result != 0) CDT_TRACE(5)("fail to SendMessage(msg=%d),maybe thread not running", static_cast<int>(id));
  return result;
}

void BaseThread::DispatchObjectMessage(Message* msg) {
  if (msg->id < kFirstObjectMessage) return;
  auto* data = static_cast<ObjectMessageData*>(msg->data);
  CDT_ASSERT(data != nullptr);
  if (!data) return;
  CDT_ASSERT(data->HasCheckWord());
  CDT_ASSERT(data->owner != nullptr);
  if (!data->HasCheckWord() || !data->owner) return;
  data->owner->OnObjectMessage(msg);
}

void BaseThread::KillOne(uint32_t timer_id) {
  auto it = timers_.find(timer_id);
  if (it == timers_.end()) return;
  TimerMessageData* timer = it->second;
  timers_.erase(it);
  // Into a local list, so that Clear does not free the entry we free below.
  MessageList pending;
  Clear(this, kTimerTick, timer_id, &pending);
  delete timer;
}

void BaseThread::OnMessage(Message* msg) {
  if (msg->id >= kFirstObjectMessage) return;
  switch (msg->id) {
    case kTimerTick: {
      auto* timer = static_cast<TimerMessageData*>(msg->data);
      const uint32_t id = timer->timer_id;
      const uint64_t serial = timer->serial;
      OnTimer(id);
      // Re-posted only when the timer is still the one just dispatched: an
      // OnTimer that killed and set its id again already has a tick queued.
      // `timer` may be freed by now: compare serials, not addresses.
      auto it = timers_.find(id);
      if (it != timers_.end() && it->second->serial == serial) {
        TimerMessageData* again = it->second;
        CDT_ASSERT(again != nullptr);
        PostDelayed(again->interval_ms, this, kTimerTick, again);
      }
      break;
    }
    case kSetTimer: {
      auto* config = static_cast<TimerConfigData*>(msg->data);
      auto it = timers_.find(config->timer_id);
      if (it != timers_.end()) {
        // The pending tick keeps its due time; the interval applies from the
        // next re-post.
        it->second->timer_id = config->timer_id;
        it->second->interval_ms = config->interval_ms;
      } else {
        auto* timer = new TimerMessageData(config->timer_id, config->interval_ms, next_serial_++);
        timers_[config->timer_id] = timer;
        PostDelayed(config->interval_ms, this, kTimerTick, timer);
      }
      delete config;
      break;
    }
    case kKillTimer: {
      auto* config = static_cast<TimerConfigData*>(msg->data);
      KillOne(config->timer_id);
      delete config;
      break;
    }
    case kKillAllTimers:
      while (!timers_.empty()) KillOne(timers_.begin()->first);
      break;
    default:
      break;  // 4 to 1023: reserved
  }
}
