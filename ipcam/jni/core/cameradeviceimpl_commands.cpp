// CameraDeviceImpl: device text commands, ajax requests, alarms and the
// device functions of a connection.
#include "cameradeviceimpl.h"
#include "cameraeventtext.h"
#include "debugtrace.h"
#include "devicefunction.h"
#include "objectmessagedata_device.h"
#include "rtspclienthandler.h"
#include "thread.h"

// ---------------------------------------------------------------- public operations

int CameraDeviceImpl::Test(CStringEx /*text*/) {
  // Only attaches the calling thread to the runtime for the call.
  AutoThread attach;
  return 0;
}

// ---------------------------------------------------------------- device thread

void CameraDeviceImpl::RunDeviceFunctionCall(ObjectMessageData_CallDeviceFunction* data) {
  data->Run(mDeviceFunctions.Find(data->name));
}

CDeviceFunction* CameraDeviceImpl::FindDeviceFunction_Impl(CStringEx name) {
  return mDeviceFunctions.Find(name);
}

bool CameraDeviceImpl::HasFeature_Impl(CStringEx name) { return mDeviceFunctions.HasFeature(name); }

int CameraDeviceImpl::SubmitQivCmd_Impl(CStringEx command) {
  CRtspClientHandler* client = GetClient();
  if (mConnection->Channel() == nullptr || client == nullptr) return -1;
  // The client keeps a listener only once, so repeated commands add nothing.
  client->AddQivCmdListener(this);
  return client->SendQxpCmd(command.c_str());
}

int CameraDeviceImpl::SubmitAjax_Impl(CStringEx request) {
  if (mConnection->Channel() == nullptr || GetClient() == nullptr) return -1;
  if (mAjax == nullptr) {
    // Once per connection; DestroyChannel removes the registration.
    mAjax = GetClient();
    mAjax->AddAjaxListener(this);
  }
  return mAjax->AddRtspAjax(request.c_str());
}

void CameraDeviceImpl::OnQivCmdAck(const char* request, const char* reply) {
  FireEvent(CameraEventText::ForQivCmdAck(request, reply));
}

void CameraDeviceImpl::OnAjaxAck(CTextProtocol* request, CTextProtocol* reply) {
  FireEvent(CameraEventText::ForAjaxAck(request, reply));
}

int CameraDeviceImpl::OnAlarmMessage(IRtspClientHandler* /*client*/, CStringEx msg) {
  CStringEx text;
  text.Format(EVT_FMT_QivAlarm, msg.c_str());
  FireEvent(text);
  return 0;
}

// ---------------------------------------------------------------- device functions

void CameraDeviceImpl::CreateDeviceFunctions() {
  CDT_ASSERT(mDeviceFunctions.GetCount() == 0);
  // Every function sends through the client of this connection.
  mDeviceFunctions.Create(GetClient(), this, this);
  mDeviceFunctions.QueryAll();
}

void CameraDeviceImpl::DestroyDeviceFunctions() { mDeviceFunctions.Destroy(); }

void CameraDeviceImpl::DetachDeviceCommands() {
  // The client is deleted with its channel on the helper thread: functions
  // that outlive it (channel or RTSP error, until the next reconnect) must
  // fail their sends instead of reaching it.
  mDeviceFunctions.AttachRtspClient(nullptr);
  if (CRtspClientHandler* client = GetClient()) client->RemoveQivCmdListener(this);
}

void CameraDeviceImpl::UpdateDeviceFunctions(eRtspMsg msg) {
  if (CRtspClientHandler* client = GetClient()) mDeviceFunctions.OnRtspMsg(*client, msg);
}
