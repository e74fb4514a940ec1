#pragma once
// CDeviceManager: a locked registry from 32-bit handles to sessions. Handles
// are nonzero ids counted up (wrapping past those in use), never addresses,
// so a stale handle is simply unknown. A found session is handed out with
// shared ownership: it lives until the call that uses it returns, even when
// another thread logs it out meanwhile. Any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "kx_net/kx_net.h"

namespace kxnet {

template <class T>
class CDeviceManager {
 public:
  using Factory = std::function<std::shared_ptr<T>()>;

  explicit CDeviceManager(Factory factory) : m_factory(std::move(factory)) {}
  ~CDeviceManager() { Destroy(); }
  CDeviceManager(const CDeviceManager&) = delete;
  CDeviceManager& operator=(const CDeviceManager&) = delete;

  // Makes and registers a session: its handle, or 0 when none could be made.
  // The factory's exceptions pass through.
  KX_HANDLE Create(std::shared_ptr<T>* made) {
    std::shared_ptr<T> obj = m_factory ? m_factory() : nullptr;
    if (obj == nullptr) return 0;
    std::lock_guard<std::mutex> hold(m_lock);
    KX_HANDLE id = m_next;
    while (id == 0 || m_objects.count(id) != 0) ++id;
    m_next = id + 1;
    m_objects.emplace(id, obj);
    if (made != nullptr) *made = std::move(obj);
    return id;
  }

  std::shared_ptr<T> Find(KX_HANDLE id) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second;
  }

  // 0 when registered (the session goes once its last user returns), else -2.
  int Remove(KX_HANDLE id) {
    std::shared_ptr<T> gone;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      auto it = m_objects.find(id);
      if (it == m_objects.end()) return -2;
      gone = std::move(it->second);
      m_objects.erase(it);
    }
    return 0;  // gone is released outside the lock: a session may take time to close
  }

  void Destroy() {
    std::map<KX_HANDLE, std::shared_ptr<T>> gone;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      gone.swap(m_objects);
    }
  }

  size_t Count() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_objects.size();
  }

 private:
  Factory m_factory;
  std::mutex m_lock;
  std::map<KX_HANDLE, std::shared_ptr<T>> m_objects;  // guarded by m_lock
  KX_HANDLE m_next = 1;                                // guarded by m_lock
};

}  // namespace kxnet
