#pragma once
// CRTSPProtocol: the RTSP 1.0 client of one TCP connection to a camera or an
// NVR. Connect opens the connection and starts the connection's event loop
// thread; OpenStream runs DESCRIBE (plain or Digest), SETUP and PLAY, driven
// by the replies on the loop thread. OpenStream returns once DESCRIBE is
// answered, so commands may be sent while SETUP and PLAY are still out: a
// set-up step takes only the reply with its own CSeq, others go to the reply
// queue. In the running state the loop thread separates replies, interleaved
// media, RTCP and alarm messages.
//
// Threads: callers run Connect, OpenStream, SendCMDRequest, SendVodRequest,
// FindReplyBySeq, GetStreamInfo, Close and DisConnect; the loop thread runs
// OnReadSockets, the state handlers, the demultiplexer, OnTimer and from there
// every data, alarm, reply and status callback (status 5 arrives on the thread
// that disconnects). DisConnect from a callback does not join the loop thread
// (it cannot join itself): the join happens at the next Connect or at the end.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osevent.h"
#include "platform/wakeup.h"
#include "platform/wsa.h"
#include "rtspsessionbase.h"
#include "kxsdphelper.h"

struct event_base;
struct event;

namespace kxnet {

class RtspLoopThread;

// Results of the RTSP client.
enum RtspResult : int {
  kRtspOk = 0,
  kRtspNoBuffer = 4,
  kRtspNoConnectInfo = 1001,
  kRtspSocketFailed = 1002,
  kRtspNonBlockFailed = 1003,
  kRtspConnectFailed = 1005,
  kRtspSendFailed = 1007,
  kRtspNoSocket = 1009,
  kRtspCmdHeadFailed = 1011,
  kRtspConnectBusy = 1012,
  kRtspPasswordRejected = 1014,
  kRtspNotLoggedIn = 1020,
  kRtspDescribeFailed = 1033,
  kRtspVodTooEarly = 1046,
  kRtspLoginTimeout = -12,
  kRtspUnknownCodec = -50,
};

// Status codes of the status callback.
enum RtspStatus : int {
  kStatusConnectFailed = 1,
  kStatusUserRejected = 2,
  kStatusStreamInfo = 3,
  kStatusSocketFailed = 4,
  kStatusDisconnecting = 5,
};

// States of the connection.
enum RtspState : int {
  kStateIdle = 0,
  kStateAuthQuery = 1,     // login-time queries
  kStateVersionQuery = 2,
  kStateUserList = 3,
  kStateUserCheck = 4,
  kStateHardwareQuery = 5,
  kStateChannelQuery = 6,
  kStateDescribe = 7,
  kStateDescribeDigest = 8,
  kStateSetupVideo = 9,
  kStateSetupAudio = 10,
  kStatePlay = 11,
  kStateRunning = 12,
};

class CRTSPProtocol : public CRtspSessionBase {
 public:
  static constexpr uint32_t kRecvSize = 262144;
  static constexpr uint32_t kAccumSize = 1 << 20;
  static constexpr uint32_t kReplySize = 4096;
  static constexpr int kMaxHead = 4091;
  static constexpr int kConnectTimeoutSec = 5;
  static constexpr int kHeartbeatTicks = 600;  // 30 s of 50 ms ticks
  static constexpr int kParamSetMax = 508;
  static constexpr const char* kUserAgent = "Korvix VYR";

  CRTSPProtocol();
  ~CRTSPProtocol() override;
  CRTSPProtocol(const CRTSPProtocol&) = delete;
  CRTSPProtocol& operator=(const CRTSPProtocol&) = delete;

  int Connect(RTSP_CONNECT_INFO* info) override;
  // Runs the login-time queries (version, authentication mode, user,
  // hardware flags, channel list): 0, or -12 (disconnected) when they fail
  // or do not end within the login wait.
  int QxpLogin() override;
  // One query: its text behind a CMD head, sent at once, without the request
  // lock: 0, 1011 without a head, 1007 when the send fails.
  int SendLoginCommand(const char* command);
  int Disconnect() override { return DisConnect(); }
  // Wakes a waiting login or connect and shuts the RTSP socket down; the
  // descriptor itself is closed by DisConnect (the loop thread may use it).
  int Close() override;
  int SendCMDRequest(const char* command, int* cseq) override;
  int SendVodRequest(const char* method, const char* body, int* cseq) override;
  int FindReplyBySeq(int cseq, std::string* reply) override;
  std::string GetStreamName() override;
  int GetNewPelcoFlag() override { return m_newPelco; }
  int GetVideoWidth() override { return m_video.width; }
  int GetVideoHeight() override { return m_video.height; }
  double GetHorizontalScale() override;
  double GetVerticalScale() override;
  std::string GetProtocolVersion() override;
  double GetFrameRate() override { return m_video.frameRate; }
  void SetStreamName(const std::string& name) override;
  void SetReplyCallback(RtspReplyCallback callback, void* context) override;
  int SetStreamCallbacks(KX_HANDLE owner, KX_STREAM_CALLBACK data, KX_STREAM_CALLBACK alarm,
                         void* context) override;
  int SetStatusCallback(KX_HANDLE owner, KX_STATUS_CALLBACK callback, void* context) override;
  int GetStreamInfo(KX_STREAM_INFO* info) override;
  std::string GetChannelList() override;
  int GetDuration(double* duration) override;
  int IsRunning() override;
  int OpenStream(const char* path) override;
  int GetPtzFlag() override { return m_ptzFlag; }
  const int* GetCapabilityRecord() override { return m_capability; }

  virtual int HandleDescribeReply(const char* reply);
  virtual int HandleDescribeRealmReply(const char* reply);
  virtual int DisConnect();
  virtual void RTSP_ProcessMsg(const char* text, int length);
  // Media of the running state: the RTP packet (written in place by
  // assemblers), its length, 1 video or 0 audio. Nothing here.
  virtual void OnRecvData(uint8_t* data, int length, int video);
  virtual void SetClientPorts();
  virtual bool InitUnicastUdp() { return true; }
  virtual bool InitMulticastUdp() { return true; }
  virtual void OnReadSockets(SOCKET s);
  virtual void OnTimer();
  virtual int AttachRtspToSockev();

  // Authentication mode (2: Digest) and realm, normally read from the device.
  void SetAuthMode(int mode) { m_authMode = mode; }
  void SetRealm(const std::string& realm);

  // Test and fuzz entries: the running-state demultiplexer and the state
  // dispatcher on a block, as the loop thread runs them.
  void DispatchByState(char* block, int length);
  void _ThreadRTSP(const char* block, int length);
  void DeliverQueuedReply();
  static bool GetReplyCSeq(const std::string& reply, int* cseq);
  static std::string ResolveAddress(const std::string& host);
  int State() const { return m_state.load(); }
  // A connect is waiting for its socket (a second one is refused meanwhile).
  bool IsConnecting() const { return m_connecting.load(); }
  void SetStateForTest(int state) { m_state.store(state); }
  bool Resyncing() const { return m_resync; }
  size_t QueuedReplies();
  const std::string& SessionId() const { return m_sessionId; }
  const std::string& AlarmText() const { return m_alarmText; }
  int VideoCodecId() const { return m_codecId; }
  void SetHeartbeatCSeqForTest(int cseq) { m_heartbeatCSeq = cseq; }
  // The wait of a login or a stream opening (5,000 ms).
  void SetLoginWaitMs(int ms) { m_loginWaitMs = ms; }
  int AuthMode() const { return m_authMode.load(); }
  std::string Realm();

 protected:
  friend class RtspLoopThread;

  // The stream callbacks as one copy, taken under their lock.
  struct StreamCallbacks {
    KX_HANDLE owner = 0;
    KX_STREAM_CALLBACK data = nullptr;
    KX_STREAM_CALLBACK alarm = nullptr;
    void* context = nullptr;
  };
  StreamCallbacks GetStreamCallbacks();
  void ReportStatus(int code);
  // Sends a whole request within 5 s: 0, 1009 without a socket, 1007 on
  // failure (status 4 reported, the socket shut down).
  int SendData(const char* data, int length);
  bool OnLoopThread() const;
  // A new connection: nothing of the last one's requests, replies, bytes or
  // parameter sets is kept. Subclasses drop their stream state too.
  virtual void ResetConnection();
  void FullReset();
  void BuildRequestUrl();
  // The URL of a request on the open session (TEARDOWN, the keep-alive, the
  // playback requests): the aggregate URL its PLAY went to, m_url + "/"; a
  // camera that looks the session up by it finds no media at m_url.
  std::string SessionUrl() const { return m_url + "/"; }
  int SendDescribeRequest();
  int SendDescribeDigestRequest();
  int MakeSetupRequest(bool video);
  int SendPlayRequest();
  int SendTearDownRequest();
  // States 7 to 11: each whole reply in the block goes to the set-up step
  // when it carries the CSeq of the set-up request in flight, else to the
  // reply queue, so that a command sent meanwhile still gets its answer.
  void DispatchSetupBlock(char* block, int length);
  void HandleSetupStep(int state, char* block, int length);
  int HandleSetupReply(bool video, const char* reply);
  int HandleSetupInfo(const std::string& reply, bool video);
  int HandlePlayReply(const char* reply);
  int WaitForLoginEvent(int expected);
  // The reply to a login-time query in state; 0, or the step's failure.
  int HandleLoginReply(int state, const std::string& reply);
  int SendLoginQuery(const char* command, int state);
  int AfterAuthMode();
  void SignalLoginEvent();
  void PushRTSPReplyToQueue(const char* reply);
  void HeartBeat();
  void StopLoop();
  void DetachFromSockev();
  void CloseRtspSocket();
  void ProcessInterleaved(uint8_t* packet, int length, int channel);
  void Resync();

  static void OnSockevRead(int fd, short flags, void* arg);
  static void OnSockevTimer(int fd, short flags, void* arg);

  // Loop.
  event_base* m_base = nullptr;  // changed under m_connLock and the sockev lock, loop stopped
  event* m_readEvent = nullptr;
  event* m_timerEvent = nullptr;
  event* m_videoEvent = nullptr;  // UDP media sockets
  event* m_audioEvent = nullptr;
  std::unique_ptr<RtspLoopThread> m_loop;
  std::atomic<std::thread::id> m_loopThreadId{};
  std::unique_ptr<COsEvent> m_loginEvent;  // auto-reset
  std::atomic<bool> m_waiting{false};
  platform::WakeupEvent m_wake;  // set by Close: ends a pending connect

  // Callbacks.
  std::recursive_mutex m_callbackLock;  // guards the status callback
  KX_HANDLE m_statusOwner = 0;
  KX_STATUS_CALLBACK m_statusCallback = nullptr;
  void* m_statusContext = nullptr;
  std::mutex m_streamCbLock;  // guards m_streamCb
  StreamCallbacks m_streamCb;
  RtspReplyCallback m_replyCallback = nullptr;  // guarded by m_requestLock
  void* m_replyContext = nullptr;

  // Texts and fixed values of the connection.
  std::mutex m_textLock;  // guards the texts read by other threads
  std::string m_streamName, m_channelList, m_version, m_realm, m_nonce, m_alarmText;
  std::string m_path, m_address, m_altHost, m_multicastSource, m_sessionId, m_url, m_user,
      m_password;
  std::string m_peerAddress;  // dotted address the RTSP socket is connected to

  std::atomic<int> m_cseq{1};
  std::atomic<int> m_state{kStateIdle};
  int m_transport = 0;
  int m_port = 554;
  int m_clientPort = 0;
  int m_clientPort2 = 0;
  int m_videoServerPort = 0;
  int m_audioServerPort = 0;
  int m_hasAudio = 1;
  int m_codecId = 4;
  int m_h265 = 0;
  std::atomic<int> m_authMode{1};
  std::atomic<bool> m_connecting{false};
  int m_lastError = 0;
  int m_heartbeatCountdown = kHeartbeatTicks;
  std::atomic<int> m_loginWaitMs{kConnectTimeoutSec * 1000};
  std::atomic<int> m_heartbeatCSeq{-1};
  std::atomic<int> m_setupCSeq{-1};  // CSeq of the last DESCRIBE, SETUP or PLAY; -1 none
  int m_newPelco = 0;
  int m_ptzFlag = 0;
  int m_capability[3] = {};

  std::atomic<SOCKET> m_socket{INVALID_SOCKET};
  SOCKET m_videoSocket = INVALID_SOCKET;
  SOCKET m_audioSocket = INVALID_SOCKET;
  std::atomic<bool> m_failReported{false};

  std::unique_ptr<uint8_t[]> m_recv;
  std::unique_ptr<uint8_t[]> m_accum;
  uint32_t m_accumFill = 0;
  bool m_resync = true;
  uint64_t m_skipBytes = 0;  // still to drop of a reply too long to keep
  char m_replyBuf[kReplySize + 1] = {};
  struct ParamSet {
    uint8_t data[4 + kParamSetMax];
    int length;
  };
  ParamSet m_vps = {}, m_sps = {}, m_pps = {};
  std::recursive_mutex m_requestLock;  // CSeq, sends of CMD/VOD/keep-alive, the reply queue
  std::deque<std::string> m_replies;   // guarded by m_requestLock
  std::mutex m_sendLock;               // one request on the wire at a time
  KX_STREAM_INFO m_streamInfo = {};    // filled by GetStreamInfo before callbacks are set
  SdpVideoInfo m_video = {};
  SdpAudioInfo m_audio = {};

  std::mutex m_connLock;  // the whole of Connect and DisConnect
};

}  // namespace kxnet
