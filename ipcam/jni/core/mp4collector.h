#pragma once
// MP4Collector: closes finished recording writers on a thread of its own, one
// per 10 ms tick, so that writing a file's index never blocks a device thread.
// Not exported.
#include <atomic>
#include <deque>

#include "autolock.h"
#include "basethread.h"
#include "mp4write.h"

class MP4Collector : public BaseThread {
 public:
  enum : unsigned { kTimerClose = 100 };
  static constexpr int kClosePeriodMs = 10;

  MP4Collector();
  // Stops the thread and closes what is still queued.
  ~MP4Collector() override;

  // Starts the thread. -1 when it runs already; 0 otherwise, also when the
  // thread could not start (IsRunning stays false, the next call tries again).
  int Start();
  // Closes every queued writer on the calling thread, then stops the thread.
  // Safe when the thread never ran; never on the collector's own thread.
  void Stop() override;
  // Takes the writer (the caller's pointer becomes null); nothing for a null
  // pointer or writer. Any thread.
  void Push(MP4::CMP4Write** writer);
  // Closes and deletes the oldest queued writer, if any. Always 0.
  int CloseOne();
  bool IsRunning() const { return mRunning.load(); }
  // Writers waiting to be closed (tests).
  size_t QueuedCount();

 protected:
  int InitInstance() override;
  int OnTimer(unsigned int id) override;

 private:
  std::deque<MP4::CMP4Write*> mQueue;  // owned; guarded by mQueueLock
  CCriticalSectionEx mQueueLock;
  std::atomic<bool> mRunning{false};
};
