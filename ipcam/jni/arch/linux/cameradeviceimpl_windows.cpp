// The platform binding of the camera device and the device factory.
#include "cameradeviceimpl_windows.h"

#include <new>

#include "audiorender_windows.h"
#include "bindinghooks.h"
#include "cameradevicedefs.h"
#include "cameradevicefactory.h"
#include "videorenderbase.h"

CameraDeviceImpl_Windows::~CameraDeviceImpl_Windows() {
  // The device thread calls our overrides: it must be gone first.
  if (IsRunning()) StopConnect();
}

VideoDecoder* CameraDeviceImpl_Windows::CreateVideoDecoder(unsigned long codec, CSize size) {
  return CreateOpenedVideoDecoder(codec, size, 0);
}

CVideoRenderBase* CameraDeviceImpl_Windows::CreateVideoRender(CSize size) {
  CAutoLock lock(&mLiveVideo->RenderLock());
  return CreateWindowVideoRender(mVideoWnd, size);
}

CAudioRender* CameraDeviceImpl_Windows::CreateAudioRender() { return new (std::nothrow) CAudioRender_Windows(); }

int CameraDeviceImpl_Windows::SetVideoWindow_Impl(long windowHandle) {
  const HWND hwnd = static_cast<HWND>(windowHandle);
  // The timer goes before the lock is taken: its tick takes the lock.
  if (hwnd != mVideoWnd) DestroyTimer();
  CAutoLock lock(&mLiveVideo->RenderLock());
  if (hwnd != mVideoWnd) {
    // The first renderer keeps its window's last picture until a new one
    // draws; later ones go at once.
    mLiveVideo->SetRenderAside();
    mStream->keyFrameReceived = false;
    mVideoWnd = hwnd;
  }
  return 0;
}

int CameraDeviceImpl_Windows::Snap_Impl(CStringEx path) {
  int result;
  {
    // CloseVideo may delete the decoder and renderer on the host's thread.
    CAutoLock lock(&mLiveVideo->RenderLock());
    result = SnapLastPicture(mLiveVideo->Decoder(), mLiveVideo->Render(), path);
  }
  CStringEx text;
  text.Format(EVT_FMT_SnapAck, result, path.c_str());
  FireEvent(text);
  return result;
}

void CameraDeviceImpl_Windows::OnRtspMsg(IRtspClientHandler* client, eRtspMsg msg) {
  CameraDeviceImpl::OnRtspMsg(client, msg);
  // Each login (the keep-alive's too, on the maker's cameras) plays the
  // window's stream while it is wanted; one the camera refused waits for the
  // next Play.
  if (msg == eRtspMsg_StartWorking && IsCurrentClient(client) && mVideoWnd != 0 && mStream->playWanted.load()) {
    SetVideoWindow_Impl(static_cast<long>(mVideoWnd));
    Play_Impl();
  }
  if (msg == eRtspMsg_SpeakStatusChange && IsCurrentClient(client)) OnTalkStatusChanged(client);
}

// ---------------------------------------------------------------- talk inside the RTSP connection

void CameraDeviceImpl_Windows::OnTalkStatusChanged(IRtspClientHandler* client) {
  if (mTalkCapture.OnTalkStatus(client->GetTalkStatus())) {
    SetTimer(CRtspTalkCapture::kTimerId, CRtspTalkCapture::kTimerPeriodMs);
  } else {
    KillTimer(CRtspTalkCapture::kTimerId);
  }
}

int CameraDeviceImpl_Windows::OnTimer(unsigned int id) {
  int result = CameraDeviceImpl::OnTimer(id);
  if (id == kTimerSecond) {
    mTalkCapture.CheckIdle();
  } else if (id == CRtspTalkCapture::kTimerId) {
    if (!mTalkCapture.Pump(GetClient())) KillTimer(CRtspTalkCapture::kTimerId);
  }
  return result;
}

CameraDevice* CameraDeviceFactory::CreateCameraDevice() { return new (std::nothrow) CameraDeviceImpl_Windows(); }
