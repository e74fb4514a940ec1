#include "cameradeviceimpl.h"

#include <cinttypes>

#include "debugtrace.h"
#include "objectmessagedata_device.h"
#include "sdkthreads.h"

// ---------------------------------------------------------------- lifetime

CameraDeviceImpl::CameraDeviceImpl() : BaseThread(nullptr) { SdkThreadAddRef(); }

CameraDeviceImpl::~CameraDeviceImpl() {
  if (IsRunning()) StopConnect();
  // A device that was stopped already holds no connection; one that never ran
  // may still hold nothing. Either way nothing is left for the helper.
  EmptyDownloadInfo();
  mCameraRecorder->FinishOnDelete();
  SdkThreadRelease();
}

void CameraDeviceImpl::SdkThreadAddRef() { CSdkThreads::AddRef(); }
void CameraDeviceImpl::SdkThreadRelease() { CSdkThreads::Release(); }
int CameraDeviceImpl::SdkThreadUseCount() { return CSdkThreads::UseCount(); }

// ---------------------------------------------------------------- messages

int CameraDeviceImpl::SendMessage(unsigned id, ObjectMessageData* data) {
  return SendObjectMessage(id, data);
}

void CameraDeviceImpl::OnMessage(Message* msg) {
  BaseThread::OnMessage(msg);
  if (msg->id >= kFirstObjectMessage) {
    auto* data = static_cast<ObjectMessageData*>(msg->data);
    // A stray payload is dropped rather than followed.
    if (data != nullptr && data->HasCheckWord() && data->owner != nullptr) data->owner->OnObjectMessage(msg);
  }
  // Not after the stop's "disarm every timer": the poll would be armed again.
  if (msg->id != kKillAllTimers) mConnection->UpdateWait();
}

void CameraDeviceImpl::OnObjectMessage(Message* msg) {
  MessageData* raw = msg->data;
  switch (msg->id) {
    case kMsgPlay:
      Play_Impl();
      break;
    case kMsgPause:
      Pause_Impl();
      break;
    case kMsgTeardown:
      Teardown_Impl();
      break;
    case kMsgRedrawVideo:
      static_cast<ObjectMessageData_RedrawVideo*>(raw)->ok = RedrawVideo_Impl() == 0;
      break;
    case kMsgFindDeviceFunction: {
      auto* data = static_cast<ObjectMessageData_FindDeviceFunction*>(raw);
      data->result = FindDeviceFunction_Impl(data->name);
      break;
    }
    case kMsgSetStreamUrl:
      SetStreamUrl_Impl(static_cast<ObjectMessageData_SetStreamUrl*>(raw)->url);
      break;
    case kMsgGetStreamUrl: {
      IRtspClientHandler* client = GetClient();
      static_cast<ObjectMessageData_GetStreamUrl*>(raw)->url = client ? client->GetCurrentStreamUrl() : CStringEx();
      break;
    }
    case kMsgSeek:
      if (IRtspClientHandler* client = GetClient()) client->Seek(static_cast<ObjectMessageData_Seek*>(raw)->position);
      break;
    case kMsgSeekNvr:
      SeekNvr_Impl();
      break;
    case kMsgSnap:
      Snap_Impl(static_cast<ObjectMessageData_Snap*>(raw)->path);
      break;
    case kMsgHasFeature: {
      auto* data = static_cast<ObjectMessageData_HasFeature*>(raw);
      data->result = HasFeature_Impl(data->name);
      break;
    }
    case kMsgSubmitAjax:
      SubmitAjax_Impl(static_cast<ObjectMessageData_SubmitAjax*>(raw)->request);
      break;
    case kMsgSubmitQivCmd:
      SubmitQivCmd_Impl(static_cast<ObjectMessageData_SubmitQivCmd*>(raw)->command);
      break;
    case kMsgSetCameraDeviceCB:
      SetCameraDeviceCB_Impl(static_cast<ObjectMessageData_SetCameraDeviceCB*>(raw)->cb);
      break;
    case kMsgSetAudioCB:
      SetCameraDeviceAudioCB_Impl(static_cast<ObjectMessageData_SetAudioCB*>(raw)->cb);
      break;
    case kMsgSetVideoCB:
      SetCameraDeviceVideoCB_Impl(static_cast<ObjectMessageData_SetVideoCB*>(raw)->cb);
      break;
    case kMsgSetFileCB:
      SetCameraDeviceFileCB_Impl(static_cast<ObjectMessageData_SetFileCB*>(raw)->cb);
      break;
    case kMsgStartRecord:
      StartRecord_Impl(static_cast<ObjectMessageData_StartRecord*>(raw)->path);
      break;
    case kMsgStopRecord:
      StopRecord_Impl();
      break;
    case kMsgGetTalkStatus:
      static_cast<ObjectMessageData_GetTalkStatus*>(raw)->status = GetTalkStatus_Impl();
      break;
    case kMsgSendTalkAudio: {
      auto* data = static_cast<ObjectMessageData_SendTalkAudio*>(raw);
      SendTalkAudio_Impl(data->data, data->length);
      break;
    }
    case kMsgSetMute:
      SetMute_Impl(static_cast<ObjectMessageData_SetMute*>(raw)->mute);
      break;
    case kMsgRequestDownloadFile: {
      auto* data = static_cast<ObjectMessageData_RequestDownloadFile*>(raw);
      RequestDownloadFile_Impl(data->remotePath, data->localPath, data->file);
      break;
    }
    case kMsgCancelDownloadFile:
      RequestCancelDownloadFile_Impl();
      break;
    case kMsgSetVideoWindow:
      SetVideoWindow_Impl(static_cast<ObjectMessageData_SetVideoWindow*>(raw)->windowHandle);
      break;
    case kMsgEnableDecodeRender:
      EnableDecodeRender_Impl(static_cast<ObjectMessageData_EnableDecodeRender*>(raw)->enable);
      break;
    case kMsgGetPlayPos:
      GetPlayPos_Impl();
      break;
    case kMsgSetParam: {
      auto* data = static_cast<ObjectMessageData_SetPos*>(raw);
      SetParam_Impl(data->text, data->value);
      break;
    }
    case kMsgVodDownload:
      VodDownload_Impl(static_cast<ObjectMessageData_SetPos*>(raw)->text);
      break;
    case kMsgCallDeviceFunction:
      RunDeviceFunctionCall(static_cast<ObjectMessageData_CallDeviceFunction*>(raw));
      break;
    default:
      break;
  }
  CObjBase::OnObjectMessage(msg);
}

// Public operation with a plain payload whose answer is the send result.
#define VYR_SEND_PLAIN(id, Type, fill)                    \
  do {                                                    \
    auto* data = new Type(static_cast<CObjBase*>(this));  \
    fill;                                                 \
    int r = SendMessage((id), data);                      \
    if (r == 0) Dispose(data);                            \
    return r;                                             \
  } while (0)

int CameraDeviceImpl::RedrawVideo() {
  auto* data = new ObjectMessageData_RedrawVideo(static_cast<CObjBase*>(this));
  if (SendMessage(kMsgRedrawVideo, data) != 0) return -1;
  bool ok = data->ok;
  Dispose(data);
  return ok ? 0 : -1;
}

CDeviceFunction* CameraDeviceImpl::FindDeviceFunction(CStringEx name) {
  auto* data = new ObjectMessageData_FindDeviceFunction(static_cast<CObjBase*>(this));
  data->name = name;
  if (SendMessage(kMsgFindDeviceFunction, data) != 0) return nullptr;
  CDeviceFunction* result = data->result;
  Dispose(data);
  return result;
}

int CameraDeviceImpl::Play() {
  mPlayWanted = true;
  VYR_SEND_PLAIN(kMsgPlay, ObjectMessageData, (void)0);
}

int CameraDeviceImpl::Pause() {
  mPlayWanted = false;
  VYR_SEND_PLAIN(kMsgPause, ObjectMessageData, (void)0);
}

int CameraDeviceImpl::Teardown() { VYR_SEND_PLAIN(kMsgTeardown, ObjectMessageData, (void)0); }

int CameraDeviceImpl::SetStreamUrl(CStringEx url) {
  VYR_SEND_PLAIN(kMsgSetStreamUrl, ObjectMessageData_SetStreamUrl, data->url = url);
}

CStringEx CameraDeviceImpl::GetCurStreamUrl() {
  auto* data = new ObjectMessageData_GetStreamUrl(static_cast<CObjBase*>(this));
  if (SendMessage(kMsgGetStreamUrl, data) != 0) return CStringEx();
  CStringEx url = data->url;
  Dispose(data);
  return url;
}

int CameraDeviceImpl::Seek(double position) {
  VYR_SEND_PLAIN(kMsgSeek, ObjectMessageData_Seek, data->position = position);
}

int CameraDeviceImpl::Snap(CStringEx path) { VYR_SEND_PLAIN(kMsgSnap, ObjectMessageData_Snap, data->path = path); }

bool CameraDeviceImpl::HasFeature(CStringEx name) {
  CDT_ASSERT(!BaseThread::IsCurrentThread());
  if (name.IsEmpty()) return false;  // no function has an empty name
  auto* data = new ObjectMessageData_HasFeature(static_cast<CObjBase*>(this));
  data->name = name;
  if (SendMessage(kMsgHasFeature, data) != 0) return false;
  bool result = data->result;
  Dispose(data);
  return result;
}

bool CameraDeviceImpl::HasAuth(CStringEx name) {
  CDT_ASSERT(!BaseThread::IsCurrentThread());
  // Shares the HasFeature message, so it answers as HasFeature does.
  auto* data = new ObjectMessageData_HasAuth(static_cast<CObjBase*>(this));
  data->name = name;
  if (SendMessage(kMsgHasFeature, data) != 0) return false;
  bool result = data->result;
  Dispose(data);
  return result;
}

int CameraDeviceImpl::SubmitAjax(CStringEx request) {
  VYR_SEND_PLAIN(kMsgSubmitAjax, ObjectMessageData_SubmitAjax, data->request = request);
}

int CameraDeviceImpl::SubmitQivCmd(CStringEx command) {
  CDT_ASSERT(!BaseThread::IsCurrentThread());
  VYR_SEND_PLAIN(kMsgSubmitQivCmd, ObjectMessageData_SubmitQivCmd, data->command = command);
}

int CameraDeviceImpl::StartRecord(CStringEx path) {
  if (!mCollector.IsRunning()) mCollector.Start();
  VYR_SEND_PLAIN(kMsgStartRecord, ObjectMessageData_StartRecord, data->path = path);
}

int CameraDeviceImpl::StopRecord() { VYR_SEND_PLAIN(kMsgStopRecord, ObjectMessageData, (void)0); }

eSpeakStatus CameraDeviceImpl::GetTalkStatus() {
  auto* data = new ObjectMessageData_GetTalkStatus(static_cast<CObjBase*>(this));
  if (SendMessage(kMsgGetTalkStatus, data) != 0) return eTalkStatus_None;
  int status = data->status;
  Dispose(data);
  return static_cast<eSpeakStatus>(status);
}

int CameraDeviceImpl::SendTalkAudio(unsigned char* bytes, int length) {
  VYR_SEND_PLAIN(kMsgSendTalkAudio, ObjectMessageData_SendTalkAudio, (data->data = bytes, data->length = length));
}

void CameraDeviceImpl::EnablePlayAudio() {
  mMute = false;
  auto* data = new ObjectMessageData_SetMute(static_cast<CObjBase*>(this));
  data->mute = false;
  if (SendMessage(kMsgSetMute, data) == 0) Dispose(data);
}

void CameraDeviceImpl::DisablePlayAudio() {
  mMute = true;
  auto* data = new ObjectMessageData_SetMute(static_cast<CObjBase*>(this));
  data->mute = true;
  if (SendMessage(kMsgSetMute, data) == 0) Dispose(data);
}

int CameraDeviceImpl::CancelDownloadFile() {
  VYR_SEND_PLAIN(kMsgCancelDownloadFile, ObjectMessageData_CancelDownloadFile, (void)0);
}

int CameraDeviceImpl::SetVideoWindow(long windowHandle) {
  mPlayWanted = true;
  mHasVideoWindow = windowHandle != 0;
  CDT_TRACE(3)("this=0x%" PRIxPTR ",%s,windowHandle=0x%lx", reinterpret_cast<uintptr_t>(this),
               "CameraDeviceImpl::SetVideoWindow", static_cast<unsigned long>(windowHandle));
  auto* data = new ObjectMessageData_SetVideoWindow(static_cast<CObjBase*>(this));
  data->windowHandle = windowHandle;
  int r = SendMessage(kMsgSetVideoWindow, data);
  if (r == 0) {
    Dispose(data);
    mPendingVideoWindow = false;
  } else {
    mPendingVideoWindow = true;
    mPendingVideoWindowHandle = windowHandle;
  }
  return r;
}

int CameraDeviceImpl::EnableDecodeRender() {
  mEnableDecodeRender = true;
  VYR_SEND_PLAIN(kMsgEnableDecodeRender, ObjectMessageData_EnableDecodeRender, data->enable = true);
}

int CameraDeviceImpl::DisableDecodeRender() {
  mEnableDecodeRender = false;
  VYR_SEND_PLAIN(kMsgEnableDecodeRender, ObjectMessageData_EnableDecodeRender, data->enable = false);
}

int CameraDeviceImpl::GetPlayPos() { VYR_SEND_PLAIN(kMsgGetPlayPos, ObjectMessageData, (void)0); }

int CameraDeviceImpl::SetParam(CStringEx name, int value) {
  VYR_SEND_PLAIN(kMsgSetParam, ObjectMessageData_SetPos, (data->text = name, data->value = value));
}

int CameraDeviceImpl::SetParam(CStringEx /*name*/, CStringEx /*value*/) { return -1; }

int CameraDeviceImpl::VodDownload(CStringEx localPath) {
  VYR_SEND_PLAIN(kMsgVodDownload, ObjectMessageData_SetPos, data->text = localPath);
}

#undef VYR_SEND_PLAIN

// ---------------------------------------------------------------- callbacks

// A setter whose send failed stores on the caller's thread before the first
// start; once the queue quits (after StopConnect) it stores nothing.
#define VYR_SET_CB(id, Type, Impl)                         \
  do {                                                     \
    CDT_ASSERT(!BaseThread::IsCurrentThread());            \
    auto* data = new Type(static_cast<CObjBase*>(this));   \
    data->cb = cb;                                         \
    if (SendMessage((id), data) == 0) {                    \
      Dispose(data);                                       \
      return 0;                                            \
    }                                                      \
    if (IsQuitting()) return -1;                           \
    return Impl(cb);                                       \
  } while (0)

int CameraDeviceImpl::SetCameraDeviceCB(CameraDeviceCB* cb) {
  VYR_SET_CB(kMsgSetCameraDeviceCB, ObjectMessageData_SetCameraDeviceCB, SetCameraDeviceCB_Impl);
}

int CameraDeviceImpl::SetCameraDeviceAudioCB(CameraDeviceAudioCB* cb) {
  VYR_SET_CB(kMsgSetAudioCB, ObjectMessageData_SetAudioCB, SetCameraDeviceAudioCB_Impl);
}

int CameraDeviceImpl::SetCameraDeviceVideoCB(CameraDeviceVideoCB* cb) {
  VYR_SET_CB(kMsgSetVideoCB, ObjectMessageData_SetVideoCB, SetCameraDeviceVideoCB_Impl);
}

int CameraDeviceImpl::SetCameraDeviceFileCB(CameraDeviceFileCB* cb) {
  VYR_SET_CB(kMsgSetFileCB, ObjectMessageData_SetFileCB, SetCameraDeviceFileCB_Impl);
}

#undef VYR_SET_CB

int CameraDeviceImpl::SetCameraDeviceCB_Impl(CameraDeviceCB* cb) {
  mCameraDeviceCB = cb;
  return 0;
}
int CameraDeviceImpl::SetCameraDeviceAudioCB_Impl(CameraDeviceAudioCB* cb) {
  mAudioCB = cb;
  return 0;
}
int CameraDeviceImpl::SetCameraDeviceVideoCB_Impl(CameraDeviceVideoCB* cb) {
  mVideoCB = cb;
  return 0;
}
int CameraDeviceImpl::SetCameraDeviceFileCB_Impl(CameraDeviceFileCB* cb) {
  mFileCB = cb;
  return 0;
}

CameraDeviceCB* CameraDeviceImpl::GetCameraDeviceCB() { return mCameraDeviceCB.load(); }

// ---------------------------------------------------------------- plain getters

CameraDeviceStatus CameraDeviceImpl::GetDeviceStatus() const { return mConnection->Status(); }

CameraStreamStatus CameraDeviceImpl::GetStreamStatus() const {
  return mConnection->Status() == deviceStatus_Connected ? mStreamStatus.load() : streamStatus_Unknown;
}

CameraDeviceDisconnectReason CameraDeviceImpl::GetDisconnectReason() const { return mConnection->DisconnectReason(); }

// A generic RTSP server never confirms the camera's own login, so a stream
// plays (and pauses) while the device stays ChannelConnected: the pause is
// read there too, not only through the host's Connected-only status.
bool CameraDeviceImpl::IsPause() {
  const CameraDeviceStatus device = mConnection->Status();
  return (device == deviceStatus_Connected || device == deviceStatus_ChannelConnected) &&
         mStreamStatus.load() == streamStatus_Paused;
}
bool CameraDeviceImpl::IsRunning() { return mRunning.load(); }
bool CameraDeviceImpl::IsMute() { return mMute.load(); }
bool CameraDeviceImpl::IsDecodeRenderEnabled() { return mEnableDecodeRender.load(); }


// ---------------------------------------------------------------- fixed answers and hooks

int CameraDeviceImpl::SubmitVumoCmdAsync(unsigned int, void*, unsigned int, HWND) { return -1; }
int CameraDeviceImpl::GetVumoVideoHandle() { return 0; }
int CameraDeviceImpl::SetConfig(CStringEx, CStringEx) { return -1; }
VideoDecoder* CameraDeviceImpl::CreateVideoDecoder(unsigned long, CSize) { return nullptr; }
CVideoRenderBase* CameraDeviceImpl::CreateVideoRender(CSize) { return nullptr; }
CAudioRender* CameraDeviceImpl::CreateAudioRender() { return nullptr; }
bool CameraDeviceImpl::IsSnaping() { return false; }

int CameraDeviceImpl::Snap_Impl(CStringEx) { return -1; }
int CameraDeviceImpl::GetTalkStatus_Impl() {
  IRtspClientHandler* client = GetClient();
  return client ? client->GetTalkStatus() : eTalkStatus_None;
}
bool CameraDeviceImpl::HasAuth_Impl(CStringEx) { return false; }



void CameraDeviceImpl::OnStreamSessionEnd() {
  // The renderer and decoder belong to the media code; what stays here is
  // that a window given meanwhile is applied again at the next login.
  if (mPendingVideoWindowHandle.load() != 0) mPendingVideoWindow = true;
  ReleaseLiveMedia();
}
