#pragma once
// A Thread is a MessageQueue that owns one system thread running its loop.
// Send runs a handler on the target thread while the caller waits; the caller
// meanwhile serves only the sends addressed to itself, so two threads sending
// to each other both complete. Threads are never killed: Stop = Quit + Join.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "messagequeue.h"

class Thread;

enum ThreadPriority {
  PRIORITY_IDLE = -1,
  PRIORITY_NORMAL = 0,
  PRIORITY_ABOVE_NORMAL = 1,
  PRIORITY_HIGH = 2,
  kPriorityIdle = PRIORITY_IDLE,
  kPriorityNormal = PRIORITY_NORMAL,
  kPriorityAboveNormal = PRIORITY_ABOVE_NORMAL,
  kPriorityHigh = PRIORITY_HIGH,
};

// What a started thread runs instead of InitInstance/Run/ExitInstance.
class STRIVO_API Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void Run(Thread* thread) = 0;
};

// The process-wide map from system threads to their current Thread.
class STRIVO_API ThreadManager {
 public:
  // Created on first use (guarded); the creating system thread gets an adopted
  // Thread of its own.
  static ThreadManager* Instance();
  // Deletes the manager (and the Thread it adopted for the calling thread);
  // a later Instance makes a new one.
  static void RemoveStaticInstance();

  Thread* CurrentThread();
  void SetCurrentThread(Thread* thread);
  // The calling thread's Thread, adopting it when it has none.
  Thread* AdoptCallingThread();
  void ReleaseCallingThread();

  ~ThreadManager();

 private:
  ThreadManager() = default;
};

struct _SendMessage {
  Thread* thread = nullptr;  // the waiting caller's current Thread
  Message msg;
  bool* ready = nullptr;  // set once finished or released (under the target's lock)
  bool* ran = nullptr;    // set when the handler ran
};

class STRIVO_API Thread : public MessageQueue {
 public:
  explicit Thread(SocketServer* ss = nullptr);
  ~Thread() override;

  static Thread* Current();

  bool IsCurrent() const { return IsCurrentThread(); }
  bool IsCurrentThread() const;

  // False once started (the name is given to the system thread at start).
  bool SetName(const std::string& name, const void* obj);
  const std::string& name() const { return name_; }
  // Stored before start; applied through the start gate or at once when running.
  bool SetPriority(ThreadPriority priority);

  // Starts the system thread: runnable->Run(this), or InitInstance, Run and
  // ExitInstance when null. False for an adopted or already started thread.
  bool Start(Runnable* runnable = nullptr);
  // Quit, then Join. Not from the thread itself.
  virtual void Stop();
  // Waits without limit for the system thread to end. Not from the thread itself.
  void Join();

  virtual int InitInstance();
  virtual bool Run();  // PumpMessages(-1)
  virtual int ExitInstance();

  // Runs phandler->OnMessage on this thread and waits for it. True when the
  // handler ran; false (handler not run, payload still the caller's) when the
  // thread is quitting, its loop has ended, or the send was released by Clear.
  virtual bool Send(MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);

  // Dispatches messages for up to limit_ms (-1: until quit). False when it
  // stopped because the queue is quitting.
  bool PumpMessages(int limit_ms);
  bool ProcessMessages(int cms) { return PumpMessages(cms); }

  void Clear(MessageHandler* phandler, uint32_t id = kAnyId, uint32_t key = kAnyId,
             MessageList* removed = nullptr) override;
  void ReceiveSends() override;

  bool started() const { return started_.load(); }
  uint32_t thread_id() const { return thread_id_.load(); }

  // Make this object stand for the calling system thread, and undo it.
  bool AdoptCurrentThread(ThreadManager* manager);
  void ReleaseCurrentThread();

 private:
  static void* PreRun(void* pv);
  void ReleaseSends();  // the loop has ended: let queued senders go
  static bool ApplyPriority(uint32_t tid, ThreadPriority priority);

  std::list<_SendMessage> sendlist_;  // guarded by crit_
  bool loop_ended_ = false;           // guarded by crit_: no send is served any more
  std::string name_;
  ThreadPriority priority_;
  std::atomic<bool> started_;
  std::atomic<uint32_t> thread_id_;
  pthread_t thread_{};
  bool owned_;
  Runnable* runnable_ = nullptr;

  // Start gate: the new thread waits here until its priority is set.
  std::mutex gate_mutex_;
  std::condition_variable gate_cv_;
  bool gate_open_ = false;

  friend class ThreadManager;
  friend struct CurrentThreadSlot;
};

// Stands for the calling system thread while it exists (when it has no other).
class STRIVO_API AutoThread : public Thread {
 public:
  explicit AutoThread(SocketServer* ss = nullptr);
  ~AutoThread() override;
};
