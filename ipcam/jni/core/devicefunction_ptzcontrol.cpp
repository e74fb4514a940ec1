/*
 * Turns PTZ moves and speed changes into camera commands sent from the device thread. Move and
 * SetSpeed pack their argument into a message for that thread, where OnObjectMessage unpacks it,
 * runs the matching _Impl body and stores the outcome in the message's result. Sending leaves the
 * cached speed alone; OnRtspMsg refreshes it from the client when the camera reports a PTZ change.
 */
#include "devicefunction_ptzcontrol.h"

#include "messagehandler.h"
#include "rtspclienthandler.h"

CDeviceFunction_PtzControl::CDeviceFunction_PtzControl() {
  SetObjectName(kLookupName);
  SetFeatureName(kFeatureName);
}

int CDeviceFunction_PtzControl::OnGetRequestAck(IDeviceCommandAckListener*, CStringEx, CStringEx) { return 0; }

void CDeviceFunction_PtzControl::Query() { SendGetRequest("cmd=ptzspeed\r\n"); }

int CDeviceFunction_PtzControl::Move(CStringEx dir) {
  auto* data = new ObjectMessageData_Move(this);
  data->dir = dir;
  return RunOnOwnerThread(kMsgMove, data);
}

int CDeviceFunction_PtzControl::SetSpeed(int speed) {
  auto* data = new ObjectMessageData_SetSpeed(this);
  data->speed = speed;
  return RunOnOwnerThread(kMsgSetSpeed, data);
}

int CDeviceFunction_PtzControl::GetSpeed() { return m_speed; }

int CDeviceFunction_PtzControl::Move_Impl(CStringEx dir) {
  if (!HasRight("ptz cmd", "ptz")) return -1;
  CStringEx text;
  text.Format("cmd=ptz\r\ndir=%s\r\n", dir.c_str());
  return SendSetRequest(text);
}

int CDeviceFunction_PtzControl::SetSpeed_Impl(int speed) {
  // Without the right nothing is sent and the answer is -1. A successful send does not touch
  // m_speed either, so GetSpeed may still return the old value right after a change.
  if (!HasRight("ptz speed", "ptz")) return -1;
  CStringEx text;
  text.Format("cmd=ptzspeed\r\nptzspeed=%d\r\n", speed);
  return SendSetRequest(text);
}

void CDeviceFunction_PtzControl::OnObjectMessage(Message* msg) {
  if (msg->id == kMsgMove) {
    auto* data = static_cast<ObjectMessageData_Move*>(msg->data);
    data->result = Move_Impl(data->dir);
  } else if (msg->id == kMsgSetSpeed) {
    auto* data = static_cast<ObjectMessageData_SetSpeed*>(msg->data);
    data->result = SetSpeed_Impl(data->speed);
  }
}

void CDeviceFunction_PtzControl::OnRtspMsg(CRtspClientHandler& client, eRtspMsg msg) {
  if (msg != eRtspMsg_PtzChange) return;
  tagPtzSpeed speed;
  client.GetPtzSpeed(speed);
  UpdateSpeed(speed.speed);
}
