/*
 * Forwards mirror reads and changes to the client. Without one the getters give 0, which looks
 * like an ordinary value, while SetMirror gives -1.
 */
#include "ivideomirror.h"

#include "debugtrace.h"
#include "rtspclienthandler.h"

IVideoMirror::~IVideoMirror() = default;

int CIVideoMirror::GetHMirror() {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->GetHMirror() : 0;
}

int CIVideoMirror::GetVMirror() {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->GetVMirror() : 0;
}

int CIVideoMirror::SetMirror(int hmirror, int vmirror) {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->SetVideoMirror(hmirror, vmirror) : -1;
}
