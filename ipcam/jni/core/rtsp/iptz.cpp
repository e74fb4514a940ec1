/*
 * Passes PTZ commands and speed to the client, with -1 when there is none; Stop goes through Ptz
 * and so shares its checks.
 */
#include "iptz.h"

#include "debugtrace.h"
#include "rtspclienthandler.h"

IPtz::~IPtz() = default;

int CIPtz::Ptz(const char* cmd) {
  CDT_ASSERT(m_client != nullptr);
  if (m_client == nullptr) return -1;
  // A null command ends here, before it can reach the client.
  if (cmd == nullptr) {
    CDT_TRACE(3)("skip ptz cmd(%s) due to device not ready or auth", "(null)");
    return -1;
  }
  return m_client->MovePtz(cmd);
}

int CIPtz::Stop() { return Ptz("stop"); }

int CIPtz::SetSpeed(int speed) {
  CDT_ASSERT(m_client != nullptr);
  if (m_client == nullptr) return -1;
  return m_client->SetPtzSpeed(speed);
}

int CIPtz::GetSpeed() {
  CDT_ASSERT(m_client != nullptr);
  if (m_client == nullptr) return -1;
  tagPtzSpeed speed;
  m_client->GetPtzSpeed(speed);
  return speed.speed;
}
