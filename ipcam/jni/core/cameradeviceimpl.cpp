/*
 * Implements the outer layer of the camera device: its lifetime, the hand-over of public
 * operations, the device thread's message entry, the getters and the default hooks. An operation
 * called from another thread goes through mCalls as a message; OnMessage receives it on the device
 * thread and passes it to the payload's owner, whose OnObjectMessage has mCalls run the matching
 * _Impl body. The getters skip that route and read atomics, mConnection or mStream on the calling
 * thread, so they can answer before a queued operation has run. Hooks without a real body here
 * answer a fixed failure value for a derived class to replace.
 */
#include "cameradeviceimpl.h"

#include <cinttypes>

#include "debugtrace.h"
#include "objectmessagedata_device.h"
#include "sdkthreads.h"

// ---------------------------------------------------------------- lifetime

CameraDeviceImpl::CameraDeviceImpl() : BaseThread(nullptr) { SdkThreadAddRef(); }

// By now any derived part is gone, so virtual calls made from this body, IsRunning included, reach
// this class's versions and no override of the binding.
CameraDeviceImpl::~CameraDeviceImpl() {
  if (IsRunning()) StopConnect();
  // A device that was stopped already holds no connection; one that never ran
  // may still hold nothing. Either way nothing is left for the helper.
  EmptyDownloadInfo();
  // Must run in this body, not be left to the recorder's own destructor: members die in reverse
  // order of declaration, so mLiveVideo, which the recorder's host reads the parameter sets from,
  // goes before mCameraRecorder does.
  mCameraRecorder->FinishOnDelete();
  // Comes after StopConnect because the last release stops the helper thread, to which the
  // connectors and channels are handed for deletion.
  SdkThreadRelease();
}

void CameraDeviceImpl::SdkThreadAddRef() { CSdkThreads::AddRef(); }
void CameraDeviceImpl::SdkThreadRelease() { CSdkThreads::Release(); }
int CameraDeviceImpl::SdkThreadUseCount() { return CSdkThreads::UseCount(); }

// ---------------------------------------------------------------- messages

int CameraDeviceImpl::SendMessage(unsigned id, ObjectMessageData* data) {
  return SendObjectMessage(id, data);
}

// Runs on the device thread for every message. The base class sees it first, then ids from
// kFirstObjectMessage up are treated as object messages with a payload; lower ids never have their
// data read as one. Last, the connection recomputes what the thread waits on, since the handler
// may have changed it.
void CameraDeviceImpl::OnMessage(Message* msg) {
  BaseThread::OnMessage(msg);
  if (msg->id >= kFirstObjectMessage) {
    // The order of the tests matters: the check word is read through the pointer, and owner can be
    // believed only once the check word matches.
    auto* data = static_cast<ObjectMessageData*>(msg->data);
    // A stray payload is dropped rather than followed.
    if (data != nullptr && data->HasCheckWord() && data->owner != nullptr) data->owner->OnObjectMessage(msg);
  }
  // Not after the stop's "disarm every timer": the poll would be armed again.
  if (msg->id != kKillAllTimers) mConnection->UpdateWait();
}

// Dispatch goes first, so the _Impl twin has run before CObjBase handles the same message. Ids
// that Dispatch does not know still reach the base.
void CameraDeviceImpl::OnObjectMessage(Message* msg) {
  mCalls->Dispatch(msg);
  CObjBase::OnObjectMessage(msg);
}

// ---------------------------------------------------------------- public operations: mCalls

int CameraDeviceImpl::RedrawVideo() { return mCalls->RedrawVideo(); }
CDeviceFunction* CameraDeviceImpl::FindDeviceFunction(CStringEx name) { return mCalls->FindDeviceFunction(name); }
int CameraDeviceImpl::Play() { return mCalls->Play(); }
int CameraDeviceImpl::Pause() { return mCalls->Pause(); }
int CameraDeviceImpl::Teardown() { return mCalls->Teardown(); }
int CameraDeviceImpl::SetStreamUrl(CStringEx url) { return mCalls->SetStreamUrl(url); }
CStringEx CameraDeviceImpl::GetCurStreamUrl() { return mCalls->GetCurStreamUrl(); }
int CameraDeviceImpl::Seek(double position) { return mCalls->Seek(position); }
int CameraDeviceImpl::SeekNvr(CStringEx url) { return mCalls->SeekNvr(url); }
int CameraDeviceImpl::Snap(CStringEx path) { return mCalls->Snap(path); }
bool CameraDeviceImpl::HasFeature(CStringEx name) { return mCalls->HasFeature(name); }
bool CameraDeviceImpl::HasAuth(CStringEx name) { return mCalls->HasAuth(name); }
int CameraDeviceImpl::SubmitAjax(CStringEx request) { return mCalls->SubmitAjax(request); }
int CameraDeviceImpl::SubmitQivCmd(CStringEx command) { return mCalls->SubmitQivCmd(command); }
int CameraDeviceImpl::StartRecord(CStringEx path) { return mCalls->StartRecord(path); }
int CameraDeviceImpl::StopRecord() { return mCalls->StopRecord(); }
// Shares StartRecord's message; only the switching flag tells the device thread to go on from the
// running recording.
int CameraDeviceImpl::SwitchRecord(CStringEx path) { return mCalls->StartRecord(path, true); }

// An empty namer is refused on the caller's thread, because the path sent along is "" and the
// recorder would have nothing to name the file by. guessMs only serves to name a refusal that
// comes before the namer is used.
int CameraDeviceImpl::StartRecordNamed(const RecordNamer& namer, int64_t guessMs, bool switching) {
  if (!namer) return -1;
  return mCalls->StartRecord("", switching, namer, guessMs);
}
eSpeakStatus CameraDeviceImpl::GetTalkStatus() { return mCalls->GetTalkStatus(); }
int CameraDeviceImpl::SendTalkAudio(unsigned char* data, int length) { return mCalls->SendTalkAudio(data, length); }
void CameraDeviceImpl::EnablePlayAudio() { mCalls->SetPlayAudio(true); }
void CameraDeviceImpl::DisablePlayAudio() { mCalls->SetPlayAudio(false); }
int CameraDeviceImpl::RequestDownloadFile(CStringEx remotePath, CStringEx localPath) {
  return mCalls->RequestDownloadFile(remotePath, localPath);
}
int CameraDeviceImpl::CancelDownloadFile() { return mCalls->CancelDownloadFile(); }
int CameraDeviceImpl::SetVideoWindow(long windowHandle) { return mCalls->SetVideoWindow(windowHandle); }
int CameraDeviceImpl::EnableDecodeRender() { return mCalls->SetDecodeRender(true); }
int CameraDeviceImpl::DisableDecodeRender() { return mCalls->SetDecodeRender(false); }
int CameraDeviceImpl::GetPlayPos() { return mCalls->GetPlayPos(); }
int CameraDeviceImpl::SetParam(CStringEx name, int value) { return mCalls->SetParam(name, value); }
// Text values are refused at once without a message; only the integer overload reaches the device
// thread.
int CameraDeviceImpl::SetParam(CStringEx /*name*/, CStringEx /*value*/) { return -1; }
int CameraDeviceImpl::VodDownload(CStringEx localPath) { return mCalls->VodDownload(localPath); }
// call is passed by reference, which holds because the caller waits until the function has run.
int CameraDeviceImpl::CallDeviceFunction(CStringEx lookupName, const Call& call) {
  return mCalls->CallDeviceFunction(lookupName, call);
}
int CameraDeviceImpl::SetCameraDeviceCB(CameraDeviceCB* cb) { return mCalls->SetCameraDeviceCB(cb); }
int CameraDeviceImpl::SetCameraDeviceAudioCB(CameraDeviceAudioCB* cb) { return mCalls->SetCameraDeviceAudioCB(cb); }
int CameraDeviceImpl::SetCameraDeviceVideoCB(CameraDeviceVideoCB* cb) { return mCalls->SetCameraDeviceVideoCB(cb); }
int CameraDeviceImpl::SetCameraDeviceFileCB(CameraDeviceFileCB* cb) { return mCalls->SetCameraDeviceFileCB(cb); }

// ---------------------------------------------------------------- callbacks

int CameraDeviceImpl::SetCameraDeviceCB_Impl(CameraDeviceCB* cb) {
  // The pointer is atomic, so GetCameraDeviceCB can read it from another thread without a message;
  // storing null removes the callback.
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

// The stream state depends on the connection state, so the current device status is passed in
// rather than kept twice.
CameraStreamStatus CameraDeviceImpl::GetStreamStatus() const { return mStream->StatusFor(mConnection->Status()); }

CameraDeviceDisconnectReason CameraDeviceImpl::GetDisconnectReason() const { return mConnection->DisconnectReason(); }

bool CameraDeviceImpl::IsPause() { return mStream->IsPaused(mConnection->Status()); }
bool CameraDeviceImpl::IsRunning() { return mRunning.load(); }
bool CameraDeviceImpl::IsMute() { return mMute.load(); }
bool CameraDeviceImpl::IsDecodeRenderEnabled() { return mEnableDecodeRender.load(); }


// ---------------------------------------------------------------- fixed answers and hooks

int CameraDeviceImpl::SubmitVumoCmdAsync(unsigned int, void*, unsigned int, HWND) { return -1; }
// Answers 0, a null handle, where the neighbouring commands answer -1.
int CameraDeviceImpl::GetVumoVideoHandle() { return 0; }
int CameraDeviceImpl::SetConfig(CStringEx, CStringEx) { return -1; }
VideoDecoder* CameraDeviceImpl::CreateVideoDecoder(unsigned long, CSize) { return nullptr; }
CVideoRenderBase* CameraDeviceImpl::CreateVideoRender(CSize) { return nullptr; }
CAudioRender* CameraDeviceImpl::CreateAudioRender() { return nullptr; }
bool CameraDeviceImpl::IsSnaping() { return false; }

int CameraDeviceImpl::Snap_Impl(CStringEx) { return -1; }
// Without a current channel there is no client, for example before the first connection, and the
// answer is eTalkStatus_None.
int CameraDeviceImpl::GetTalkStatus_Impl() {
  IRtspClientHandler* client = GetClient();
  return client ? client->GetTalkStatus() : eTalkStatus_None;
}
bool CameraDeviceImpl::HasAuth_Impl(CStringEx) { return false; }



// A handle of 0 means no window was given, and the pending flag then keeps its value; it is not
// cleared here.
void CameraDeviceImpl::OnStreamSessionEnd() {
  // The renderer and decoder belong to the media code; what stays here is
  // that a window given meanwhile is applied again at the next login.
  if (mPendingVideoWindowHandle.load() != 0) mPendingVideoWindow = true;
  ReleaseLiveMedia();
}
