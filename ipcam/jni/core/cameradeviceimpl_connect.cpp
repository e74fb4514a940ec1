// CameraDeviceImpl: the connection's hooks (forwarded to mConnection), the
// timers, the stream status and the RTSP client's notifications.
#include <chrono>
#include <cinttypes>

#include "cameradeviceimpl.h"
#include "cameraeventtext.h"
#include "objectmessagedata_device.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "shelltool.h"

// ---------------------------------------------------------------- start and stop

int CameraDeviceImpl::StartConnect(CStringEx addr, int port, CStringEx user, CStringEx password) {
  // With kChallengeOnly the comparison in StartConnectFor leaves loginInUrl false; only
  // kInFirstUrl sets it.
  return StartConnectFor(addr, port, user, password, RtspLogin::kChallengeOnly);
}

// A second start while the thread runs changes nothing and gives -1. The connect info is filled in
// before Start(), so the new thread finds it complete. The 0 returned here does not carry
// Start()'s own result, which is kept in mRunning.
int CameraDeviceImpl::StartConnectFor(CStringEx addr, int port, CStringEx user, CStringEx password, RtspLogin login) {
  CDT_TRACE(6)("CameraDeviceImpl::StartConnect,addr=%s,port=%d,user=%s", addr.c_str(), port, user.c_str());
  if (IsRunning()) {
    CDT_TRACE(3)("fail Start,CameraDeviceImpl already running");
    return -1;
  }
  mConnection->BeginStart();
  mConnectInfo.addr = addr;
  mConnectInfo.port = port;
  mConnectInfo.user = user;
  mConnectInfo.password = password;
  mConnectInfo.loginInUrl = login == RtspLogin::kInFirstUrl;
  {
    // Without this reset, a BeginStopConnect that no wait followed would make the next one return
    // as a repeat.
    std::lock_guard<std::mutex> lock(mEndLock);
    mEnding = false;
  }
  mRunning = Start();
  return 0;
}

// First half of a stop; WaitSessionEnded is the second. The deadline is fixed here, so several
// devices can be ended together: two begun at the same moment share one kTeardownWaitMs, instead
// of the second starting its wait after the first is done.
void CameraDeviceImpl::BeginStopConnect() {
  CDT_ASSERT(!BaseThread::IsCurrentThread());
  {
    std::lock_guard<std::mutex> lock(mEndLock);
    // StopConnect calls this again after an earlier BeginStopConnect. The repeat must neither move
    // the deadline nor clear an mEndDone that is already set.
    if (mEnding) return;
    mEnding = true;
    mEndDone = false;
    mEndDeadlineMs = platform::NowMs() + kTeardownWaitMs;
  }
  mStream->playWanted = false;
  mConnection->SetAutoReconnect(false);
  // Posted, not sent: the caller goes on to the next device meanwhile.
  if (!IsRunning() || !Post(this, kMsgEndSession)) MarkSessionEnded();
}

// Sends the teardown only if there is a session to end. CheckSessionEnded then finishes at once if
// no answer is pending; otherwise mEndingOnThread stays set until a later check or the closing of
// the channel finishes it.
void CameraDeviceImpl::EndSession_Impl() {
  CRtspClientHandler* client = GetClient();
  if (client != nullptr && client->HasSession()) {
    CDT_TRACE(5)("%s,addr=%s", "CameraDeviceImpl::EndSession_Impl", mConnectInfo.addr.c_str());
    client->Teardown();
  }
  // Must be set before the check, which returns at once without it.
  mEndingOnThread = true;
  CheckSessionEnded();
}

// Does nothing unless an end is under way. The flag is dropped before the report, so one end is
// reported once.
void CameraDeviceImpl::CheckSessionEnded() {
  if (!mEndingOnThread) return;
  CRtspClientHandler* client = GetClient();
  if (client != nullptr && client->IsTeardownPending()) return;
  mEndingOnThread = false;
  MarkSessionEnded();
}

// mEndDone stays set, so a waiter that comes after the notification still sees it and does not
// block.
void CameraDeviceImpl::MarkSessionEnded() {
  std::lock_guard<std::mutex> lock(mEndLock);
  mEndDone = true;
  mEndCv.notify_all();
}

// Waits only for what is left of the deadline. If it is 1500, a call at 1200 waits at most 300 ms
// and a call at 1600 not at all. The test also keeps the unsigned difference from wrapping. A
// timeout is not reported: the caller goes on either way.
void CameraDeviceImpl::WaitSessionEnded() {
  std::unique_lock<std::mutex> lock(mEndLock);
  const uint64_t now = platform::NowMs();
  if (mEndDeadlineMs > now)
    mEndCv.wait_for(lock, std::chrono::milliseconds(mEndDeadlineMs - now), [this] { return mEndDone; });
  // The next BeginStopConnect is a new stop again, with its own deadline.
  mEnding = false;
}

// The order matters: the session is ended while the device thread can still send and receive, then
// the thread is stopped, and only then is the connection taken down. Called on the device thread,
// it would wait for itself.
int CameraDeviceImpl::StopConnect() {
  CDT_ASSERT(!BaseThread::IsCurrentThread());
  BeginStopConnect();
  WaitSessionEnded();
  if (IsRunning()) {
    BaseThread::Stop();
    mRunning = false;
  }
  EmptyDownloadInfo();
  mStream->playing = false;
  // The thread has ended: what it held is torn down here, on the caller's thread.
  mConnection->StopConnectHelper();
  SwitchDeviceStatus(deviceStatus_Disconnected);
  // No stream comes back after a stop, not even after an abnormal drop: the
  // file is finished now rather than when the device goes.
  if (IsRecording()) StopRecord_Impl();
  return 0;
}

int CameraDeviceImpl::InitInstance() {
  // Both due times start one full period ahead, so the first second tick does not find them due.
  const uint64_t now = platform::NowMs();
  mNextRecordTimeMs = now + kRecordTimePeriodMs;
  mNextDecodeFailCheckMs = now + kDecodeFailPeriodMs;
  mConnection->OnThreadStart();
  return 0;
}

int CameraDeviceImpl::ExitInstance() {
  mConnection->OnThreadExit();
  return 0;
}

// ---------------------------------------------------------------- the connection's hooks

void CameraDeviceImpl::ConnectionHost::OnSessionStart() {
  self->mStream->OnSessionStart();
  self->mCameraRecorder->OnSessionStart();
}

void CameraDeviceImpl::ConnectionHost::OnChannelClosing() {
  // A stop that waits for the camera's answer waits no more: none comes now.
  if (self->mEndingOnThread && self->BaseThread::IsCurrentThread()) {
    // The flag belongs to the device thread. When StopConnect takes the channel down on the
    // caller's thread, the wait is already over and this branch is skipped.
    self->mEndingOnThread = false;
    self->MarkSessionEnded();
  }
  self->DetachDeviceCommands();
  // Clearing mAjax makes SubmitAjax_Impl register with the client of the next connection; a kept
  // pointer would lead to the old one.
  if (self->mAjax != nullptr) {
    self->mAjax->RemoveAjaxListener(self);
    self->mAjax = nullptr;
  }
}

void CameraDeviceImpl::ConnectionHost::OnConnectionClosed() {
  self->DestroyDeviceFunctions();
  self->OnStreamSessionEnd();
}

void CameraDeviceImpl::ConnectionHost::OnDeviceStatus(CameraDeviceStatus status) {
  if (status == deviceStatus_Connecting) {
    // A size of 0 x 0 makes GetVideoSize ask the client again, so the last connection's size is
    // not reused.
    self->mStream->videoSize = CSize(0, 0);
  } else if (status == deviceStatus_Connected) {
    self->CreateDeviceFunctions();
  } else if (status == deviceStatus_Disconnected) {
    self->EmptyDownloadInfo();
    // During an abnormal reconnect the recording stays open, so it can go on when the stream
    // returns.
    if (self->IsRecording() && !self->mConnection->AbnormalReconnect()) self->StopRecord_Impl();
  }
}

void CameraDeviceImpl::OnConnectorAck(IConnector* connector, int error) {
  mConnection->OnConnectorAck(connector, error);
}

void CameraDeviceImpl::OnRecv(IChannel* channel, void* data, int length) {
  mConnection->OnRecv(channel, data, length);
}

void CameraDeviceImpl::OnError(IChannel* channel, int error) { mConnection->OnError(channel, error); }

int CameraDeviceImpl::Output(IRtspClientHandler* client, unsigned char* const data, int len) {
  // A client that is no longer the current one gets -1, so its bytes cannot end up on the new
  // channel.
  return IsCurrentClient(client) ? mConnection->Send(data, len) : -1;
}

void CameraDeviceImpl::CheckDecodeBacklog(bool inputWaiting) {
  if (!mStream->OnReadPass(inputWaiting, CShellTool::GetTickCount64())) return;
  CDT_TRACE(3)("this=0x%" PRIxPTR ",decoding behind the stream,skip to the next key frame",
               reinterpret_cast<uintptr_t>(this));
}

// ---------------------------------------------------------------- timers

int CameraDeviceImpl::OnTimer(unsigned int id) {
  if (id == kTimerSecond) {
    OnSecondTick();
  } else {
    mConnection->OnTimer(id);
  }
  return BaseThread::OnTimer(id);
}

void CameraDeviceImpl::OnSecondTick() {
  const uint64_t now = platform::NowMs();
  mConnection->OnSecondTick(now);
  // CheckDue stands first so that it is called on every tick, recording or not.
  if (CameraConnection::CheckDue(mNextRecordTimeMs, kRecordTimePeriodMs, now) && IsRecording()) {
    FireEvent(RecordTimeEventText());
  }
  if (CameraConnection::CheckDue(mNextDecodeFailCheckMs, kDecodeFailPeriodMs, now)) CheckDecodeFailures();
}

void CameraDeviceImpl::CheckDecodeFailures() {
  switch (mStream->CheckDecodeFailures()) {
    case CameraStreamSession::FailureStep::kNone:
      break;
    case CameraStreamSession::FailureStep::kReconnect:
      mConnection->Reconnect();
      break;
    case CameraStreamSession::FailureStep::kReportUndecodable:
      CDT_TRACE(3)("this=0x%" PRIxPTR ",video stream cannot be decoded,no reconnect",
                   reinterpret_cast<uintptr_t>(this));
      break;
  }
}

CStringEx CameraDeviceImpl::RecordTimeEventText() {
  CStringEx text;
  text.Format(EVT_FMT_RefreshRecordTime, GetRecordPath().c_str(), 0);
  // Appended after Format, so a percent sign in this text is not read as a format directive.
  text += mCameraRecorder->PictureTimesText();
  return text;
}

// ---------------------------------------------------------------- status

void CameraDeviceImpl::SwitchStreamStatus(CameraStreamStatus status) {
  // The renderer is handled before the early return below, so a repeated Playing still creates a
  // missing one. Paused touches nothing here and keeps the sound renderer.
  if (status == streamStatus_Playing) {
    OnAudioRenderWanted(true);
  } else if (status == streamStatus_Closed) {
    OnAudioRenderWanted(false);
  }
  if (!mStream->SwitchStatus(status)) return;
  CDT_TRACE(3)("%s,status = %s", "CameraDeviceImpl::SwitchStreamStatus", GetStreamStatusDesc(status));
  CStringEx text;
  text.Format(EVT_FMT_StreamStatusChanged, GetStreamStatusDesc(status));
  FireEvent(text);
}

void CameraDeviceImpl::FireEvent(CStringEx text) {
  // Loaded once, so the null check and the call use the same pointer even if the host changes it
  // meanwhile.
  CameraDeviceCB* cb = mCameraDeviceCB.load();
  if (cb == nullptr) return;
  // Device status events are held back while there is no video window; other events pass.
  if (!mHasVideoWindow.load() && text.Find("event=EVT_DeviceStatusChanged") >= 0) return;
  cb->OnDeviceEvent(this, text);
}

// ---------------------------------------------------------------- RTSP client

int CameraDeviceImpl::OnRtspError(IRtspClientHandler* client, int error) {
  if (!IsCurrentClient(client)) return 0;
  if (error != eRtspClientError_NoMoreStreams) {
    mConnection->OnRtspError(error);
    return 0;
  }
  // The connection is sound: only this stream is refused. The host decides
  // what shows instead; only a later Play asks the camera again. Every
  // OPTIONS answer (the keep-alive's too) tells the device the client is
  // connected: a wish left standing would set the stream up anew each time.
  mStream->Stop();
  mStream->playWanted = false;
  SwitchStreamStatus(streamStatus_Closed);
  FireEvent(EVT_FMT_StreamRefused);
  return 0;
}

// Video and audio frames: cameradeviceimpl_live.cpp.

void CameraDeviceImpl::OnRtspMsg(IRtspClientHandler* client, eRtspMsg msg) {
  if (!IsCurrentClient(client)) return;
  // The device functions see the message before the host gets the event for it at the end.
  UpdateDeviceFunctions(msg);
  CStringEx text;
  switch (msg) {
    case eRtspMsg_Connected:
      // This message can come repeatedly, so OnConnected decides whether a play request is due.
      if (mStream->OnConnected()) client->Play();
      return;
    case eRtspMsg_StartWorking:
      SwitchDeviceStatus(deviceStatus_Connected);
      // A window handed over earlier is taken up now. OnRtspVideoFrameHelper does the same if a
      // frame finds the flag still set; clearing it keeps the second from repeating the switch.
      if (mPendingVideoWindow.load()) {
        mPendingVideoWindow = false;
        SetVideoWindow_Impl(mPendingVideoWindowHandle.load());
      }
      if (mStream->playing) Play();
      return;
    case eRtspMsg_FpsChanged:
      // Kept for GetFps(), which gives it out only while playing or paused and -1 otherwise.
      mFps = client->GetFps();
      text.Format(EVT_FMT_FpsChanged, mFps.load());
      break;
    case eRtspMsg_StartDownloadFile:
      text = OnDownloadAccepted();
      break;
    case eRtspMsg_StartDownloadFile_Fail:
      // Cleared before the event goes out, so a host that reacts to it does not meet the old
      // download's state.
      EmptyDownloadInfo();
      text = EVT_FMT_StartDownloadFileRefused;
      break;
    case eRtspMsg_CancelDownloadFile:
      EmptyDownloadInfo();
      text = EVT_FMT_CancelDownloadFile;
      break;
    default:
      text = CameraEventText::ForRtspMsg(*client, msg);
      // An empty text means the message has no event for the host.
      if (text.IsEmpty()) return;
      break;
  }
  FireEvent(text);
}

// ---------------------------------------------------------------- play, pause, teardown

int CameraDeviceImpl::Play_Impl() {
  // Already playing (the login started it): the status must still say so.
  if (!mStream->StartPlaying()) {
    SwitchStreamStatus(streamStatus_Playing);
    return 0;
  }
  CDT_TRACE(6)("%s,mark need IFrame", "CameraDeviceImpl::Play_Impl");
  // The stall clock restarts here: the pause before was no stall, but a stream
  // that does not come back is one.
  if (mLastVideoFrameTick != 0) mLastVideoFrameTick = CShellTool::GetTickCount();
  // The status changes before the request is sent, and also when there is no client and the result
  // is -1.
  SwitchStreamStatus(streamStatus_Playing);
  IRtspClientHandler* client = GetClient();
  return client ? client->Play() : -1;
}

int CameraDeviceImpl::Pause_Impl() {
  CDT_TRACE(5)("%s", "CameraDeviceImpl::Pause_Impl");
  // Cleared before the request, so audio still arriving is no longer played. A running recording
  // goes on, since frames are recorded before this flag is looked at.
  mStream->playing = false;
  SwitchStreamStatus(streamStatus_Paused);
  IRtspClientHandler* client = GetClient();
  return client ? client->Pause() : -1;
}

int CameraDeviceImpl::Teardown_Impl() {
  CDT_TRACE(5)("%s", "CameraDeviceImpl::Teardown_Impl");
  // The recording is closed before the stream's state is reset. The local state is cleared even
  // without a client, when the result is -1. Unlike EndSession_Impl, this does not take part in
  // the wait for a stop.
  if (IsRecording()) StopRecord_Impl();
  mStream->Stop();
  mVod->ResetProgress();
  SwitchStreamStatus(streamStatus_Closed);
  IRtspClientHandler* client = GetClient();
  int result = client ? client->Teardown() : -1;
  OnStreamSessionEnd();
  return result;
}

int CameraDeviceImpl::SetStreamUrl_Impl(CStringEx url) {
  // The device keeps the URL itself, so the call succeeds without a client too.
  SetStreamUrlValue(url);
  if (IRtspClientHandler* client = GetClient()) client->SetStreamPath(url);
  return 0;
}

int CameraDeviceImpl::SetParam_Impl(CStringEx name, int value) {
  IRtspClientHandler* client = GetClient();
  // Nothing is kept here: without a client the value is dropped and the caller gets -1.
  return client ? client->SetVodParam(name, value) : -1;
}
