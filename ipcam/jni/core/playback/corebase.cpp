#include "corebase.h"

CoreBase::CoreBase() : BaseThread(nullptr) {}

CoreBase::~CoreBase() { StopThread(); }

int CoreBase::InitInstance() {
  // A stop that came while a tick ran leaves the timer armed without a queued
  // tick; arm it afresh so that a restarted worker ticks again.
  KillTimer(kTimerWork);
  SetTimer(kTimerWork, kWorkPeriodMs);
  return 0;
}

int CoreBase::OnTimer(unsigned int id) {
  if (id == kTimerWork) DoWork();
  return 0;
}

bool CoreBase::IsRunning() { return mRunning.load(); }

int CoreBase::DoWork() { return 0; }

int CoreBase::StartThread() {
  if (IsRunning()) return -1;
  mRunning = Thread::Start(nullptr);
  return 0;
}

int CoreBase::StopThread() {
  if (IsRunning()) {
    // Thread::Stop, not BaseThread::Stop: killing the timers first would wait
    // for a search in progress before the quit could be seen.
    Thread::Stop();
    mRunning = false;
  }
  return 0;
}
