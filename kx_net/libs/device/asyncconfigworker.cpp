/*
 * Runs camera config requests one after another on its own thread and sends finished ones to a
 * window. Post queues a copy of the caller's request, Run takes the copies in order, and RunOne
 * finds the session, makes the call and sends the copy's address. The destructor clears m_running,
 * waits until Run sets m_done under m_lock, and then joins.
 */
#include "asyncconfigworker.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "configdispatch.h"
#include "kxtrace.h"
#include "platform/winmsg.h"

namespace kxnet {

CAsyncConfigWorker::CAsyncConfigWorker(Finder finder)
    : m_finder(std::move(finder)), m_thread([this] { Run(); }) {}

CAsyncConfigWorker::~CAsyncConfigWorker() {
  const auto start = std::chrono::steady_clock::now();
  bool warned = false;
  std::unique_lock<std::mutex> hold(m_lock);
  m_running = 0;
  m_wake.notify_all();
  // Never killed: a request in progress may wait for its camera's reply.
  while (!m_ended.wait_for(hold, std::chrono::milliseconds(kIdleMs), [this] { return m_done; })) {
    if (m_sendingTo != 0 && platform::IsWindowThread(m_sendingTo)) {
      // The worker waits for one of this thread's windows: serve it, or
      // both would wait for ever.
      hold.unlock();
      // Run with the lock released, because a window procedure may call Post and RunOne needs
      // m_lock to clear m_sendingTo.
      platform::PumpWindowMessages(0);
      hold.lock();
    }
    if (!warned && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kStopWarnMs)) {
      KX_TRACE(kTraceWarn)("CAsyncConfigWorker: still busy after %d ms, waiting", kStopWarnMs);
      warned = true;
    }
  }
  hold.unlock();
  if (m_thread.joinable()) m_thread.join();
}

bool CAsyncConfigWorker::Post(const KX_CONFIG_REQUEST* request) {
  if (request == nullptr) return false;
  std::unique_ptr<KX_CONFIG_REQUEST> copy(new (std::nothrow) KX_CONFIG_REQUEST);
  if (copy == nullptr) return false;
  // The caller may release its record once Post returns; results go into this copy, not into the
  // caller's.
  memcpy(copy.get(), request, sizeof *copy);
  std::lock_guard<std::mutex> hold(m_lock);
  m_queue.push_back(std::move(copy));
  m_wake.notify_one();
  return true;
}

void CAsyncConfigWorker::Run() {
  for (;;) {
    std::unique_ptr<KX_CONFIG_REQUEST> next;
    {
      std::unique_lock<std::mutex> hold(m_lock);
      if (m_queue.empty()) {
        if (m_running == 0) break;
        // Waits without a condition, since the loop checks the queue and m_running again after any
        // wake-up or timeout.
        m_wake.wait_for(hold, std::chrono::milliseconds(kIdleMs));
        continue;
      }
      next = std::move(m_queue.front());
      m_queue.pop_front();
    }
    RunOne(*next);
    next.reset();  // freed whatever happened
    // On a stop the request in progress is finished, but those still queued are dropped without a
    // message.
    if (m_running == 0) break;
  }
  std::lock_guard<std::mutex> hold(m_lock);
  m_done = true;
  m_ended.notify_all();
}

void CAsyncConfigWorker::RunOne(KX_CONFIG_REQUEST& request) {
  // Held until the call returns, so a logout meanwhile cannot delete it.
  std::shared_ptr<CDevice> device = m_finder ? m_finder(request.device) : nullptr;
  if (device == nullptr || device->GetAddress().empty()) return;
  // The channel may fill its array without a NUL, so the length is bounded by the array.
  const std::string channel(request.channel, strnlen(request.channel, sizeof request.channel));
  const int needed = request.isSet != 0 ? CConfigDispatch::SetRecordSize(request.configId)
                                        : CConfigDispatch::GetRecordSize(request.configId);
  if (needed > static_cast<int>(sizeof request.buffer)) {
    // The record would run past the copy's buffer: nothing is sent.
    request.result = kTooLarge;
  } else if (request.isSet != 0) {
    request.result = device->SetServerConfig(channel.c_str(), static_cast<int>(request.configId), request.buffer,
                                             request.length);
  } else {
    int length = request.length;
    request.result = device->GetServerConfig(channel.c_str(), static_cast<int>(request.configId), request.buffer,
                                             &length);
    request.length = length;
  }
  // The session is released before the message is sent, so a slow window procedure does not keep
  // it alive.
  device.reset();
  if (!platform::IsWindow(request.window)) return;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sendingTo = request.window;
  }
  // Returns only after the window procedure has handled the message. The record is valid until
  // then and is freed afterwards, so the receiver must copy what it wants to keep.
  platform::SendMessage(request.window, request.message, reinterpret_cast<uintptr_t>(&request), 0);
  std::lock_guard<std::mutex> hold(m_lock);
  m_sendingTo = 0;
}

}  // namespace kxnet
