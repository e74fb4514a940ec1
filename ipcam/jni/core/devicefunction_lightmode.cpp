/*
 * Sets the camera's light mode through a message to the owner thread, and refreshes the known mode
 * when the client reports a change. The mode number goes into the text as given.
 */
#include "devicefunction_lightmode.h"

#include "basethread.h"
#include "debugtrace.h"
#include "messagehandler.h"
#include "rtspclienthandler.h"

CDeviceFunction_LightMode::CDeviceFunction_LightMode() {
  SetObjectName(kLookupName);
  SetFeatureName(kFeatureName);
}

int CDeviceFunction_LightMode::OnGetRequestAck(IDeviceCommandAckListener*, CStringEx, CStringEx) { return 0; }

void CDeviceFunction_LightMode::Query() { SendGetRequest("cmd=lightmode\r\n"); }

int CDeviceFunction_LightMode::SetMode(int mode) {
  // The caller waits for the owner thread to run the message, so it is expected to be on another
  // thread.
  CDT_ASSERT(GetOwnerThread() == nullptr || !GetOwnerThread()->IsCurrentThread());
  auto* data = new ObjectMessageData_SetMode(this);
  data->mode = mode;
  return RunOnOwnerThread(kMsgSetMode, data);
}

int CDeviceFunction_LightMode::SetMode_Impl(int mode) {
  // The null right asks only that the camera has reported the rights, not that the user holds a
  // particular one.
  if (!HasRight("lightmode", nullptr)) return -1;
  CStringEx text;
  text.Format("cmd=lightmode\r\nmode=%d\r\n", mode);
  return SendSetRequest(text);
}

void CDeviceFunction_LightMode::OnObjectMessage(Message* msg) {
  if (msg->id != kMsgSetMode) return;
  auto* data = static_cast<ObjectMessageData_SetMode*>(msg->data);
  data->result = SetMode_Impl(data->mode);
}

void CDeviceFunction_LightMode::OnRtspMsg(CRtspClientHandler& client, eRtspMsg msg) {
  if (msg == eRtspMsg_LightModeChange) UpdateMode(client.GetLightMode());
}
