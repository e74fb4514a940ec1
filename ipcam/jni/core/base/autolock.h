#pragma once
// The one lock of the base library and its two scope guards.
// CCriticalSectionEx is recursive: each Lock needs one UnLock. It remembers the
// thread that locked it last, for ownership assertions only: every UnLock, the
// inner one of a nested pair included, clears that id.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "StrivoExport.h"

class STRIVO_API CCriticalSectionEx {
 public:
  CCriticalSectionEx() : m_dwOwnerThreadId(0) {}
  ~CCriticalSectionEx() = default;  // must be unlocked when destroyed
  CCriticalSectionEx(const CCriticalSectionEx&) = delete;
  CCriticalSectionEx& operator=(const CCriticalSectionEx&) = delete;

  // Blocks until the section is free or already held by this thread.
  void Lock();
  void UnLock();
  void Enter() { Lock(); }
  void Leave() { UnLock(); }
  // True when this thread is the one that locked last and no UnLock followed.
  bool CurrentThreadIsOwner() const;

  // The calling thread's kernel id (never 0); what Lock stores as owner.
  static uint32_t CurrentThreadId();

 private:
  std::recursive_mutex m_cs;
  // Written only inside the section; read by any thread.
  std::atomic<uint32_t> m_dwOwnerThreadId;
};

// Holds a section for a scope. A null section is a contract violation: it is
// reported and the guard then does nothing.
class STRIVO_API CAutoLock {
 public:
  explicit CAutoLock(CCriticalSectionEx* p);
  virtual ~CAutoLock();
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 protected:
  CCriticalSectionEx* m_pSection;  // not owned; null once released
};

// The light scope guard of the runtime. p must not be null.
class CritSectionScope {
 public:
  explicit CritSectionScope(CCriticalSectionEx* p) : m_pSection(p) { m_pSection->Lock(); }
  ~CritSectionScope() { m_pSection->UnLock(); }
  CritSectionScope(const CritSectionScope&) = delete;
  CritSectionScope& operator=(const CritSectionScope&) = delete;

 private:
  CCriticalSectionEx* m_pSection;  // not owned
};
