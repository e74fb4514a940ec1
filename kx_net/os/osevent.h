#pragma once
// Events in the Windows sense (manual or auto reset) on a condition
// variable. Any thread may set, reset or wait.
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kxnet {

inline constexpr int kWaitObject0 = 0;
inline constexpr int kWaitTimeout = 258;

class COsEvent {
 public:
  COsEvent(bool manualReset, bool initialState) : m_manual(manualReset), m_set(initialState) {}
  void Set();
  void Reset();
  void Wait();
  // kWaitObject0 when signalled within ms, else kWaitTimeout. An auto-reset
  // event is reset by the wait that takes it.
  int WaitFor(int ms);

 private:
  const bool m_manual;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_set;  // guarded by m_lock
};

std::unique_ptr<COsEvent> EventCreate(bool manualReset, bool initialState);
void EventWait(COsEvent* event);
int EventWaitFor(COsEvent* event, int ms);
void EventSet(COsEvent* event);
void EventReset(COsEvent* event);
void EventClose(std::unique_ptr<COsEvent>& event);

}  // namespace kxnet
