/*
 * Common base of the camera features: it sends their texts through the attached command sender and
 * moves changes onto the owning thread. A change goes through RunOnOwnerThread, whose message the
 * derived class handles by storing a result; the waiting caller then gets that result. HasRight is
 * the gate a derived class calls before it sends.
 */
#include "devicefunction.h"

#include "basethread.h"
#include "cameradeviceimpl.h"
#include "debugtrace.h"
#include "platform/secrets.h"
#include "rtspclienthandler.h"

CDeviceFunction::~CDeviceFunction() = default;

int CDeviceFunction::OnGetRequestAck(IDeviceCommandAckListener* /*self*/, CStringEx request, CStringEx ack) {
  CDT_TRACE(3)("todo:%s,req=[%s],ack=[%s]", "CDeviceFunction::OnGetRequestAck",
               platform::MaskSecrets(request.c_str()).c_str(), platform::MaskSecrets(ack.c_str()).c_str());
  return -1;
}

int CDeviceFunction::OnSetRequestAck(IDeviceCommandAckListener* /*self*/, CStringEx request, CStringEx ack) {
  CDT_TRACE(3)("todo:%s,req=[%s],ack=[%s]", "CDeviceFunction::OnSetRequestAck",
               platform::MaskSecrets(request.c_str()).c_str(), platform::MaskSecrets(ack.c_str()).c_str());
  return -1;
}

void CDeviceFunction::Query() {}

// Sender and rights source change together. With a null client m_rights becomes null too, so
// HasRight refuses instead of asking a client that has gone.
void CDeviceFunction::AttachRtspClient(CRtspClientHandler* client) {
  m_clientRights.client = client;
  m_deviceCommand = client;
  m_rights = client != nullptr ? &m_clientRights : nullptr;
}

int CDeviceFunction::SendGetRequest(CStringEx text) {
  CDT_ASSERT(m_deviceCommand != nullptr);
  if (m_deviceCommand == nullptr) return -1;
  return m_deviceCommand->SendGetRequest(this, text);
}

int CDeviceFunction::SendSetRequest(CStringEx text) {
  CDT_ASSERT(m_thread == nullptr || m_thread->IsCurrentThread());
  if (m_deviceCommand == nullptr) {
    // Also the normal case after the RTSP client went away with its channel.
    CDT_TRACE(3)("skip %s,no command sender,req=[%s]", GetObjectName().c_str(),
                 platform::MaskSecrets(text.c_str()).c_str());
    return -1;
  }
  return m_deviceCommand->SendSetRequest(this, text);
}

void CDeviceFunction::FireEvent(CStringEx text) {
  CDT_ASSERT(m_fireEvent != nullptr);
  if (m_fireEvent != nullptr) m_fireEvent->FireEvent(text);
}

int CDeviceFunction::RunOnOwnerThread(uint32_t id, ObjectMessageData_DeviceFunction* data) {
  // This function owns data from the moment of the call, so it must delete it on this path as
  // well.
  if (m_thread == nullptr) {
    CDT_ASSERT(!"device function without a thread");
    delete data;
    return -1;
  }
  if (m_thread->SendObjectMessage(id, data) != 0) return -1;  // deleted by the send
  // The result is copied out first, because PostDisposeData gives the object away and it must not
  // be read afterwards.
  int result = data->result;
  m_thread->PostDisposeData(data);
  return result;
}

bool CDeviceFunction::HasRight(const char* what, const char* right) {
  // Readiness is required in every case; a null right skips only the lookup of a named right.
  if (m_rights != nullptr && m_rights->IsAuthReady() != 0 &&
      (right == nullptr || m_rights->GetAuthValue(right) != 0)) {
    return true;
  }
  CDT_TRACE(3)("skip %s due to device not ready or auth(%s)", what, right != nullptr ? right : "ready");
  return false;
}

int CDeviceFunction::ClientRights::IsAuthReady() { return client != nullptr ? client->IsAuthReady() : 0; }

int CDeviceFunction::ClientRights::GetAuthValue(const char* name) {
  return client != nullptr ? client->GetAuthValue(name) : 0;
}
