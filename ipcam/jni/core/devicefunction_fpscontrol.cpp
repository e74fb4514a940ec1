/*
 * Sends a frame rate to the camera. SetFps packs the number into a message and waits until
 * OnObjectMessage on the owner thread has stored the result of SetFps_Impl. No right is checked
 * and no value is cached.
 */
#include "devicefunction_fpscontrol.h"

#include "messagehandler.h"

CDeviceFunction_FpsControl::CDeviceFunction_FpsControl() {
  SetObjectName(kLookupName);
  SetFeatureName(kFeatureName);
}

int CDeviceFunction_FpsControl::OnGetRequestAck(IDeviceCommandAckListener*, CStringEx, CStringEx) { return 0; }

int CDeviceFunction_FpsControl::OnSetRequestAck(IDeviceCommandAckListener*, CStringEx, CStringEx) { return 0; }

int CDeviceFunction_FpsControl::SetFps(int fps) {
  auto* data = new ObjectMessageData_SetFps(this);
  data->fps = fps;
  return RunOnOwnerThread(kMsgSetFps, data);
}

int CDeviceFunction_FpsControl::SetFps_Impl(int fps) {
  CStringEx text;
  text.Format("cmd=fps\r\nfps=%d\r\n", fps);
  return SendSetRequest(text);
}

void CDeviceFunction_FpsControl::OnObjectMessage(Message* msg) {
  // The id is tested before the cast, since it alone tells the payload's type.
  if (msg->id != kMsgSetFps) return;
  auto* data = static_cast<ObjectMessageData_SetFps*>(msg->data);
  data->result = SetFps_Impl(data->fps);
}
