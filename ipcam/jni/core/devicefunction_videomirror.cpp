/*
 * Keeps the mirror state the camera last reported and sends changes to it. SetMirror carries both
 * flags to the device thread in one message, which OnObjectMessage hands to SetMirror_Impl. Reads
 * come from two atomics that OnRtspMsg fills through UpdateMirror; a set leaves them alone, so
 * GetMirror answers the old state until a report arrives.
 */
#include "devicefunction_videomirror.h"

#include "messagehandler.h"
#include "rtspclienthandler.h"

CDeviceFunction_VideoMirror::CDeviceFunction_VideoMirror() {
  SetObjectName(kLookupName);
  SetFeatureName(kFeatureName);
}

int CDeviceFunction_VideoMirror::OnGetRequestAck(IDeviceCommandAckListener*, CStringEx, CStringEx) { return 0; }

void CDeviceFunction_VideoMirror::Query() { SendGetRequest("cmd=videomirror\r\n"); }

int CDeviceFunction_VideoMirror::GetMirror(bool* hmirror, bool* vmirror) {
  if (hmirror != nullptr) *hmirror = m_hmirror;
  if (vmirror != nullptr) *vmirror = m_vmirror;
  return 0;
}

int CDeviceFunction_VideoMirror::SetMirror(bool hmirror, bool vmirror) {
  auto* data = new ObjectMessageData_SetMirror(this);
  data->hmirror = hmirror;
  data->vmirror = vmirror;
  return RunOnOwnerThread(kMsgSetMirror, data);
}

void CDeviceFunction_VideoMirror::UpdateMirror(bool hmirror, bool vmirror) {
  m_hmirror = hmirror;
  m_vmirror = vmirror;
}

int CDeviceFunction_VideoMirror::SetMirror_Impl(bool hmirror, bool vmirror) {
  if (!HasRight("videomirror", "videocfg")) return -1;
  CStringEx text;
  // Both flags go out in each command, so a caller that wants to change one must pass the current
  // value of the other: SetMirror_Impl(false, true) sends hmirror=0 and vmirror=1.
  text.Format("cmd=videomirror\r\nhmirror=%d\r\nvmirror=%d\r\n", hmirror ? 1 : 0, vmirror ? 1 : 0);
  return SendSetRequest(text);
}

void CDeviceFunction_VideoMirror::OnObjectMessage(Message* msg) {
  if (msg->id != kMsgSetMirror) return;
  auto* data = static_cast<ObjectMessageData_SetMirror*>(msg->data);
  data->result = SetMirror_Impl(data->hmirror, data->vmirror);
}

void CDeviceFunction_VideoMirror::OnRtspMsg(CRtspClientHandler& client, eRtspMsg msg) {
  if (msg == eRtspMsg_VideoMirrorChange) UpdateMirror(client.GetHMirror() != 0, client.GetVMirror() != 0);
}
