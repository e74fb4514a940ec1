#pragma once
// CTimer: a polled interval timer over the 32-bit millisecond tick
// (CShellTool::GetTickCount). Unarmed until the first IsTimeout; each hit
// re-arms it from the moment the hit was seen. Not thread-safe.
#include <cstdint>

#include "StrivoExport.h"
#include "debugtrace.h"
#include "shelltool.h"

class STRIVO_API CTimer {
 public:
  // fireFirst: whether the first IsTimeout already counts as a hit.
  CTimer(unsigned intervalMs, bool fireFirst)
      : m_dwStart(CShellTool::GetTickCount()),
        m_dwLast(0),
        m_dwInterval(intervalMs),
        m_nCount(0),
        m_bFireFirst(fireFirst) {}
  virtual ~CTimer() = default;

  // 0 is refused (-1, the interval stays).
  int SetInterval(int ms) {
    if (ms == 0) {
      CDT_ASSERT(ms != 0);
      return -1;
    }
    m_dwInterval = static_cast<uint32_t>(ms);
    return 0;
  }

  // 1 when the interval has passed since the last hit (which re-arms it); the
  // first check arms the timer and gives the fire-first flag.
  int IsTimeout() {
    const uint32_t now = CShellTool::GetTickCount();
    if (m_dwLast != 0) {
      // Compared as a difference, so the tick's wrap does not fire early.
      if (now - m_dwLast < m_dwInterval) return 0;
      ++m_nCount;
      m_dwLast = now;
      return 1;
    }
    m_nCount = 0;
    m_dwLast = now;
    return m_bFireFirst ? 1 : 0;
  }

  // Milliseconds until IsTimeout would hit; 0 when it would hit now or the
  // timer is not armed yet.
  uint32_t MsUntilTimeout() const {
    if (m_dwLast == 0) return 0;
    const uint32_t since = CShellTool::GetTickCount() - m_dwLast;
    return since >= m_dwInterval ? 0 : m_dwInterval - since;
  }

  uint32_t GetElapsedSeconds() const { return (CShellTool::GetTickCount() - m_dwStart) / 1000; }

 protected:
  uint32_t m_dwStart;     // tick at construction
  uint32_t m_dwLast;      // tick of the last hit; 0 = no hit yet
  uint32_t m_dwInterval;  // ms
  int m_nCount;           // hits since the first check
  bool m_bFireFirst;
};
