#pragma once
// MP4Collector: closes finished recording writers on a thread of its own, one
// per message that Push posts, so that writing a file's index never blocks a
// device thread; with nothing queued the thread sleeps (a tick every 10 ms of
// each recording camera's collector woke the machine 100 times a second).
// Not exported.
#include <atomic>
#include <deque>

#include "autolock.h"
#include "basethread.h"
#include "mp4write.h"

class MP4Collector : public BaseThread {
 public:
  // The message Push posts: one writer to close.
  enum : unsigned { kMsgCloseOne = 1024 };

  MP4Collector();
  // Stops the thread and closes what is still queued.
  ~MP4Collector() override;

  // Starts the thread. -1 when it runs already; 0 otherwise, also when the
  // thread could not start (IsRunning stays false, the next call tries again).
  int Start();
  // Closes every queued writer on the calling thread, then stops the thread.
  // Safe when the thread never ran; never on the collector's own thread.
  void Stop() override;
  // Takes the writer (the caller's pointer becomes null) and has the thread
  // close it; nothing for a null pointer or writer. Any thread. A writer
  // pushed before the thread runs is closed once it does, or by Stop.
  void Push(MP4::CMP4Write** writer);
  // Closes and deletes the oldest queued writer, if any. Always 0.
  int CloseOne();
  bool IsRunning() const { return mRunning.load(); }
  // Writers waiting to be closed (tests).
  size_t QueuedCount();

 protected:
  void OnMessage(Message* msg) override;

 private:
  std::deque<MP4::CMP4Write*> mQueue;  // owned; guarded by mQueueLock
  CCriticalSectionEx mQueueLock;
  std::atomic<bool> mRunning{false};
};
