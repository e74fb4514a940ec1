#pragma once
// Inline members of CBaseThread (included by basethreadex.h).
#include "shelltool.h"

inline void CBaseThread::KeepAlive() { m_dwAliveTick.store(CShellTool::GetTickCount()); }
inline int CBaseThread::InitInstance() { return 0; }
inline int CBaseThread::ExitInstance() { return 0; }
inline int CBaseThread::InitInstanceBeforeStartThread() { return 0; }
