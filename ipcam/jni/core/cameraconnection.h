#pragma once
// CameraConnection: a camera device's connection, apart from the device. It
// makes the connector, takes the channel and its RTSP client over once the
// connector is connected, lets the device thread sleep on the channel's
// socket (CChannelWatch) or polls while it must, keeps the session alive,
// drops it after 30 s of silence, reconnects after a disconnection or a video
// stall, and holds the device status with its disconnect reason.
//
// Threads: everything runs on the device thread (the thread given), but for
// BeginStart, Stop and the status setters, which the device also calls on the
// caller's thread while its own thread does not run. The connector, channel
// and client callbacks stay the device's (the hooks given): the device
// forwards them here.
#include <atomic>
#include <cstdint>
#include <memory>

#include "basethread.h"
#include "cameradevice.h"
#include "channelwatch.h"
#include "ichannel.h"
#include "iconnector.h"
#include "rtspclienthandler.h"

class IParamSet;

class CameraConnection {
 public:
  // Device thread timers and their periods (ms). The reconnect check runs
  // from the 1 s tick at its period.
  enum : unsigned {
    kTimerProcess = 100,
    kTimerSecond = 101,
    kTimerRtspError = 104,
    kTimerNotRtsp = 105,
  };
  static constexpr int kProcessPeriodMs = 10;
  static constexpr int kSecondPeriodMs = 1000;
  static constexpr int kReconnectPeriodMs = 3000;
  static constexpr int kRtspErrorDelayMs = 1;
  static constexpr int kKeepAliveEverySeconds = 20;
  static constexpr int64_t kSilenceTimeoutMs = 30000;
  static constexpr uint32_t kVideoStallMs = 3000;
  static constexpr int kDefaultReconnectDelaySeconds = 2;

  struct Info {
    CStringEx addr;
    int port = 0;
    CStringEx user;
    CStringEx password;  // never traced
    bool loginInUrl = false;  // the first OPTIONS names the login (the maker's cameras)
  };

  class Host {
   public:
    virtual ~Host() = default;
    // Connection objects and where they go.
    virtual IConnector* NewConnector(const IParamSet* params) = 0;
    virtual void DeleteConnector(IConnector*& connector) = 0;
    virtual IChannel* NewChannel(IConnector* connector) = 0;
    virtual void DeleteChannel(IChannel*& channel) = 0;
    // The stream path the client asks for.
    virtual CStringEx StreamPath() = 0;
    // A channel was made: the new session's media starts afresh.
    virtual void OnSessionStart() = 0;
    // The channel goes: nothing may reach its client after this.
    virtual void OnChannelClosing() = 0;
    // Connector and channel are gone: what the session made goes too.
    virtual void OnConnectionClosed() = 0;
    // The status changed; called before its event is fired.
    virtual void OnDeviceStatus(CameraDeviceStatus status) = 0;
    virtual void FireEvent(CStringEx text) = 0;
    // The stall check: whether the stream plays, when its last picture came
    // (0: none since the check last fired), whether it is a recording.
    virtual bool IsPlaying() = 0;
    virtual uint32_t& LastVideoFrameTick() = 0;
    virtual bool IsNvrPlayback() = 0;
    // After each pass over the channel: whether input is still waiting.
    virtual void OnReadPass(bool inputWaiting) = 0;
  };

  // The callbacks are registered with the connector, the channel and the
  // client; info is read at each connect.
  CameraConnection(Host& host, BaseThread& thread, const Info& info, IConnectorCB* connectorCB,
                   IChannelCB* channelCB, IRtspClientHandlerCB* clientCB);
  CameraConnection(const CameraConnection&) = delete;
  CameraConnection& operator=(const CameraConnection&) = delete;
  ~CameraConnection();

  // ---- start and stop
  // Caller's thread, before the device thread starts: Connecting, with
  // auto-reconnect on.
  void BeginStart();
  // Device thread start: the 1 s tick, the first connect, the wait.
  void OnThreadStart();
  void OnThreadExit() { mChannelWatch->Disarm(); }
  // Makes the connector (none may be there).
  int StartConnectHelper();
  // Tears down connector and channel, then the session (host).
  int StopConnectHelper();
  void Reconnect() {
    StopConnectHelper();
    StartConnectHelper();
  }
  bool AutoReconnect() const { return mAutoReconnect.load(); }
  void SetAutoReconnect(bool on) { mAutoReconnect = on; }

  // ---- the current objects
  IChannel* Channel() const { return mChannel; }
  // The channel's RTSP client, typed, from the hand-over to the channel's end.
  CRtspClientHandler* Client() const { return mClient; }
  bool IsCurrentClient(const IRtspClientHandler* client) const {
    return client != nullptr && client == mClient;
  }

  // ---- hooks the device forwards
  void OnConnectorAck(IConnector* connector, int error);
  void OnRecv(IChannel* channel, void* data, int length);
  void OnError(IChannel* channel, int error);
  void OnRtspError(int error);
  // The channel's buffer is the only one; -1 when it takes nothing.
  int Send(unsigned char* data, int len);
  // Timers kTimerProcess and kTimerRtspError.
  void OnTimer(unsigned id);

  // ---- the wait: after every message, a connect in progress (or a channel
  // without a socket) is polled every kProcessPeriodMs; a channel socket is
  // waited on by the watch instead, so an idle device sleeps.
  void UpdateWait();
  int Process();
  int ProcessReady();

  // ---- keep-alive, timeout and reconnect
  void UpdateKeepAlive();
  bool IsTimeout();
  // On the 1 s tick: keep-alive, silence and the reconnect check when due.
  void OnSecondTick(uint64_t nowMs);
  int CheckAutoReconnect();
  // The stream stalled for more than kVideoStallMs while playing: logged
  // (abnormal.txt) and reconnected (a recording goes on).
  void CheckAbnormalDisconn();
  bool AbnormalReconnect() const { return mAbnormalReconnect; }
  // Whether a check of that period is due at `now`; then its next time is set.
  static bool CheckDue(uint64_t& next, int periodMs, uint64_t now);

  // ---- status
  CameraDeviceStatus Status() const { return mDeviceStatus.load(); }
  void SwitchStatus(CameraDeviceStatus status);
  CameraDeviceDisconnectReason DisconnectReason() const { return m_disconnectReason.load(); }
  // The first reason after Connecting holds.
  void SetDisconnectReason(CameraDeviceDisconnectReason reason);

 private:
  void DestroyConnector();
  void DestroyChannel();

  Host& mHost;
  BaseThread& mThread;
  const Info& mInfo;
  IConnectorCB* const mConnectorCB;
  IChannelCB* const mChannelCB;
  IRtspClientHandlerCB* const mClientCB;

  // Device thread only (the caller's thread once the device thread ended).
  IConnector* mConnector = nullptr;
  IChannel* mChannel = nullptr;
  CRtspClientHandler* mClient = nullptr;
  std::unique_ptr<CChannelWatch> mChannelWatch;
  bool mPollArmed = false;  // timer kTimerProcess runs
  uint64_t mNextKeepAliveMs = 0;       // platform::NowMs
  uint64_t mNextReconnectCheckMs = 0;  // platform::NowMs
  int64_t mKeepAliveTick = 0;
  bool mNotRtsp = false;  // the channel's peer sent what is no RTSP; it goes at timer kTimerNotRtsp
  bool mAbnormalReconnect = false;
  int mReconnectDelay = kDefaultReconnectDelaySeconds;
  std::atomic<bool> mAutoReconnect{false};

  std::atomic<CameraDeviceStatus> mDeviceStatus{deviceStatus_Unknown};
  uint32_t mStatusTick = 0;
  std::atomic<CameraDeviceDisconnectReason> m_disconnectReason{disconnectReason_None};
};
