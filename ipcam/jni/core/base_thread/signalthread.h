#pragma once
// SignalThread runs one piece of work (DoWork) on a worker thread of its own
// and reports its end on the thread that created it (the owner): OnWorkDone
// and SignalWorkDone run there, from the owner's message dispatch. The owner
// never deletes the object; it gives its reference up with Destroy or Release
// and the object deletes itself once neither side needs it.
//
// States: WORK_INIT --Start--> WORK_RUNNING --work done--> WORK_COMPLETE
// (--Start--> running again); running --Release--> WORK_RELEASING (deleted
// after SignalWorkDone); running or releasing --Destroy--> WORK_STOPPING
// (Destroy(true) waits for the worker and deletes; Destroy(false) deletes when
// the work-done message arrives, without SignalWorkDone).
#include <string>

#include "StrivoExport.h"
#include "autolock.h"
#include "messagehandler.h"
#include "sigslot.h"
#include "thread.h"

class STRIVO_API SignalThread : public sigslot::has_slots<sigslot::single_threaded>, public MessageHandler {
 public:
  enum { WORK_INIT = 0, WORK_RUNNING = 1, WORK_RELEASING = 2, WORK_COMPLETE = 3, WORK_STOPPING = 4 };
  enum : uint32_t { MSG_WORK_DONE = 0 };

  // On the owner thread. A thread without a current Thread is adopted, so that
  // the object always has a queue to report to.
  SignalThread();

  // Owner thread, before Start (asserted); forwarded to the worker.
  bool SetName(const std::string& name, const void* obj);
  bool SetPriority(ThreadPriority priority);
  // Owner thread; from WORK_INIT or WORK_COMPLETE: OnWorkStart, then the worker
  // starts DoWork. Other states: asserted, nothing.
  void Start();
  // Owner thread; see the states above.
  void Destroy(bool wait);
  // Owner thread; from WORK_COMPLETE deletes the object, from WORK_RUNNING
  // lets it delete itself after SignalWorkDone.
  void Release();

  // Emitted on the owner thread when the work has finished.
  sigslot::signal1<SignalThread*, sigslot::single_threaded> SignalWorkDone;

  // Tests.
  int state_for_test();
  Thread* worker_for_test() { return &worker_; }

 protected:
  ~SignalThread() override;

  virtual void OnWorkStart() {}
  virtual void DoWork() = 0;
  // On the worker: handles what is pending on the worker's queue; false once
  // the worker was told to quit (long work calls it now and then).
  bool ContinueWork();
  virtual void OnWorkStop() {}
  virtual void OnWorkDone() {}

  void OnMessage(Message* msg) override;

 private:
  class Worker : public Thread {
   public:
    explicit Worker(SignalThread* parent) : parent_(parent) {}
    ~Worker() override { Stop(); }
    bool Run() override;

   private:
    SignalThread* parent_;
  };

  // Holds a reference for a scope, under the lock; deletes the object when the
  // count reaches 0 on leaving.
  class Guard {
   public:
    explicit Guard(SignalThread* t);
    ~Guard();

   private:
    SignalThread* t_;
  };

  void Run();  // worker thread
  void OnOwnerGone();

  Thread* main_;  // guarded by cs_; null once the owner's queue is gone
  Worker worker_;
  CCriticalSectionEx cs_;
  int state_;     // guarded by cs_
  int refcount_;  // guarded by cs_
};
