#include "cameraconnection.h"

#include <cinttypes>

#include "abnormallog.h"
#include "cameradevicedefs.h"
#include "debugtrace.h"
#include "paramset.h"
#include "platform/clock.h"
#include "shelltool.h"

CameraConnection::CameraConnection(Host& host, BaseThread& thread, const Info& info,
                                   IConnectorCB* connectorCB, IChannelCB* channelCB,
                                   IRtspClientHandlerCB* clientCB)
    : mHost(host),
      mThread(thread),
      mInfo(info),
      mConnectorCB(connectorCB),
      mChannelCB(channelCB),
      mClientCB(clientCB),
      mChannelWatch(std::make_unique<CChannelWatch>(&thread, [this] {
        ProcessReady();
        UpdateWait();
      })) {}

CameraConnection::~CameraConnection() = default;

// ---------------------------------------------------------------- start and stop

void CameraConnection::BeginStart() {
  UpdateKeepAlive();
  mThread.KillTimer(kTimerRtspError);
  mAutoReconnect = true;
  SwitchStatus(deviceStatus_Connecting);
  mNextKeepAliveMs = platform::NowMs() + kKeepAliveEverySeconds * 1000ull;
}

void CameraConnection::OnThreadStart() {
  mPollArmed = false;  // the last run's timers went with it
  mThread.SetTimer(kTimerSecond, kSecondPeriodMs);
  mNextReconnectCheckMs = platform::NowMs() + kReconnectPeriodMs;
  StartConnectHelper();
  UpdateWait();
}

int CameraConnection::StartConnectHelper() {
  CDT_ASSERT(mConnector == nullptr && mChannel == nullptr);
  if (mConnector != nullptr || mChannel != nullptr) return -1;
  UpdateKeepAlive();
  SwitchStatus(deviceStatus_Connecting);
  IParamSet* params = CParamSetFactory::Create();
  if (params != nullptr) {
    params->SetString("addr", mInfo.addr);
    params->SetInt("port", mInfo.port);
  }
  IConnector* connector = params != nullptr ? mHost.NewConnector(params) : nullptr;
  if (connector != nullptr) {
    connector->SetCB(mConnectorCB);
    // Set before Start, so that an answer that comes at once is current.
    mConnector = connector;
    connector->Start();
  }
  CParamSetFactory::Destroy(params);
  return 0;
}

int CameraConnection::StopConnectHelper() {
  DestroyConnector();
  DestroyChannel();
  mHost.OnConnectionClosed();
  return 0;
}

void CameraConnection::DestroyConnector() {
  IConnector* connector = mConnector;
  mConnector = nullptr;
  if (connector != nullptr) {
    connector->SetCB(nullptr);
    mHost.DeleteConnector(connector);
  }
}

void CameraConnection::DestroyChannel() {
  mHost.OnChannelClosing();
  if (mClient != nullptr) mClient->SetCallback(nullptr);
  mClient = nullptr;
  mNotRtsp = false;
  // Not watched any more: the socket is closed below.
  mChannelWatch->Disarm();
  IChannel* channel = mChannel;
  mChannel = nullptr;
  // Bytes meant for the old session go with the channel's buffer.
  if (channel != nullptr) mHost.DeleteChannel(channel);
}

// ---------------------------------------------------------------- connector and channel

void CameraConnection::OnConnectorAck(IConnector* connector, int error) {
  if (connector == nullptr || connector != mConnector) {
    CDT_TRACE(3)("skip obsolete connector");
    return;
  }
  if (error == 0) {
    mHost.OnSessionStart();
    mAbnormalReconnect = false;
    SwitchStatus(deviceStatus_ChannelConnected);
    IChannel* channel = mHost.NewChannel(connector);
    if (channel != nullptr) {
      channel->SetCB(mChannelCB);
      mChannel = channel;
      mClient = channel->GetRtspClient();
      if (CRtspClientHandler* client = mClient) {
        client->SetServer(mInfo.addr, mInfo.port);
        client->SetCallback(mClientCB);
        client->SetStreamPath(mHost.StreamPath());
        client->SetLoginInUrl(mInfo.loginInUrl);
        client->StartSession(mInfo.user, mInfo.password);
      }
    }
  }
  DestroyConnector();
  if (error != 0) {
    SetDisconnectReason(disconnectReason_ConnectFail);
    SwitchStatus(deviceStatus_Disconnected);
  }
}

void CameraConnection::OnRecv(IChannel* channel, void* data, int length) {
  if (channel == nullptr || channel != mChannel) return;  // an old channel's bytes
  if (mClient == nullptr) {
    UpdateKeepAlive();
    return;
  }
  if (mNotRtsp) return;
  // Only whole messages and packets keep the connection alive: a peer that
  // answers with bytes that never make one is as good as a silent one.
  const uint64_t before = mClient->UnitsReceived();
  const int rc = mClient->InputData(data, length);
  if (mClient != nullptr && mClient->UnitsReceived() != before) UpdateKeepAlive();
  if (rc < 0 && mClient != nullptr) {
    CDT_TRACE(5)("the camera's answer is no RTSP,disconnect now,addr=%s", mInfo.addr.c_str());
    mNotRtsp = true;
    // The channel and its client are on the stack: they go at the timer.
    mThread.SetTimer(kTimerNotRtsp, kRtspErrorDelayMs);
  }
}

void CameraConnection::OnError(IChannel* channel, int error) {
  // Only the current channel's failure ends the connection.
  if (channel == nullptr || channel != mChannel) return;
  CDT_TRACE(5)("CameraDeviceImpl::OnError,addr=%s,error=%d", mInfo.addr.c_str(), error);
  DestroyChannel();
  SwitchStatus(deviceStatus_Disconnected);
}

void CameraConnection::OnRtspError(int error) {
  // The channel cannot go while its client is still on the stack.
  mThread.SetTimer(kTimerRtspError, kRtspErrorDelayMs);
  if (error == eRtspClientError_Auth) {
    SetDisconnectReason(disconnectReason_AuthFail);
    SwitchStatus(deviceStatus_Disconnected);
  } else if (error == eRtspClientError_NotFound) {
    SetDisconnectReason(disconnectReason_NotFound);
  }
}

// The channel's buffer takes whole requests or none and fails the connection
// itself once it would overflow.
int CameraConnection::Send(unsigned char* data, int len) {
  if (mChannel == nullptr) return -1;
  if (len > 0 && mChannel->Send(data, len) != len) {
    CDT_TRACE(3)("CameraDeviceImpl::Output,send buffer full,addr=%s,len=%d", mInfo.addr.c_str(), len);
    return -1;
  }
  // A watched socket is armed for writing now, not at the next message.
  UpdateWait();
  return 0;
}

void CameraConnection::OnTimer(unsigned id) {
  if (id == kTimerProcess) {
    Process();
  } else if (id == kTimerNotRtsp) {
    mThread.KillTimer(kTimerNotRtsp);
    if (mNotRtsp && mDeviceStatus.load() != deviceStatus_Disconnected) {
      StopConnectHelper();
      SwitchStatus(deviceStatus_Disconnected);
    }
  } else if (id == kTimerRtspError) {
    mThread.KillTimer(kTimerRtspError);
    DestroyChannel();
    SwitchStatus(deviceStatus_Disconnected);
  }
}

// ---------------------------------------------------------------- the wait

// A callback inside a pass may replace the connector or the channel, hence
// the second look after each call.
int CameraConnection::Process() {
  if (mConnector != nullptr) mConnector->Process();
  // The connector's answer may have made the channel; poll it in the same pass.
  if (mChannel != nullptr) mChannel->Process();
  mHost.OnReadPass(mChannel != nullptr && mChannel->IsInputWaiting());
  return 0;
}

// The watch saw the channel's socket ready (it is watched only without a
// connector): the pass reads at once.
int CameraConnection::ProcessReady() {
  if (mConnector != nullptr || mChannel == nullptr) return Process();
  mChannel->ProcessReady();
  mHost.OnReadPass(mChannel != nullptr && mChannel->IsInputWaiting());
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

void CameraConnection::UpdateWait() {
  if (!mThread.IsCurrentThread() || mThread.IsQuitting()) return;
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
      mThread.SetTimer(kTimerProcess, kProcessPeriodMs);
    }
    return;
  }
  if (mPollArmed) {
    mPollArmed = false;
    mThread.KillTimer(kTimerProcess);
  }
  mChannelWatch->Arm(s, wantWrite);
}

// ---------------------------------------------------------------- keep-alive and reconnect

void CameraConnection::UpdateKeepAlive() { mKeepAliveTick = CShellTool::GetTickCount64(); }

bool CameraConnection::IsTimeout() {
  if (mKeepAliveTick == 0) return false;
  int64_t now = CShellTool::GetTickCount64();
  if (now < mKeepAliveTick) mKeepAliveTick = now;
  return now - mKeepAliveTick >= kSilenceTimeoutMs;
}

// The slower periodic checks ride on the 1 s tick rather than timers of their
// own: an idle device then wakes once a second, not several times. Each keeps
// its own period on the clock; one due within half a tick runs now.
bool CameraConnection::CheckDue(uint64_t& next, int periodMs, uint64_t now) {
  if (now + kSecondPeriodMs / 2 < next) return false;
  next = now + static_cast<uint64_t>(periodMs);
  return true;
}

void CameraConnection::OnSecondTick(uint64_t nowMs) {
  // On the clock, not a count of ticks: ticks a busy device thread misses
  // would put the keep-alive behind the silence time-out.
  if (CheckDue(mNextKeepAliveMs, kKeepAliveEverySeconds * 1000, nowMs) && mClient != nullptr)
    mClient->SendKeepAlive();
  if (IsTimeout() && mDeviceStatus.load() != deviceStatus_Disconnected) {
    CDT_TRACE(5)("detected timeout,disconnect now");
    StopConnectHelper();
    SwitchStatus(deviceStatus_Disconnected);
  }
  if (CheckDue(mNextReconnectCheckMs, kReconnectPeriodMs, nowMs) && mAutoReconnect.load())
    CheckAutoReconnect();
}

int CameraConnection::CheckAutoReconnect() {
  if (mDeviceStatus.load() == deviceStatus_Disconnected &&
      (CShellTool::GetTickCount() - mStatusTick) / 1000u >= static_cast<uint32_t>(mReconnectDelay)) {
    Reconnect();
    return 0;
  }
  CheckAbnormalDisconn();
  return 0;
}

void CameraConnection::CheckAbnormalDisconn() {
  // A stream the host paused (or never played) sends nothing by design.
  if (!mHost.IsPlaying()) return;
  uint32_t now = CShellTool::GetTickCount();
  uint32_t& lastTick = mHost.LastVideoFrameTick();
  uint32_t last = lastTick;
  if (last == 0) return;
  bool abnormal =
      (now > last && now - last > kVideoStallMs) || (now < last && 0xFFFFFFFFu - last + now > kVideoStallMs);
  if (!abnormal) return;
  CDT_TRACE(3)("abnormal disonncetion %u ", now - last);
  CAbnormalLog::Write(mInfo.addr.c_str(), now, last);
  mAbnormalReconnect = true;
  lastTick = 0;
  if (!mHost.IsNvrPlayback()) Reconnect();
}

// ---------------------------------------------------------------- status

void CameraConnection::SwitchStatus(CameraDeviceStatus status) {
  if (status == mDeviceStatus.load()) return;
  mDeviceStatus = status;
  mStatusTick = CShellTool::GetTickCount();
  if (status == deviceStatus_Connecting) m_disconnectReason = disconnectReason_None;
  mHost.OnDeviceStatus(status);
  CStringEx text;
  text.Format(EVT_FMT_DeviceStatusChanged, CameraDevice::GetDeviceStatusDesc(status));
  mHost.FireEvent(text);
}

void CameraConnection::SetDisconnectReason(CameraDeviceDisconnectReason reason) {
  CDT_ASSERT(reason != disconnectReason_None);
  if (m_disconnectReason.load() != disconnectReason_None) {
    CDT_TRACE(3)
    ("0x%" PRIxPTR " skip reset m_disconnectReason to %s", reinterpret_cast<uintptr_t>(this),
     CameraDevice::GetDisconnectReasonDesc(reason));
    return;
  }
  m_disconnectReason = reason;
}
