/*
 * Forwards talk control and audio blocks to the client. Without one the three actions give -1, but
 * GetTalkStatus gives 0, the status for no talk, so callers need no error case.
 */
#include "italk.h"

#include "debugtrace.h"
#include "rtspclienthandler.h"

ITalk::~ITalk() = default;

int CITalk::StartTalk() {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->StartTalk() : -1;
}

int CITalk::StopTalk() {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->StopTalk() : -1;
}

int CITalk::SendTalkAudio(const void* data, int length) {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->SendTalkAudio(data, length) : -1;
}

int CITalk::GetTalkStatus() {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->GetTalkStatus() : 0;
}
