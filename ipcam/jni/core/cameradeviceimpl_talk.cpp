// CameraDeviceImpl: talk-back, forwarded to its CameraTalk.
#include "cameradeviceimpl.h"

int CameraDeviceImpl::StartTalk() { return mTalk->StartDirect(mConnectInfo.addr); }

int CameraDeviceImpl::StopTalk() { return mTalk->StopDirect(); }

bool CameraDeviceImpl::IsStartTalk() { return mTalk->IsDirectOn(); }

int CameraDeviceImpl::SendTalkAudio_Impl(unsigned char* data, int length) {
  // The client is looked up for every block of audio, so talk follows a reconnect without being
  // started again.
  return mTalk->SendPcm(GetClient(), data, length);
}
