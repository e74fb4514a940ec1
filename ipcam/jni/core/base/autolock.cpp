/*
 * Wraps a recursive mutex that also records which thread locked it last, and a scope guard that
 * locks on construction and unlocks on destruction.
 */
#include "autolock.h"

#include <unistd.h>

#include "debugtrace.h"

uint32_t CCriticalSectionEx::CurrentThreadId() {
  // The kernel's thread id: 32 bits, never 0, the one tools show.
  thread_local uint32_t id = static_cast<uint32_t>(gettid());
  return id;
}

void CCriticalSectionEx::Lock() {
  m_cs.lock();
  m_dwOwnerThreadId.store(CurrentThreadId(), std::memory_order_relaxed);
}

void CCriticalSectionEx::UnLock() {
  // Cleared while the mutex is still held. After the unlock another thread may already have stored
  // its own id, which a late clear would wipe out.
  m_dwOwnerThreadId.store(0, std::memory_order_relaxed);
  m_cs.unlock();
}

bool CCriticalSectionEx::CurrentThreadIsOwner() const {
  return m_dwOwnerThreadId.load(std::memory_order_relaxed) == CurrentThreadId();
}

CAutoLock::CAutoLock(CCriticalSectionEx* p) : m_pSection(p) {
  CDT_ASSERT(p != nullptr);
  if (m_pSection != nullptr) m_pSection->Lock();
}

CAutoLock::~CAutoLock() {
  if (m_pSection != nullptr) {
    m_pSection->UnLock();
    m_pSection = nullptr;
  }
}
