#pragma once
// The runtime's message queue: immediate messages in arrival order, delayed
// messages by due time, served by one loop that sleeps in a SocketServer.
//
// Get's order: a message held back by Peek; the synchronous sends (Thread);
// the immediate messages; delayed messages joining the end of that list as they
// come due (all due ones in one sweep; equal due times in posting order).
// Delayed messages are ordered by a 64-bit due time, so nothing stalls when the
// 32-bit millisecond clock wraps.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "StrivoExport.h"
#include "autolock.h"
#include "messagehandler.h"
#include "sigslot.h"

class SocketServer;

typedef std::list<Message> MessageList;

struct DelayedMessage {
  uint32_t trigger;  // due time on the 32-bit TimeNowMs clock
  uint64_t due_ms;   // the same on the 64-bit clock; what the order uses
  uint64_t seq;      // posting serial
  Message msg;
  // Heap order: the top comes out first.
  bool operator<(const DelayedMessage& other) const {
    return other.due_ms < due_ms || (other.due_ms == due_ms && other.seq < seq);
  }
};

class MessageQueue;

// Every queue that ever received a message, so that a handler that goes away
// can be purged from all of them. Any thread.
class STRIVO_API MessageQueueRegistry {
 public:
  static void Register(MessageQueue* queue);
  static void Unregister(MessageQueue* queue);  // nothing when not registered
  static void ClearHandler(MessageHandler* handler);
  // Tests: whether the registry exists (it goes with its last queue).
  static bool Exists();
};

class STRIVO_API MessageQueue {
 public:
  // With a null server the queue makes and owns one.
  explicit MessageQueue(SocketServer* ss = nullptr);
  virtual ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  SocketServer* socketserver() { return ss_; }
  // Null falls back to the queue's own server (only for a queue made without one).
  void set_socketserver(SocketServer* ss);

  // Posts are dropped from now on; Get delivers what is ready, then false.
  virtual void Quit();
  virtual bool IsQuitting();
  virtual void Restart();

  // Waits up to cmsWait ms (-1: no limit, 0: one poll). False on time-out,
  // when quitting with nothing ready, or when the server fails. Own thread only.
  virtual bool Get(Message* pmsg, int cmsWait = -1, bool process_io = true);
  // As Get, but the message stays for the next Get or Peek.
  virtual bool Peek(Message* pmsg, int cmsWait = 0);
  // Any thread. False when the queue is quitting: nothing was queued and the
  // payload stays the caller's.
  virtual bool Post(MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr,
                    bool time_sensitive = false);
  virtual bool PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);
  virtual bool PostAt(uint32_t tstamp, MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);
  // Removes the messages matching (handler or null for any, id or kAnyId, key
  // or 0xFFFFFFFF). Into *removed when given (the caller then owns their
  // payloads), else their payloads are deleted.
  virtual void Clear(MessageHandler* phandler, uint32_t id = kAnyId, uint32_t key = kAnyId,
                     MessageList* removed = nullptr);
  virtual void Dispatch(Message* pmsg);
  // Called by Get before each wait; Thread serves synchronous sends here.
  virtual void ReceiveSends();
  // Milliseconds until a message can be taken: 0 when one waits, -1 when none.
  virtual int GetDelay();

  size_t size();
  bool empty() { return size() == 0u; }

  // Hands p to the queue's thread to delete (also when the queue is quitting:
  // then it is deleted here at once).
  template <class T>
  void PostDisposeData(T* doomed) {
    if (!doomed) return;
    auto* dispose = new DisposeData<T>(doomed);
    if (!Post(nullptr, kDisposeId, dispose)) delete dispose;
  }

  // Emitted first thing in the destructor.
  sigslot::signal0<sigslot::single_threaded> SignalDestroyed;

 protected:
  bool DoDelayPost(uint64_t due_ms, uint32_t tstamp, MessageHandler* phandler, uint32_t id, MessageData* pdata);
  // Registers the queue on its first message. Call without the queue lock.
  void EnsureActive();
  // Leaves the registry; a derived class calls it first in its destructor so
  // that no ClearHandler reaches it half destroyed.
  void UnregisterQueue();
  // Moves the matching messages into *removed. Under crit_.
  void ClearLocked(MessageHandler* phandler, uint32_t id, uint32_t key, MessageList* removed);
  static bool Matches(const Message& msg, MessageHandler* phandler, uint32_t id, uint32_t key);
  static void DeletePayloads(MessageList* list);

  std::atomic<bool> fStop_;
  CCriticalSectionEx crit_;
  SocketServer* ss_;  // not owned (unless it is default_ss_)
  std::unique_ptr<SocketServer> default_ss_;

  // Guarded by crit_.
  bool fPeekKeep_;
  Message msgPeek_;
  MessageList msgq_;
  std::vector<DelayedMessage> dmsgq_;  // a heap by DelayedMessage::operator<
  uint64_t dmsgq_next_num_;

 private:
  std::atomic<bool> active_;
};
