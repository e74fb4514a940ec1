/*
 * Carries the camera's operations from the caller's thread to the device thread as messages. A
 * sender allocates a typed payload, fills it and passes it to SendMessage; on the device thread
 * Dispatch casts it back by message id, calls the matching device method and writes any answer
 * into the same payload. Send tells the caller only whether the message went through, while Ask
 * also reads the answer before the payload is disposed of. Nothing checks the cast, so the id and
 * payload type used by a sender must match the case in Dispatch. Some senders also store a value
 * in the device first, so that it holds even if the message is not sent.
 */
#include "cameradevicecalls.h"

#include <cinttypes>

#include "cameradeviceimpl.h"
#include "debugtrace.h"
#include "downloadfile.h"
#include "objectmessagedata_device.h"

// ---------------------------------------------------------------- device thread

void CameraDeviceCalls::Dispatch(Message* msg) {
  CameraDeviceImpl& d = mDevice;
  MessageData* raw = msg->data;
  switch (msg->id) {
    case kMsgPlay:
      // For operations sent through Send, what the device method returns is dropped here: the
      // caller's 0 means the message went through, not that the operation succeeded.
      d.Play_Impl();
      break;
    case kMsgPause:
      d.Pause_Impl();
      break;
    case kMsgTeardown:
      d.Teardown_Impl();
      break;
    case kMsgRedrawVideo:
      // The 0-for-success code becomes a bool, which RedrawVideo turns back: a result of 0 gives
      // ok = true and the caller gets 0; anything else gives false and -1.
      static_cast<ObjectMessageData_RedrawVideo*>(raw)->ok = d.RedrawVideo_Impl() == 0;
      break;
    case kMsgFindDeviceFunction: {
      auto* data = static_cast<ObjectMessageData_FindDeviceFunction*>(raw);
      data->result = d.FindDeviceFunction_Impl(data->name);
      break;
    }
    case kMsgSetStreamUrl:
      d.SetStreamUrl_Impl(static_cast<ObjectMessageData_SetStreamUrl*>(raw)->url);
      break;
    case kMsgGetStreamUrl: {
      // Without a client the answer is an empty string, the same one GetCurStreamUrl returns when
      // the message could not be sent.
      IRtspClientHandler* client = d.GetClient();
      static_cast<ObjectMessageData_GetStreamUrl*>(raw)->url = client ? client->GetCurrentStreamUrl() : CStringEx();
      break;
    }
    case kMsgSeek:
      // With no client the seek is dropped, and the sender still returns 0 because the message
      // itself was handled.
      if (IRtspClientHandler* client = d.GetClient()) client->Seek(static_cast<ObjectMessageData_Seek*>(raw)->position);
      break;
    case kMsgSeekNvr:
      // No URL travels with this message: SeekNvr stores it in the device before sending.
      d.SeekNvr_Impl();
      break;
    case kMsgSnap:
      d.Snap_Impl(static_cast<ObjectMessageData_Snap*>(raw)->path);
      break;
    case kMsgHasFeature: {
      auto* data = static_cast<ObjectMessageData_HasFeature*>(raw);
      data->result = d.HasFeature_Impl(data->name);
      break;
    }
    case kMsgSubmitAjax:
      d.SubmitAjax_Impl(static_cast<ObjectMessageData_SubmitAjax*>(raw)->request);
      break;
    case kMsgSubmitQivCmd:
      d.SubmitQivCmd_Impl(static_cast<ObjectMessageData_SubmitQivCmd*>(raw)->command);
      break;
    case kMsgSetCameraDeviceCB:
      d.SetCameraDeviceCB_Impl(static_cast<ObjectMessageData_SetCameraDeviceCB*>(raw)->cb);
      break;
    case kMsgSetAudioCB:
      d.SetCameraDeviceAudioCB_Impl(static_cast<ObjectMessageData_SetAudioCB*>(raw)->cb);
      break;
    case kMsgSetVideoCB:
      d.SetCameraDeviceVideoCB_Impl(static_cast<ObjectMessageData_SetVideoCB*>(raw)->cb);
      break;
    case kMsgSetFileCB:
      d.SetCameraDeviceFileCB_Impl(static_cast<ObjectMessageData_SetFileCB*>(raw)->cb);
      break;
    case kMsgStartRecord: {
      auto* data = static_cast<ObjectMessageData_StartRecord*>(raw);
      // A namer decides the route: with one, BeginRecord gets the switching flag and the guessed
      // time as well; without one, guessMs is not used and switching alone picks between
      // SwitchRecord_Impl and StartRecord_Impl.
      if (data->namer) {
        data->result = d.BeginRecord(data->path, data->switching, data->namer, data->guessMs);
      } else {
        data->result = data->switching ? d.SwitchRecord_Impl(data->path) : d.StartRecord_Impl(data->path);
      }
      break;
    }
    case kMsgStopRecord:
      d.StopRecord_Impl();
      break;
    case kMsgGetTalkStatus:
      static_cast<ObjectMessageData_GetTalkStatus*>(raw)->status = d.GetTalkStatus_Impl();
      break;
    case kMsgSendTalkAudio: {
      auto* data = static_cast<ObjectMessageData_SendTalkAudio*>(raw);
      d.SendTalkAudio_Impl(data->data, data->length);
      break;
    }
    case kMsgSetMute:
      d.SetMute_Impl(static_cast<ObjectMessageData_SetMute*>(raw)->mute);
      break;
    case kMsgRequestDownloadFile: {
      auto* data = static_cast<ObjectMessageData_RequestDownloadFile*>(raw);
      // The open file goes over to the device with this call; the sender closes it only when the
      // message was not sent.
      d.RequestDownloadFile_Impl(data->remotePath, data->localPath, data->file);
      break;
    }
    case kMsgCancelDownloadFile:
      d.RequestCancelDownloadFile_Impl();
      break;
    case kMsgSetVideoWindow:
      d.SetVideoWindow_Impl(static_cast<ObjectMessageData_SetVideoWindow*>(raw)->windowHandle);
      break;
    case kMsgEnableDecodeRender:
      d.EnableDecodeRender_Impl(static_cast<ObjectMessageData_EnableDecodeRender*>(raw)->enable);
      break;
    case kMsgGetPlayPos:
      d.GetPlayPos_Impl();
      break;
    case kMsgSetParam: {
      // This payload type serves two messages: kMsgSetParam reads text as the name together with
      // value, kMsgVodDownload reads text alone, as the local path.
      auto* data = static_cast<ObjectMessageData_SetPos*>(raw);
      d.SetParam_Impl(data->text, data->value);
      break;
    }
    case kMsgVodDownload:
      d.VodDownload_Impl(static_cast<ObjectMessageData_SetPos*>(raw)->text);
      break;
    case kMsgCallDeviceFunction:
      d.RunDeviceFunctionCall(static_cast<ObjectMessageData_CallDeviceFunction*>(raw));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- senders

template <class T, class Fill>
int CameraDeviceCalls::Send(unsigned id, Fill fill) {
  // The cast picks the CObjBase part of the device, which has other bases as well, such as
  // BaseThread.
  auto* data = new T(static_cast<CObjBase*>(&mDevice));
  fill(*data);
  int r = mDevice.SendMessage(id, data);
  // Only a sent payload is still ours to dispose of. After a failed send SendMessage has already
  // deleted it, and disposing of it again would free it twice.
  if (r == 0) mDevice.Dispose(data);
  return r;
}

// R is deduced from failed, so callers cast that argument to fix the type, as with the null
// CDeviceFunction pointer or the int for the talk status. Ask relies on SendMessage coming back
// only after Dispatch has filled in the answer.
template <class T, class R, class Fill, class Read>
R CameraDeviceCalls::Ask(unsigned id, R failed, Fill fill, Read read) {
  auto* data = new T(static_cast<CObjBase*>(&mDevice));
  fill(*data);
  // Not sent: the payload was deleted already.
  if (mDevice.SendMessage(id, data) != 0) return failed;
  // The answer lives inside the payload, so it must be copied out before Dispose.
  R result = read(*data);
  mDevice.Dispose(data);
  return result;
}

namespace {
// The generic parameter lets this one lambda stand in for the fill step of whatever payload type a
// sender uses.
constexpr auto kNoFill = [](auto&) {};
}  // namespace

int CameraDeviceCalls::RedrawVideo() {
  return Ask<ObjectMessageData_RedrawVideo>(kMsgRedrawVideo, false, kNoFill, [](auto& d) { return d.ok; }) ? 0
                                                                                                           : -1;
}

CDeviceFunction* CameraDeviceCalls::FindDeviceFunction(CStringEx name) {
  return Ask<ObjectMessageData_FindDeviceFunction>(
      kMsgFindDeviceFunction, static_cast<CDeviceFunction*>(nullptr), [&](auto& d) { d.name = name; },
      [](auto& d) { return d.result; });
}

int CameraDeviceCalls::Play() {
  // Set before sending and not taken back on failure, so the wish to play is kept even when no
  // device thread takes the message.
  mDevice.mStream->playWanted = true;
  return Send<ObjectMessageData>(kMsgPlay, kNoFill);
}

int CameraDeviceCalls::Pause() {
  mDevice.mStream->playWanted = false;
  return Send<ObjectMessageData>(kMsgPause, kNoFill);
}

int CameraDeviceCalls::Teardown() { return Send<ObjectMessageData>(kMsgTeardown, kNoFill); }

int CameraDeviceCalls::SetStreamUrl(CStringEx url) {
  // Kept at once: a connect that starts meanwhile (or later) names it.
  mDevice.SetStreamUrlValue(url);
  return Send<ObjectMessageData_SetStreamUrl>(kMsgSetStreamUrl, [&](auto& d) { d.url = url; });
}

CStringEx CameraDeviceCalls::GetCurStreamUrl() {
  return Ask<ObjectMessageData_GetStreamUrl>(kMsgGetStreamUrl, CStringEx(), kNoFill, [](auto& d) { return d.url; });
}

int CameraDeviceCalls::Seek(double position) {
  return Send<ObjectMessageData_Seek>(kMsgSeek, [&](auto& d) { d.position = position; });
}

int CameraDeviceCalls::SeekNvr(CStringEx url) {
  // Must come before the send, since kMsgSeekNvr carries no URL and the device thread would
  // otherwise handle it with the previous one.
  mDevice.SetStreamUrlValue(url);
  return Send<ObjectMessageData>(kMsgSeekNvr, kNoFill);
}

int CameraDeviceCalls::Snap(CStringEx path) {
  return Send<ObjectMessageData_Snap>(kMsgSnap, [&](auto& d) { d.path = path; });
}

bool CameraDeviceCalls::HasFeature(CStringEx name) {
  // The device thread is the one that has to answer, so callers must be on another thread.
  CDT_ASSERT(!mDevice.BaseThread::IsCurrentThread());
  if (name.IsEmpty()) return false;  // no function has an empty name
  return Ask<ObjectMessageData_HasFeature>(kMsgHasFeature, false, [&](auto& d) { d.name = name; },
                                           [](auto& d) { return d.result; });
}

bool CameraDeviceCalls::HasAuth(CStringEx name) {
  CDT_ASSERT(!mDevice.BaseThread::IsCurrentThread());
  // Shares the HasFeature message, so it answers as HasFeature does.
  return Ask<ObjectMessageData_HasAuth>(kMsgHasFeature, false, [&](auto& d) { d.name = name; },
                                        [](auto& d) { return d.result; });
}

int CameraDeviceCalls::SubmitAjax(CStringEx request) {
  return Send<ObjectMessageData_SubmitAjax>(kMsgSubmitAjax, [&](auto& d) { d.request = request; });
}

int CameraDeviceCalls::SubmitQivCmd(CStringEx command) {
  CDT_ASSERT(!mDevice.BaseThread::IsCurrentThread());
  return Send<ObjectMessageData_SubmitQivCmd>(kMsgSubmitQivCmd, [&](auto& d) { d.command = command; });
}

int CameraDeviceCalls::StartRecord(CStringEx path, bool switching, const RecordNamer& namer, int64_t guessMs) {
  // Done on the caller's thread ahead of the message, so the collector has been started by the
  // time the device thread handles the recording.
  if (!mDevice.mCollector.IsRunning()) mDevice.mCollector.Start();
  // A refused start answers as the device thread refused it.
  return Ask<ObjectMessageData_StartRecord>(
      kMsgStartRecord, -1,
      [&](auto& d) {
        d.path = path;
        d.switching = switching;
        d.namer = namer;
        d.guessMs = guessMs;
      },
      [](auto& d) { return d.result; });
}

int CameraDeviceCalls::StopRecord() { return Send<ObjectMessageData>(kMsgStopRecord, kNoFill); }

eSpeakStatus CameraDeviceCalls::GetTalkStatus() {
  // The status crosses as an int and is cast back here; a message that was not sent reads as
  // eTalkStatus_None.
  return static_cast<eSpeakStatus>(Ask<ObjectMessageData_GetTalkStatus>(
      kMsgGetTalkStatus, static_cast<int>(eTalkStatus_None), kNoFill, [](auto& d) { return d.status; }));
}

int CameraDeviceCalls::SendTalkAudio(unsigned char* bytes, int length) {
  return Send<ObjectMessageData_SendTalkAudio>(kMsgSendTalkAudio, [&](auto& d) {
    // Just the pointer and the length are put in the payload, so the caller's buffer must stay
    // valid until this call returns.
    d.data = bytes;
    d.length = length;
  });
}

void CameraDeviceCalls::SetPlayAudio(bool play) {
  // The flag is the inverse of the argument: play = true stores false in mMute and sends mute =
  // false. Storing it here as well keeps the choice when the send fails.
  mDevice.mMute = !play;
  Send<ObjectMessageData_SetMute>(kMsgSetMute, [&](auto& d) { d.mute = !play; });
}

int CameraDeviceCalls::RequestDownloadFile(CStringEx remotePath, CStringEx localPath) {
  // From here on only the path SafeLocalPath returned is used: it is opened, sent and, on failure,
  // removed. If it is empty no file is opened, and the request still goes out with a null file.
  CStringEx path = CDownloadFile::SafeLocalPath(localPath);
  FILE* file = nullptr;
  // Opening ("wb") would truncate a file that may be the one being written.
  if (!path.IsEmpty() && mDevice.mVod->Download().IsBusy()) {
    CDT_TRACE(3)("current is downloading files,fail to download file again");
    return 0;
  }
  if (!path.IsEmpty()) {
    // Opening on the caller's thread lets a path that cannot be opened fail at once with -1,
    // before the device thread is involved.
    file = CDownloadFile::OpenLocal(path);
    if (file == nullptr) return -1;
  }
  int r = Send<ObjectMessageData_RequestDownloadFile>(kMsgRequestDownloadFile, [&](auto& d) {
    d.remotePath = remotePath;
    d.localPath = path;
    d.file = file;
  });
  // Nobody took the file: close it and leave no empty file behind.
  if (r != 0 && file != nullptr) {
    fclose(file);
    remove(path.c_str());
  }
  return r;
}

int CameraDeviceCalls::CancelDownloadFile() {
  return Send<ObjectMessageData_CancelDownloadFile>(kMsgCancelDownloadFile, kNoFill);
}

int CameraDeviceCalls::SetVideoWindow(long windowHandle) {
  mDevice.mStream->playWanted = true;
  // A handle of 0 means no window.
  mDevice.mHasVideoWindow = windowHandle != 0;
  CDT_TRACE(3)("this=0x%" PRIxPTR ",%s,windowHandle=0x%lx", reinterpret_cast<uintptr_t>(&mDevice),
               "CameraDeviceImpl::SetVideoWindow", static_cast<unsigned long>(windowHandle));
  int r = Send<ObjectMessageData_SetVideoWindow>(kMsgSetVideoWindow, [&](auto& d) { d.windowHandle = windowHandle; });
  if (r == 0) {
    // Clearing the flag matters after an earlier failure: without it an older handle would still
    // count as pending although a newer one has been delivered.
    mDevice.mPendingVideoWindow = false;
  } else {
    // The handle could not be delivered, so it is kept for later. A separate flag marks it,
    // because 0 is itself a value a caller can set and could not stand for "nothing pending".
    mDevice.mPendingVideoWindow = true;
    mDevice.mPendingVideoWindowHandle = windowHandle;
  }
  return r;
}

int CameraDeviceCalls::SetDecodeRender(bool enable) {
  mDevice.mEnableDecodeRender = enable;
  return Send<ObjectMessageData_EnableDecodeRender>(kMsgEnableDecodeRender, [&](auto& d) { d.enable = enable; });
}

// The value returned is the result of the send, not a position.
int CameraDeviceCalls::GetPlayPos() { return Send<ObjectMessageData>(kMsgGetPlayPos, kNoFill); }

int CameraDeviceCalls::SetParam(CStringEx name, int value) {
  return Send<ObjectMessageData_SetPos>(kMsgSetParam, [&](auto& d) {
    d.text = name;
    d.value = value;
  });
}

int CameraDeviceCalls::VodDownload(CStringEx localPath) {
  return Send<ObjectMessageData_SetPos>(kMsgVodDownload, [&](auto& d) { d.text = localPath; });
}

int CameraDeviceCalls::CallDeviceFunction(CStringEx lookupName, const IDeviceFunctionHost::Call& call) {
  return Ask<ObjectMessageData_CallDeviceFunction>(
      kMsgCallDeviceFunction, -1,
      [&](auto& d) {
        d.name = lookupName;
        // Only the address of call is sent. The caller's object outlives its use because Ask
        // returns after the device thread has put the result in the payload.
        d.call = &call;
      },
      [](auto& d) { return d.result; });
}

// ---------------------------------------------------------------- callback setters

template <class T, class CB, class Store>
int CameraDeviceCalls::SetCallback(unsigned id, CB* cb, Store store) {
  CDT_ASSERT(!mDevice.BaseThread::IsCurrentThread());
  if (Send<T>(id, [&](auto& d) { d.cb = cb; }) == 0) return 0;
  // Not sent: before the first start the value is stored here; once the
  // queue quits (after StopConnect) nothing is.
  if (mDevice.IsQuitting()) return -1;
  // store is the same device method that Dispatch calls for this id, so both routes set the
  // callback alike; here it runs on the caller's thread and its result is returned.
  return (mDevice.*store)(cb);
}

int CameraDeviceCalls::SetCameraDeviceCB(CameraDeviceCB* cb) {
  // Payload type, id and method belong together, here and in the three setters below: the method
  // must be the one Dispatch calls for that id, or the callback would land in a different slot
  // depending on whether the device thread runs.
  return SetCallback<ObjectMessageData_SetCameraDeviceCB>(kMsgSetCameraDeviceCB, cb,
                                                          &CameraDeviceImpl::SetCameraDeviceCB_Impl);
}

int CameraDeviceCalls::SetCameraDeviceAudioCB(CameraDeviceAudioCB* cb) {
  return SetCallback<ObjectMessageData_SetAudioCB>(kMsgSetAudioCB, cb, &CameraDeviceImpl::SetCameraDeviceAudioCB_Impl);
}

int CameraDeviceCalls::SetCameraDeviceVideoCB(CameraDeviceVideoCB* cb) {
  return SetCallback<ObjectMessageData_SetVideoCB>(kMsgSetVideoCB, cb, &CameraDeviceImpl::SetCameraDeviceVideoCB_Impl);
}

int CameraDeviceCalls::SetCameraDeviceFileCB(CameraDeviceFileCB* cb) {
  return SetCallback<ObjectMessageData_SetFileCB>(kMsgSetFileCB, cb, &CameraDeviceImpl::SetCameraDeviceFileCB_Impl);
}
