/*
 * Runs a virtual body on a std::thread and keeps its state under one mutex. Start holds that mutex
 * until it waits on the condition variable, so a fast body cannot report before the flags are
 * reset. Run records the result and wakes Start; Stop only joins and sends the body no signal to
 * end.
 */
#include "osthread.h"

#include <system_error>

namespace kxnet {

COsThread::~COsThread() { Stop(); }

int COsThread::Start() {
  std::unique_lock<std::mutex> hold(m_runningMutex);
  if (m_running) return -5;
  if (m_thread.joinable()) {
    // The last body ended on its own; release it before starting anew.
    hold.unlock();
    // Assigning to a std::thread that is still joinable would terminate the process.
    m_thread.join();
    hold.lock();
  }
  m_running = true;
  m_started = false;
  m_retval = nullptr;
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    m_running = false;
    return -2;
  }
  m_startedCv.wait(hold, [this] { return m_started; });
  return 0;
}

void COsThread::Run() {
  void* result = Thread();
  std::lock_guard<std::mutex> hold(m_runningMutex);
  m_retval = result;
  m_running = false;
  m_started = true;  // a body that never called ThreadStarted still frees Start
  m_startedCv.notify_all();
}

void COsThread::ThreadStarted() {
  std::lock_guard<std::mutex> hold(m_runningMutex);
  m_started = true;
  m_startedCv.notify_all();
}

void COsThread::Stop() {
  // A thread joining itself would deadlock, so a call from the body does nothing.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool COsThread::IsRunning() const {
  std::lock_guard<std::mutex> hold(m_runningMutex);
  return m_running;
}

void* COsThread::GetReturnValue() const {
  std::lock_guard<std::mutex> hold(m_runningMutex);
  return m_running ? nullptr : m_retval;
}

}  // namespace kxnet
