#pragma once
// BaseThread: the base of every object that lives on a thread of its own (the
// camera device, the file player, the recorder). It is a Thread and the
// handler of the messages addressed to the object, and adds
// - periodic timers that fire on the object's thread (OnTimer), carried as
//   delayed messages of its queue, and
// - SendThreadMessage, which runs a message on the object's thread while the
//   caller waits: every public device operation runs this way.
// Message ids below 1024 are BaseThread's; 1024 and up the derived class's.
#include <cstdint>
#include <map>

#include "StrivoExport.h"
#include "thread.h"

class ObjectMessageData;

class STRIVO_API BaseThread : public Thread, public MessageHandler {
 public:
  enum : uint32_t {
    kTimerTick = 0,
    kSetTimer = 1,
    kKillTimer = 2,
    kKillAllTimers = 3,
    kFirstObjectMessage = 1024,
  };

  // Payload of a set or kill request.
  class STRIVO_API TimerConfigData : public MessageData {
   public:
    TimerConfigData(uint32_t id, int interval) : timer_id(id), interval_ms(interval) {}
    uint32_t timer_id;
    int interval_ms;  // 0 in a kill request
  };

  // One armed timer; the payload of its pending tick, keyed by the timer id so
  // that its tick can be picked out of the queue.
  class STRIVO_API TimerMessageData : public MessageData {
   public:
    TimerMessageData(uint32_t id, int interval, uint64_t arm_serial)
        : timer_id(id), interval_ms(interval), serial(arm_serial) {}
    uint32_t GetKey() const override { return timer_id; }
    uint32_t timer_id;
    int interval_ms;
    uint64_t serial;  // tells this arming from a later one of the same id
  };

  // Null: the queue makes its own server.
  explicit BaseThread(SocketServer* server = nullptr);
  // Stops the thread; frees the timers.
  ~BaseThread() override;

  // Disarms every timer (while running), then Quit and Join.
  void Stop() override;
  bool Run() override;

  // Called on the object's thread at each tick; the result is not used.
  virtual int OnTimer(unsigned int timer_id);

  // On the object's thread: ids 0 to 3 as above, 4 to 1023 ignored, 1024 and
  // up left to the derived class (which calls this first).
  void OnMessage(Message* msg) override;

  // Arms timer `timer_id` (first tick interval_ms after the request was
  // handled, then interval_ms after each OnTimer returned); an armed id only
  // takes the new interval from its next tick on. Always 0; nothing is armed
  // when the thread is not running. Any thread; blocks until handled.
  int SetTimer(uint32_t timer_id, int interval_ms);
  // Disarms the timer and drops its pending tick. Always 0. Any thread.
  int KillTimer(uint32_t timer_id);

  // Runs OnMessage(id, data) on the object's thread and waits for it. 0 when
  // the handler ran: the caller still owns data. -1 when it did not run (not
  // started, stopping, or the loop ended while the call waited): data has been
  // deleted. Called on the object's own thread the handler runs at once.
  int SendThreadMessage(uint32_t id, MessageData* data);

  // The device's send: for ids from 1024 up the payload must be present and
  // carry the check word (asserted); a failure is traced. Same result and
  // ownership as SendThreadMessage.
  int SendObjectMessage(uint32_t id, ObjectMessageData* data);
  // For a derived OnMessage: passes a message of id 1024 or above to the
  // OnObjectMessage of the object its payload names (payload and check word
  // asserted; nothing is called without them).
  static void DispatchObjectMessage(Message* msg);

  bool IsCurrentThread() const { return Thread::IsCurrentThread(); }

  // Tests: timers armed now (the object's thread only).
  size_t timer_count_for_test() const { return timers_.size(); }

 private:
  void KillOne(uint32_t timer_id);

  std::map<uint32_t, TimerMessageData*> timers_;  // owned; the object's thread only
  uint64_t next_serial_ = 1;                      // the object's thread only
};
