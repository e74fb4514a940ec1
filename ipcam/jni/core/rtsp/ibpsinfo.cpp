#include "ibpsinfo.h"

#include "debugtrace.h"
#include "rtspclienthandler.h"

IBpsInfo::~IBpsInfo() = default;

// Without a client nothing was read or sent: a failure, not a success.
int CIBpsInfo::GetBps(tagBpsInfo& info) {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->GetBps(info) : -1;
}

int CIBpsInfo::SetBps(const char* name) {
  CDT_ASSERT(m_client != nullptr);
  if (m_client == nullptr || name == nullptr) return -1;
  return m_client->SetBps(name);
}
