#include "signalthread.h"

#include "debugtrace.h"

SignalThread::Guard::Guard(SignalThread* t) : t_(t) {
  t_->cs_.Lock();
  CDT_ASSERT(t_->refcount_ != 0);
  ++t_->refcount_;
}

SignalThread::Guard::~Guard() {
  bool last = --t_->refcount_ == 0;
  t_->cs_.UnLock();
  if (last) delete t_;
}

SignalThread::SignalThread() : main_(nullptr), worker_(this), state_(WORK_INIT), refcount_(1) {
  Thread* owner = ThreadManager::Instance()->CurrentThread();
  // Left open by the design: here a thread without a Thread is adopted rather
  // than leaving the owner null (which would be dereferenced on every report).
  if (!owner) owner = ThreadManager::Instance()->AdoptCallingThread();
  main_ = owner;
  main_->SignalDestroyed.connect(this, &SignalThread::OnOwnerGone);
  worker_.SetName("SignalThread", this);
}

SignalThread::~SignalThread() { CDT_ASSERT(refcount_ == 0); }

int SignalThread::state_for_test() {
  CritSectionScope cs(&cs_);
  return state_;
}

bool SignalThread::SetName(const std::string& name, const void* obj) {
  Guard g(this);
  CDT_ASSERT(main_ == nullptr || main_->IsCurrent());
  CDT_ASSERT(state_ == WORK_INIT);
  return worker_.SetName(name, obj);
}

bool SignalThread::SetPriority(ThreadPriority priority) {
  Guard g(this);
  CDT_ASSERT(main_ == nullptr || main_->IsCurrent());
  CDT_ASSERT(state_ == WORK_INIT);
  return worker_.SetPriority(priority);
}

void SignalThread::Start() {
  Guard g(this);
  CDT_ASSERT(main_ == nullptr || main_->IsCurrent());
  if (state_ == WORK_INIT || state_ == WORK_COMPLETE) {
    state_ = WORK_RUNNING;
    OnWorkStart();
    worker_.Start();
  } else {
    CDT_ASSERT(!"SignalThread::Start in a wrong state");
  }
}

void SignalThread::Destroy(bool wait) {
  Guard g(this);
  CDT_ASSERT(main_ == nullptr || main_->IsCurrent());
  if (state_ == WORK_INIT || state_ == WORK_COMPLETE) {
    --refcount_;
  } else if (state_ == WORK_RUNNING || state_ == WORK_RELEASING) {
    state_ = WORK_STOPPING;
    // The worker may be in ContinueWork; from now on it answers false.
    worker_.Quit();
    OnWorkStop();
    if (wait) {
      // The worker takes the lock to post its message: wait without it.
      cs_.UnLock();
      worker_.Stop();
      cs_.Lock();
      --refcount_;
    }
  } else {
    CDT_ASSERT(!"SignalThread::Destroy called twice");
  }
}

void SignalThread::Release() {
  Guard g(this);
  CDT_ASSERT(main_ == nullptr || main_->IsCurrent());
  if (state_ == WORK_COMPLETE) {
    --refcount_;
  } else if (state_ == WORK_RUNNING) {
    state_ = WORK_RELEASING;
  } else {
    CDT_ASSERT(!"SignalThread::Release in a wrong state");
  }
}

bool SignalThread::ContinueWork() {
  CDT_ASSERT(worker_.IsCurrent());
  return worker_.ProcessMessages(0);
}

void SignalThread::OnMessage(Message* msg) {
  Guard g(this);
  if (msg->id != MSG_WORK_DONE) return;
  CDT_ASSERT(main_ == nullptr || main_->IsCurrent());
  OnWorkDone();
  bool do_delete = false;
  if (state_ == WORK_RUNNING) {
    state_ = WORK_COMPLETE;
  } else {
    do_delete = true;
  }
  if (state_ != WORK_STOPPING) {
    // The worker has posted its last message and ends without the lock.
    worker_.Stop();
    SignalWorkDone(this);
  }
  if (do_delete) --refcount_;
}

void SignalThread::Run() {
  DoWork();
  {
    Guard g(this);
    if (main_) main_->Post(this, MSG_WORK_DONE);
  }
}

void SignalThread::OnOwnerGone() {
  CritSectionScope cs(&cs_);
  main_ = nullptr;
}

bool SignalThread::Worker::Run() {
  parent_->Run();
  return true;
}
