/*
 * Forwards IR LED queries and changes to the client. Without one, both queries answer false, which
 * then says nothing about the LED, and SetIRLed gives -1.
 */
#include "iled.h"

#include "debugtrace.h"
#include "rtspclienthandler.h"

ILed::~ILed() = default;

bool CILed::GetAutoMode() {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr && m_client->GetIRLedAutoMode();
}

bool CILed::IsOpen() {
  CDT_ASSERT(m_client != nullptr);
  return m_client != nullptr && m_client->IsIRLedOpen();
}

int CILed::SetIRLed(int automode, int open) {
  CDT_ASSERT(m_client != nullptr);
  if (m_client == nullptr) return -1;
  return m_client->SetIRLed(automode, open);
}
