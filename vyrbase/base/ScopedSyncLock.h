#pragma once
// Holds a critical section for the life of a stack object; a null one makes
// both steps do nothing.
#include <mutex>

namespace vyrbase {

class ScopedSyncLock {
 public:
  explicit ScopedSyncLock(std::recursive_mutex* lock) : m_lock(lock) {
    if (m_lock != nullptr) m_lock->lock();
  }
  ~ScopedSyncLock() {
    if (m_lock != nullptr) m_lock->unlock();
  }
  ScopedSyncLock(const ScopedSyncLock&) = delete;
  ScopedSyncLock& operator=(const ScopedSyncLock&) = delete;

 private:
  std::recursive_mutex* m_lock;
};

}  // namespace vyrbase
