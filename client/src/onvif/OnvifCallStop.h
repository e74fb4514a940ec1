#pragma once
// Lets another thread end a job's SOAP call at once: Stop() shuts down the
// socket of the call in progress, so that its send or receive fails now
// rather than at its time-out, and every later connect of the job fails
// without sending; a connect under way is given up at once (the job waits
// on WakeFd beside it). A job makes one call at a time. The socket is shut down
// only while the job still holds it open (the job detaches it before it
// closes it, under the same lock), so a closed or reused descriptor is never
// touched; the job alone closes it.
#include <mutex>

class OnvifCallStop {
 public:
  OnvifCallStop();
  ~OnvifCallStop();
  OnvifCallStop(const OnvifCallStop&) = delete;
  OnvifCallStop& operator=(const OnvifCallStop&) = delete;
  // Readable once stopped; -1 when it could not be made.
  int WakeFd() const { return mWake; }
  // Any thread; more than once is harmless.
  void Stop();
  bool Stopped() const;
  // The job's thread: a socket just connected (shut down at once when the
  // stop came first), and one about to be closed.
  void Attach(int fd);
  void Detach(int fd);
  // The job's thread: bytes of the call's answer came in.
  void NoteAnswer();
  // Any thread: the call's answer has begun to come in (read, or waiting on
  // its socket).
  bool AnswerBegun() const;

 private:
  mutable std::mutex mMutex;
  bool mStopped = false;  // guarded by mMutex
  int mFd = -1;           // guarded by mMutex: the open socket of the call
  bool mAnswered = false;  // guarded by mMutex
  const int mWake;
};
