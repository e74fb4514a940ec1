#pragma once
// COsThread: an abstract worker thread on std::thread with the start
// handshake of kx_net: Start returns only after the body has called
// ThreadStarted (or has returned). Start and Stop belong to one controlling
// thread. A derived class must call Stop in its own destructor: the body is
// one of its virtual functions.
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kxnet {

class COsThread {
 public:
  COsThread() = default;
  virtual ~COsThread();  // Stop: waits for a running body
  COsThread(const COsThread&) = delete;
  COsThread& operator=(const COsThread&) = delete;

  // 0; -5 when the thread runs already; -2 when it cannot be started.
  int Start();
  // Waits for the body to end and releases the thread; harmless when the
  // thread never started or was stopped already. Never called by the body.
  void Stop();
  bool IsRunning() const;
  // The body's result, or null while the thread runs.
  void* GetReturnValue() const;

 protected:
  // The body; its result becomes the return value.
  virtual void* Thread() = 0;
  // Called by the body early: lets Start return.
  void ThreadStarted();

 private:
  void Run();

  mutable std::mutex m_runningMutex;
  std::condition_variable m_startedCv;
  bool m_running = false;     // guarded by m_runningMutex
  bool m_started = false;     // guarded by m_runningMutex: ThreadStarted seen
  void* m_retval = nullptr;   // guarded by m_runningMutex
  std::thread m_thread;       // the controlling thread's
};

}  // namespace kxnet
