#pragma once
// CAsyncConfigWorker: runs queued configuration requests on one thread,
// strictly in the order posted, one at a time, and reports each to the
// caller's window with a sent (synchronous) message whose first parameter is
// the queued copy's address; the copy is freed once the handler returned.
// Requests for an unknown or logged-out camera run nothing and send nothing.
//
// Post: any thread. The destructor stops the thread and joins it; a request
// in progress finishes first (past 3,000 ms a trace line says so), and when
// its message goes to a window of the destroying thread, that thread serves
// it while it waits. Requests still queued are dropped.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "device.h"
#include "kx_net/kx_config.h"

namespace kxnet {

class CAsyncConfigWorker {
 public:
  // The session of a camera handle, or null (unknown, or no registry).
  using Finder = std::function<std::shared_ptr<CDevice>(KX_HANDLE)>;

  static constexpr int kIdleMs = 10;
  static constexpr int kStopWarnMs = 3000;
  // Result of a request whose record does not fit the request's buffer.
  static constexpr int kTooLarge = -3;

  // Starts the thread; throws std::system_error when it cannot.
  explicit CAsyncConfigWorker(Finder finder);
  virtual ~CAsyncConfigWorker();
  CAsyncConfigWorker(const CAsyncConfigWorker&) = delete;
  CAsyncConfigWorker& operator=(const CAsyncConfigWorker&) = delete;

  // Queues a copy of the request: false (nothing queued) for a null request
  // or when the copy cannot be made.
  bool Post(const KX_CONFIG_REQUEST* request);

 private:
  void Run();
  void RunOne(KX_CONFIG_REQUEST& request);

  Finder m_finder;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::unique_ptr<KX_CONFIG_REQUEST>> m_queue;  // guarded by m_lock
  std::atomic<int> m_running{1};
  bool m_done = false;  // guarded by m_lock: the thread has left its loop
  uint32_t m_sendingTo = 0;  // guarded by m_lock: the window a message is being sent to
  std::condition_variable m_ended;
  std::thread m_thread;  // last: started once the members above exist
};

}  // namespace kxnet
