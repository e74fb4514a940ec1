/*
 * Keeps the signal as a flag under a mutex; the waits test the flag itself, so a Set that comes
 * before the wait is not lost and a spurious wake-up is ignored.
 */
#include "osevent.h"

#include <chrono>

namespace kxnet {

void COsEvent::Set() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_set = true;
  // One waiter is enough for an auto-reset event, since the one that takes the signal clears it.
  // Several sets before a wait count as one.
  if (m_manual) {
    m_changed.notify_all();
  } else {
    m_changed.notify_one();
  }
}

void COsEvent::Reset() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_set = false;
}

void COsEvent::Wait() {
  std::unique_lock<std::mutex> hold(m_lock);
  m_changed.wait(hold, [this] { return m_set; });
  if (!m_manual) m_set = false;
}

int COsEvent::WaitFor(int ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  // A negative ms becomes 0, which tests the flag without blocking.
  if (!m_changed.wait_for(hold, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return m_set; }))
    return kWaitTimeout;
  if (!m_manual) m_set = false;
  return kWaitObject0;
}

std::unique_ptr<COsEvent> EventCreate(bool manualReset, bool initialState) {
  return std::make_unique<COsEvent>(manualReset, initialState);
}

void EventWait(COsEvent* event) {
  if (event != nullptr) event->Wait();
}

int EventWaitFor(COsEvent* event, int ms) {
  return event != nullptr ? event->WaitFor(ms) : kWaitTimeout;
}

void EventSet(COsEvent* event) {
  if (event != nullptr) event->Set();
}

void EventReset(COsEvent* event) {
  if (event != nullptr) event->Reset();
}

void EventClose(std::unique_ptr<COsEvent>& event) { event.reset(); }

}  // namespace kxnet
