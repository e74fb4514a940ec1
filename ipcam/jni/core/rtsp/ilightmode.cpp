/*
 * Passes light mode reads and changes to the client; without one, both give -1 in place of a
 * result.
 */
#include "ilightmode.h"

#include "debugtrace.h"
#include "rtspclienthandler.h"

ILightMode::~ILightMode() = default;

int CILightMode::GetMode() {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->GetLightMode() : -1;
}

int CILightMode::SetMode(int mode) {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr ? m_client->SetLightMode(mode) : -1;
}
