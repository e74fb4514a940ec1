#pragma once
// CoreBase: a worker thread (made without a socket server) whose timer 100
// calls DoWork every 10 ms, one call after the other; a DoWork that blocks
// delays the next tick.
#include <atomic>

#include "basethread.h"

class CoreBase : public BaseThread {
 public:
  enum : unsigned { kTimerWork = 100 };
  static constexpr int kWorkPeriodMs = 10;

  CoreBase();
  // Stops the worker first.
  ~CoreBase() override;

  int InitInstance() override;
  int OnTimer(unsigned int id) override;
  virtual bool IsRunning();
  virtual int DoWork();

  // -1 when the worker runs; else starts it and returns 0 whether or not it
  // started (IsRunning tells).
  int StartThread();
  // Tells the loop to quit and waits for it. Timers are not drained first, so
  // a DoWork that polls IsQuitting can end early. 0.
  int StopThread();

 private:
  std::atomic<bool> mRunning{false};
};
