// CameraDeviceImpl: connection lifecycle, timers, status and the RTSP
// client's notifications.
#include <cinttypes>

#include "abnormallog.h"
#include "cameradeviceimpl.h"
#include "debugtrace.h"
#include "paramset.h"
#include "platform/clock.h"
#include "shelltool.h"

// ---------------------------------------------------------------- start and stop

int CameraDeviceImpl::StartConnect(CStringEx addr, int port, CStringEx user, CStringEx password) {
  CDT_TRACE(6)("CameraDeviceImpl::StartConnect,addr=%s,port=%d,user=%s", addr.c_str(), port, user.c_str());
  if (IsRunning()) {
    CDT_TRACE(3)("fail Start,CameraDeviceImpl already running");
    return -1;
  }
  UpdateKeepAlive();
  KillTimer(kTimerRtspError);
  mAutoReconnect = true;
  SwitchDeviceStatus(deviceStatus_Connecting);
  mConnectInfo.addr = addr;
  mConnectInfo.port = port;
  mConnectInfo.user = user;
  mConnectInfo.password = password;
  mSecondTicks = 0;
  mRunning = Start();
  return 0;
}

int CameraDeviceImpl::StopConnect() {
  CDT_ASSERT(!BaseThread::IsCurrentThread());
  mPlayWanted = false;
  mAutoReconnect = false;
  if (IsRunning()) {
    BaseThread::Stop();
    mRunning = false;
  }
  EmptyDownloadInfo();
  mPlaying = false;
  // The thread has ended: what it held is torn down here, on the caller's thread.
  StopConnectHelper();
  SwitchDeviceStatus(deviceStatus_Disconnected);
  // No stream comes back after a stop, not even after an abnormal drop: the
  // file is finished now rather than when the device goes.
  if (IsRecording()) StopRecord_Impl();
  return 0;
}

int CameraDeviceImpl::InitInstance() {
  mPollArmed = false;  // the last run's timers went with it
  SetTimer(kTimerSecond, kSecondPeriodMs);
  ArmSecondTickChecks();
  StartConnectHelper();
  UpdateChannelWait();
  return 0;
}

int CameraDeviceImpl::ExitInstance() {
  mChannelWatch->Disarm();
  return 0;
}

int CameraDeviceImpl::StartConnectHelper() {
  CDT_ASSERT(mConnector == nullptr && mChannel == nullptr);
  if (mConnector != nullptr || mChannel != nullptr) return -1;
  UpdateKeepAlive();
  SwitchDeviceStatus(deviceStatus_Connecting);
  IParamSet* params = CParamSetFactory::Create();
  if (params != nullptr) {
    params->SetString("addr", mConnectInfo.addr);
    params->SetInt("port", mConnectInfo.port);
  }
  IConnector* connector = params != nullptr ? NewConnector(params) : nullptr;
  if (connector != nullptr) {
    connector->SetCB(this);
    // Set before Start, so that an answer that comes at once is current.
    mConnector = connector;
    connector->Start();
  }
  CParamSetFactory::Destroy(params);
  return 0;
}

int CameraDeviceImpl::StopConnectHelper() {
  DestroyConnector();
  DestroyChannel();
  DestroyDeviceFunctions();
  OnStreamSessionEnd();
  return 0;
}

void CameraDeviceImpl::DestroyConnector() {
  IConnector* connector = mConnector;
  mConnector = nullptr;
  if (connector != nullptr) {
    connector->SetCB(nullptr);
    DeleteConnector(connector);
  }
}

void CameraDeviceImpl::DestroyChannel() {
  DetachDeviceCommands();
  if (mAjax != nullptr) {
    mAjax->RemoveAjaxListener(this);
    mAjax = nullptr;
  }
  if (mClient != nullptr) mClient->SetCallback(nullptr);
  mClient = nullptr;
  // Not watched any more: the socket is closed below.
  mChannelWatch->Disarm();
  IChannel* channel = mChannel;
  mChannel = nullptr;
  // Bytes meant for the old session go with the channel's buffer.
  if (channel != nullptr) DeleteChannel(channel);
}

bool CameraDeviceImpl::IsCurrentClient(IRtspClientHandler* client) {
  return client != nullptr && client == mClient;
}

// A callback inside a pass may replace the connector or the channel, hence
// the second look after each call.
int CameraDeviceImpl::Process() {
  if (mConnector != nullptr) mConnector->Process();
  // The connector's answer may have made the channel; poll it in the same pass.
  if (mChannel != nullptr) mChannel->Process();
  const bool inputWaiting = mChannel != nullptr && mChannel->IsInputWaiting();
  CheckDecodeBacklog(inputWaiting);
  return 0;
}

namespace {

// The one socket a channel waits on and whether bytes wait to be sent;
// INVALID_SOCKET for a channel without one.
SOCKET ChannelSocket(IChannel* channel, bool* wantWrite) {
  platform::SocketSet readSet, writeSet, exceptSet;
  SOCKET maxSock = 0;
  channel->PrepareSelect(readSet, writeSet, exceptSet, maxSock);
  *wantWrite = writeSet.count > 0;
  return readSet.count == 1 ? readSet.array[0] : INVALID_SOCKET;
}

}  // namespace

void CameraDeviceImpl::UpdateChannelWait() {
  if (!BaseThread::IsCurrentThread() || IsQuitting()) return;
  SOCKET s = INVALID_SOCKET;
  bool wantWrite = false;
  if (mChannel != nullptr) s = ChannelSocket(mChannel, &wantWrite);
  // The connector's result comes from a work item and is only polled for.
  const bool poll =
      mConnector != nullptr || (mChannel != nullptr && (s == INVALID_SOCKET || !mChannelWatch->Usable()));
  if (poll) {
    mChannelWatch->Disarm();
    if (!mPollArmed) {
      mPollArmed = true;  // before SetTimer: its message comes back here
      SetTimer(kTimerProcess, kProcessPeriodMs);
    }
    return;
  }
  if (mPollArmed) {
    mPollArmed = false;
    KillTimer(kTimerProcess);
  }
  mChannelWatch->Arm(s, wantWrite);
}

void CameraDeviceImpl::OnChannelReady() {
  Process();
  UpdateChannelWait();
}

void CameraDeviceImpl::CheckDecodeBacklog(bool inputWaiting) {
  if (!mDecodeBacklog.OnReadPass(inputWaiting, CShellTool::GetTickCount64()) || mSkipToKeyPicture ||
      !mSkipWhenBehind.load()) {
    return;
  }
  CDT_TRACE(3)("this=0x%" PRIxPTR ",decoding behind the stream,skip to the next key frame",
               reinterpret_cast<uintptr_t>(this));
  mSkipToKeyPicture = true;
}

// ---------------------------------------------------------------- connector and channel

void CameraDeviceImpl::OnConnectorAck(IConnector* connector, int error) {
  if (connector == nullptr || connector != mConnector) {
    CDT_TRACE(3)("skip obsolete connector");
    return;
  }
  if (error == 0) {
    mParamSetsInjected = false;
    mKeyFrameReceived = false;
    mAbnormalReconnect = false;
    SwitchDeviceStatus(deviceStatus_ChannelConnected);
    IChannel* channel = NewChannel(connector);
    if (channel != nullptr) {
      channel->SetCB(this);
      mChannel = channel;
      mClient = channel->GetRtspClient();
      if (CRtspClientHandler* client = mClient) {
        client->SetServer(mConnectInfo.addr, mConnectInfo.port);
        client->SetCallback(this);
        client->SetStreamPath(StreamUrl());
        client->StartSession(mConnectInfo.user, mConnectInfo.password);
      }
    }
  }
  DestroyConnector();
  if (error != 0) {
    SetDisconnectReason(disconnectReason_ConnectFail);
    SwitchDeviceStatus(deviceStatus_Disconnected);
  }
}

void CameraDeviceImpl::OnRecv(IChannel* channel, void* data, int length) {
  if (channel == nullptr || channel != mChannel) return;  // an old channel's bytes
  UpdateKeepAlive();
  if (IRtspClientHandler* client = GetClient()) client->InputData(data, length);
}

void CameraDeviceImpl::OnError(IChannel* channel, int error) {
  // Only the current channel's failure ends the connection.
  if (channel == nullptr || channel != mChannel) return;
  CDT_TRACE(5)("CameraDeviceImpl::OnError,addr=%s,error=%d", mConnectInfo.addr.c_str(), error);
  DestroyChannel();
  SwitchDeviceStatus(deviceStatus_Disconnected);
}

// The channel's buffer is the only one: it takes whole requests or none and
// fails the connection itself once it would overflow.
int CameraDeviceImpl::Output(IRtspClientHandler* client, unsigned char* const data, int len) {
  if (!IsCurrentClient(client) || mChannel == nullptr) return -1;
  if (len > 0 && mChannel->Send(data, len) != len) {
    CDT_TRACE(3)("CameraDeviceImpl::Output,send buffer full,addr=%s,len=%d", mConnectInfo.addr.c_str(), len);
    return -1;
  }
  // A watched socket is armed for writing now, not at the next message.
  UpdateChannelWait();
  return 0;
}

// ---------------------------------------------------------------- keep-alive and reconnect

void CameraDeviceImpl::UpdateKeepAlive() { mKeepAliveTick = CShellTool::GetTickCount64(); }

bool CameraDeviceImpl::IsTimeout() {
  if (mKeepAliveTick == 0) return false;
  int64_t now = CShellTool::GetTickCount64();
  if (now < mKeepAliveTick) mKeepAliveTick = now;
  return now - mKeepAliveTick >= kSilenceTimeoutMs;
}

int CameraDeviceImpl::CheckAutoReconnect() {
  if (mDeviceStatus.load() == deviceStatus_Disconnected &&
      (CShellTool::GetTickCount() - mStatusTick) / 1000u >= static_cast<uint32_t>(mReconnectDelay)) {
    StopConnectHelper();
    StartConnectHelper();
    return 0;
  }
  CheckAbnormalDisconn();
  return 0;
}

void CameraDeviceImpl::CheckAbnormalDisconn() {
  // A stream the host paused (or never played) sends nothing by design.
  if (!mPlaying) return;
  uint32_t now = CShellTool::GetTickCount();
  uint32_t last = mLastVideoFrameTick;
  if (last == 0) return;
  bool abnormal = (now > last && now - last > kVideoStallMs) ||
                  (now < last && 0xFFFFFFFFu - last + now > kVideoStallMs);
  if (!abnormal) return;
  CDT_TRACE(3)("abnormal disonncetion %u ", now - last);
  CAbnormalLog::Write(mConnectInfo.addr.c_str(), now, last);
  mAbnormalReconnect = true;
  mLastVideoFrameTick = 0;
  if (!IsNvrPlaybackStream()) {
    StopConnectHelper();
    StartConnectHelper();
  }
}

int CameraDeviceImpl::OnTimer(unsigned int id) {
  switch (id) {
    case kTimerProcess:
      Process();
      break;
    case kTimerSecond:
      OnSecondTick();
      break;
    case kTimerRtspError:
      KillTimer(kTimerRtspError);
      DestroyChannel();
      SwitchDeviceStatus(deviceStatus_Disconnected);
      break;
    default:
      break;
  }
  return BaseThread::OnTimer(id);
}

// The slower periodic checks ride on the 1 s tick rather than timers of their
// own: an idle device then wakes once a second, not several times. Each keeps
// its own period on the clock; one due within half a tick runs now.
bool CameraDeviceImpl::CheckDue(uint64_t& next, int periodMs, uint64_t now) {
  if (now + kSecondPeriodMs / 2 < next) return false;
  next = now + static_cast<uint64_t>(periodMs);
  return true;
}

void CameraDeviceImpl::ArmSecondTickChecks() {
  const uint64_t now = platform::NowMs();
  mNextReconnectCheckMs = now + kReconnectPeriodMs;
  mNextRecordTimeMs = now + kRecordTimePeriodMs;
  mNextDecodeFailCheckMs = now + kDecodeFailPeriodMs;
}

void CameraDeviceImpl::OnSecondTick() {
  ++mSecondTicks;
  if (mSecondTicks % kKeepAliveEverySeconds == 0) {
    if (IRtspClientHandler* client = GetClient()) client->SendKeepAlive();
  }
  if (IsTimeout() && mDeviceStatus.load() != deviceStatus_Disconnected) {
    CDT_TRACE(5)("detected timeout,disconnect now");
    StopConnectHelper();
    SwitchDeviceStatus(deviceStatus_Disconnected);
  }
  const uint64_t now = platform::NowMs();
  if (CheckDue(mNextReconnectCheckMs, kReconnectPeriodMs, now) && mAutoReconnect.load()) CheckAutoReconnect();
  if (CheckDue(mNextRecordTimeMs, kRecordTimePeriodMs, now) && IsRecording()) FireEvent(RecordTimeEventText());
  if (CheckDue(mNextDecodeFailCheckMs, kDecodeFailPeriodMs, now)) CheckDecodeFailures();
}

void CameraDeviceImpl::CheckDecodeFailures() {
  if (mDecodeFailCount <= kMaxDecodeFailures) return;
  mDecodeFailCount = 0;
  // A reconnect mends a decoder that broke down. A stream that gives no
  // picture on the fresh connection either cannot be decoded here: say so
  // once and keep the connection (sound, recording and callbacks go on)
  // instead of reconnecting for ever.
  if (mDecodeFailReconnected) {
    if (!mUndecodableReported) {
      CDT_TRACE(3)("this=0x%" PRIxPTR ",video stream cannot be decoded,no reconnect",
                   reinterpret_cast<uintptr_t>(this));
      mUndecodableReported = true;
    }
    return;
  }
  mDecodeFailReconnected = true;
  StopConnectHelper();
  StartConnectHelper();
}

CStringEx CameraDeviceImpl::RecordTimeEventText() {
  CStringEx text;
  text.Format(EVT_FMT_RefreshRecordTime, GetRecordPath().c_str(), 0);
  return text;
}

// ---------------------------------------------------------------- status

void CameraDeviceImpl::SwitchDeviceStatus(CameraDeviceStatus status) {
  if (status == mDeviceStatus.load()) return;
  mDeviceStatus = status;
  mStatusTick = CShellTool::GetTickCount();
  if (status == deviceStatus_Connecting) {
    mVideoSize = CSize(0, 0);
    m_disconnectReason = disconnectReason_None;
  } else if (status == deviceStatus_Connected) {
    CreateDeviceFunctions();
  } else if (status == deviceStatus_Disconnected) {
    EmptyDownloadInfo();
    if (IsRecording() && !mAbnormalReconnect) StopRecord_Impl();
  }
  CStringEx text;
  text.Format(EVT_FMT_DeviceStatusChanged, GetDeviceStatusDesc(status));
  FireEvent(text);
}

void CameraDeviceImpl::SwitchStreamStatus(CameraStreamStatus status) {
  if (status == streamStatus_Playing) {
    OnAudioRenderWanted(true);
  } else if (status == streamStatus_Closed) {
    OnAudioRenderWanted(false);
  }
  if (status == mStreamStatus.load()) return;
  mStreamStatus = status;
  CDT_TRACE(3)("%s,status = %s", "CameraDeviceImpl::SwitchStreamStatus", GetStreamStatusDesc(status));
  CStringEx text;
  text.Format(EVT_FMT_StreamStatusChanged, GetStreamStatusDesc(status));
  FireEvent(text);
}

void CameraDeviceImpl::SetDisconnectReason(CameraDeviceDisconnectReason reason) {
  CDT_ASSERT(reason != disconnectReason_None);
  if (m_disconnectReason.load() != disconnectReason_None) {
    CDT_TRACE(3)("0x%" PRIxPTR " skip reset m_disconnectReason to %s", reinterpret_cast<uintptr_t>(this),
                 GetDisconnectReasonDesc(reason));
    return;
  }
  m_disconnectReason = reason;
}

void CameraDeviceImpl::FireEvent(CStringEx text) {
  CameraDeviceCB* cb = mCameraDeviceCB.load();
  if (cb == nullptr) return;
  if (!mHasVideoWindow.load() && text.Find("event=EVT_DeviceStatusChanged") >= 0) return;
  cb->OnDeviceEvent(this, text);
}

// ---------------------------------------------------------------- RTSP client

int CameraDeviceImpl::OnRtspError(IRtspClientHandler* client, int error) {
  if (!IsCurrentClient(client)) return 0;
  // The channel cannot go while its client is still on the stack.
  SetTimer(kTimerRtspError, kRtspErrorDelayMs);
  if (error == eRtspClientError_Auth) {
    SetDisconnectReason(disconnectReason_AuthFail);
    SwitchDeviceStatus(deviceStatus_Disconnected);
  } else if (error == eRtspClientError_NotFound) {
    SetDisconnectReason(disconnectReason_NotFound);
  }
  return 0;
}

// Video and audio frames: cameradeviceimpl_live.cpp.

void CameraDeviceImpl::OnRtspMsg(IRtspClientHandler* client, eRtspMsg msg) {
  if (!IsCurrentClient(client)) return;
  UpdateDeviceFunctions(msg);
  CStringEx text;
  switch (msg) {
    case eRtspMsg_Connected:
      if (mPlayWanted.load()) mPlaying = true;
      if (mPlaying) client->Play();
      return;
    case eRtspMsg_StartWorking:
      SwitchDeviceStatus(deviceStatus_Connected);
      if (mPendingVideoWindow.load()) {
        mPendingVideoWindow = false;
        SetVideoWindow_Impl(mPendingVideoWindowHandle.load());
      }
      if (mPlaying) Play();
      return;
    case eRtspMsg_MotionDetect:
      text = EVT_FMT_MotionDetect;
      break;
    case eRtspMsg_LightModeChange:
      text = EVT_FMT_LightModeChanged;
      break;
    case eRtspMsg_IRLedChange:
      text = EVT_FMT_IRLedChanged;
      break;
    case eRtspMsg_PtzChange:
      text = EVT_FMT_PtzChanged;
      break;
    case eRtspMsg_VideoMirrorChange:
      text = EVT_FMT_VideoMirrorChanged;
      break;
    case eRtspMsg_SpeakStatusChange:
      text.Format(EVT_FMT_TalkStatusChanged, GetTalkStatusText(static_cast<eSpeakStatus>(client->GetTalkStatus())));
      break;
    case eRtspMsg_StreamUrlChanged:
      text.Format(EVT_FMT_StreamUrlChanged, client->GetCurrentStreamUrl().c_str());
      break;
    case eRtspMsg_FpsChanged:
      mFps = client->GetFps();
      text.Format(EVT_FMT_FpsChanged, mFps.load());
      break;
    case eRtspMsg_VodEndOfFile:
      text = EVT_FMT_VodEndOfFile;
      break;
    case eRtspMsg_IoAlarmStatusChanged:
      text.Format(EVT_FMT_IoAlarmStatusChanged, client->IsIoAlarming() ? 1 : 0);
      break;
    case eRtspMsg_StartDownloadFile:
      text = OnDownloadAccepted();
      break;
    case eRtspMsg_StartDownloadFile_Fail:
      EmptyDownloadInfo();
      text = EVT_FMT_StartDownloadFileRefused;
      break;
    case eRtspMsg_CancelDownloadFile:
      EmptyDownloadInfo();
      text = EVT_FMT_CancelDownloadFile;
      break;
    default:
      return;
  }
  FireEvent(text);
}

// ---------------------------------------------------------------- play, pause, teardown

int CameraDeviceImpl::Play_Impl() {
  // Already playing (the login started it): the status must still say so.
  if (mPlaying) {
    SwitchStreamStatus(streamStatus_Playing);
    return 0;
  }
  mKeyFrameReceived = false;
  CDT_TRACE(6)("%s,mark need IFrame", "CameraDeviceImpl::Play_Impl");
  // The stall clock restarts here: the pause before was no stall, but a stream
  // that does not come back is one.
  if (mLastVideoFrameTick != 0) mLastVideoFrameTick = CShellTool::GetTickCount();
  mPlaying = true;
  SwitchStreamStatus(streamStatus_Playing);
  IRtspClientHandler* client = GetClient();
  return client ? client->Play() : -1;
}

int CameraDeviceImpl::Pause_Impl() {
  CDT_TRACE(5)("%s", "CameraDeviceImpl::Pause_Impl");
  mPlaying = false;
  SwitchStreamStatus(streamStatus_Paused);
  IRtspClientHandler* client = GetClient();
  return client ? client->Pause() : -1;
}

int CameraDeviceImpl::Teardown_Impl() {
  CDT_TRACE(5)("%s", "CameraDeviceImpl::Teardown_Impl");
  if (IsRecording()) StopRecord_Impl();
  mVideoSize = CSize(0, 0);
  mPlaying = false;
  ResetVodProgress();
  SwitchStreamStatus(streamStatus_Closed);
  IRtspClientHandler* client = GetClient();
  int result = client ? client->Teardown() : -1;
  OnStreamSessionEnd();
  return result;
}

CStringEx CameraDeviceImpl::StreamUrl() {
  CAutoLock guard(&mLock);
  return mStreamUrl;
}

void CameraDeviceImpl::SetStreamUrlValue(const CStringEx& url) {
  CAutoLock guard(&mLock);
  mStreamUrl = url;
}

int CameraDeviceImpl::SetStreamUrl_Impl(CStringEx url) {
  SetStreamUrlValue(url);
  if (IRtspClientHandler* client = GetClient()) client->SetStreamPath(url);
  return 0;
}

int CameraDeviceImpl::SetParam_Impl(CStringEx name, int value) {
  IRtspClientHandler* client = GetClient();
  return client ? client->SetVodParam(name, value) : -1;
}
