/*
 * Switches the camera's IR LED and remembers its reported state. A change travels as a message to
 * the owner thread and is sent from there, while the cached flags follow only from OnRtspMsg. A
 * successful SetIRLed therefore does not show in GetAutoMode or IsOpen until the camera reports
 * it.
 */
#include "devicefunction_irled.h"

#include "messagehandler.h"
#include "rtspclienthandler.h"

CDeviceFunction_IRLed::CDeviceFunction_IRLed() {
  SetObjectName(kLookupName);
  SetFeatureName(kFeatureName);
}

int CDeviceFunction_IRLed::OnGetRequestAck(IDeviceCommandAckListener*, CStringEx, CStringEx) { return 0; }

void CDeviceFunction_IRLed::Query() { SendGetRequest("cmd=irled\r\n"); }

bool CDeviceFunction_IRLed::GetAutoMode() { return m_automode; }

bool CDeviceFunction_IRLed::IsOpen() { return m_open; }

int CDeviceFunction_IRLed::SetIRLed(bool automode, bool open) {
  auto* data = new ObjectMessageData_SetIRLed(this);
  data->automode = automode;
  data->open = open;
  return RunOnOwnerThread(kMsgSetIRLed, data);
}

void CDeviceFunction_IRLed::UpdateState(bool automode, bool open) {
  // Two separate stores: a reader in between can see the new mode with the old open flag.
  m_automode = automode;
  m_open = open;
}

int CDeviceFunction_IRLed::SetIRLed_Impl(bool automode, bool open) {
  // Checked here rather than in SetIRLed, because the rights belong to the device thread.
  if (!HasRight("irled", "videocfg")) return -1;
  CStringEx text;
  text.Format("cmd=irled\r\nautomode=%d\r\nopen=%d\r\n", automode ? 1 : 0, open ? 1 : 0);
  return SendSetRequest(text);
}

void CDeviceFunction_IRLed::OnObjectMessage(Message* msg) {
  if (msg->id != kMsgSetIRLed) return;
  auto* data = static_cast<ObjectMessageData_SetIRLed*>(msg->data);
  data->result = SetIRLed_Impl(data->automode, data->open);
}

void CDeviceFunction_IRLed::OnRtspMsg(CRtspClientHandler& client, eRtspMsg msg) {
  if (msg == eRtspMsg_IRLedChange) UpdateState(client.GetIRLedAutoMode(), client.IsIRLedOpen());
}
