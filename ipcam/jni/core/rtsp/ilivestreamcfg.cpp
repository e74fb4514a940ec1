/*
 * Hands stream list and stream path requests to the client, and parses list text into an array the
 * caller owns. Without a client the texts come back empty and SetStreamUrl gives -1.
 */
#include "ilivestreamcfg.h"

#include "board.h"
#include "debugtrace.h"
#include "livestreaminfo.h"
#include "rtspclienthandler.h"

ILiveStreamCfg::CAutoDelete::~CAutoDelete() { CBoard::ReleaseStreamDevInfo(*m_devs); }

ILiveStreamCfg::~ILiveStreamCfg() = default;

int ILiveStreamCfg::ParseInfo(CStringEx info, CArrayEx& devs) {
  // The parser appends, so entries already there would mix with the new list.
  if (devs.GetCount() != 0) {
    CDT_TRACE(3)("CArrayEx must be empty! nc=%d", devs.GetCount());
    return -1;
  }
  return ParseLiveStreamList(info, devs);
}

CStringEx CILiveStreamCfg::GetLiveStreamInfo() {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->GetLiveStreamInfo() : CStringEx();
}

int CILiveStreamCfg::SetStreamUrl(CStringEx url) {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->SetStreamPath(url) : -1;
}

CStringEx CILiveStreamCfg::GetCurrentStreamUrl() {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->GetCurrentStreamUrl() : CStringEx();
}
