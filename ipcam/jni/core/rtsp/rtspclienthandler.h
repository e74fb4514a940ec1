#pragma once
// CRtspClientHandler: the RTSP client of one camera connection. It writes
// every request of the session as text, keeps the requests waiting for their
// reply, matches replies by CSeq, drives OPTIONS -> DESCRIBE -> SETUP(s) ->
// PLAY, answers Basic and Digest challenges, sends keep-alive, pause, seek,
// teardown and talk audio, and carries the camera's parameter texts, device
// text commands and ajax requests in the same session. It owns the CBoard that
// parses replies and the CRtspDemux that cuts the received bytes.
//
// One handler per TCP connection; all of its work runs on the owning device's
// worker thread, so it takes no lock of its own (the board locks itself).
#include <map>
#include <string>

#include "StrivoExport.h"
#include "board.h"
#include "irtspclienthandler.h"
#include "listex.h"
#include "rtspclientcmd.h"
#include "rtspdemux.h"
#include "rtspfeatureinterfaces.h"
#include "stringex.h"

// Session flags; each transition has a debug assertion on its precondition.
struct tagRtspSessionState {
  bool started = false;       // OPTIONS of StartSession sent
  bool describeSent = false;
  bool setupSent = false;
  bool playing = false;
  bool paused = false;
  bool tornDown = false;
  bool optionsOk = false;     // OPTIONS answered and accepted
  bool described = false;     // DESCRIBE answered 200 OK

  void Start();
  void DescribeSent();
  void SetupSent();
  void PlaySent();
  void PauseSent();
  void TeardownSent();
};

class STRIVO_API CRtspClientHandler : public IRtspClientHandler,
                                      public IRtspDemuxCB,
                                      public IBoardCallBack,
                                      public IDeviceCommand,
                                      public IAjax {
 public:
  static constexpr int kDefaultPort = 81;
  static constexpr int kTooManyRequests = 1000;
  static constexpr int kTalkFrameSize = 8192;
  static constexpr int kBasicRetries = 3;
  static constexpr int kMaxVideoSession = 63;
  static constexpr int kMaxAudioSession = 15;
  static constexpr int kMinPtzSpeed = 1;
  static constexpr int kMaxPtzSpeed = 5;
  // The account the DESCRIBE URL carries for these cameras (a setting; the
  // cameras expect this user with an empty password there).
  static constexpr const char* kDefaultDescribeUser = "admin";
  static constexpr const char* kDefaultDescribePassword = "";

  CRtspClientHandler();
  ~CRtspClientHandler() override;

  // ---- IRtspClientHandler
  CStringEx GetCurrentStreamUrl() override;
  int SendGetParameter(const char* body) override;
  int SendSetParameter(const char* body) override;
  int SendQxpCmd(const char* cmd) override;
  int SetUserAgent(CStringEx agent) override;
  void SetServer(CStringEx host, int port) override;
  int StartSession(CStringEx user, CStringEx password) override;
  int SendKeepAlive() override;
  int InputData(const void* data, int len) override;
  // Whole RTSP messages and interleaved packets received so far.
  uint64_t UnitsReceived() const { return m_demux.UnitsTaken(); }
  void* GetInterface(const char* name) override;
  int QueryVodPosition() override;
  int SetVodParam(CStringEx name, int value) override;
  int Play() override;
  int Pause() override;
  int Teardown() override;
  // The last TEARDOWN sent waits for its answer.
  bool IsTeardownPending() const;
  // The camera opened a session (a SETUP was answered with its id) that no
  // TEARDOWN ended yet.
  bool HasSession() const { return !m_videoSession.IsEmpty(); }
  int SetStreamPath(CStringEx path) override;
  // Whether the first OPTIONS names the login in its URL, as the maker's own
  // cameras want; other cameras (the default) get it only through their
  // challenge.
  void SetLoginInUrl(bool on) { m_loginInUrl = on; }
  int Seek(double npt) override;
  unsigned GetDuration() override;
  CSize GetVideoSize() override;
  int GetFps() override;
  int StartTalk() override;
  int StopTalk() override;
  int SendTalkAudio(const void* data, int len) override;
  int GetTalkStatus() override;
  bool IsIoAlarming() override { return m_board.IsAlarming(); }

  // ---- IRtspDemuxCB
  int OnDemuxError(const char* desc) override;
  int OnRtspText(const char* text) override;
  int OnVideoFrame(int codec, unsigned char* data, int length, unsigned long timestamp,
                   tagRTPExtension* ext) override;
  int OnAudioFrame(int payloadType, unsigned char* data, int length, unsigned long timestamp) override;
  int OnDownloadData(unsigned char* data, int length, bool marker, bool padding) override;
  int OnAlarmText(CStringEx text) override;

  // ---- IBoardCallBack
  int OnBoardMsg(int code) override;

  // ---- IDeviceCommand
  int SendGetRequest(IDeviceCommandAckListener* listener, CStringEx text) override;
  int SendSetRequest(IDeviceCommandAckListener* listener, CStringEx text) override;

  // ---- IAjax
  int AddAjaxListener(IAjaxListener* listener) override;
  int RemoveAjaxListener(IAjaxListener* listener) override;
  int AddRtspAjax(const char* url) override;

  // ---- session
  // Queues request (a copy) as waiting for its reply and sends it.
  int AddRtspRequest(CStringEx request);
  int SendDescribe();
  // The DESCRIBE URL's account; defaults kDefaultDescribeUser / kDefaultDescribePassword.
  void SetDescribeAccount(CStringEx user, CStringEx password);
  // A camera with device text commands ("CMD" or "korvix" in its OPTIONS reply).
  bool IsCmdDevice() const { return m_cmdSupported || m_korvix; }

  // ---- device text commands and listeners
  int AddQivCmdListener(IQivCmdListener* listener);
  int RemoveQivCmdListener(IQivCmdListener* listener);

  // ---- feature members (ready = the camera reported the user's rights)
  int MovePtz(CStringEx dir);
  int SendPtzCmd(int code);
  int SetPtzSpeed(int speed);
  int GetPtzSpeed(tagPtzSpeed& speed);
  int SetIRLed(int autoMode, int open);
  bool GetIRLedAutoMode();
  bool IsIRLedOpen();
  int SetLightMode(int mode);
  int GetLightMode();
  int SetVideoMirror(int hmirror, int vmirror);
  int GetHMirror();
  int GetVMirror();
  int SetVideoColor(int brightness, int contrast, int hue, int saturation);
  int GetVideoColor(int* brightness, int* contrast, int* hue, int* saturation);
  int SetBps(CStringEx name);
  int GetBps(tagBpsInfo& info);
  CStringEx GetLiveStreamInfo();
  int GetAuthValue(const char* name);
  int IsAuthReady();

  // ---- read-outs (device and tests)
  CBoard& GetBoard() { return m_board; }
  // During a video frame's callback: the frame ends its picture (RTP marker).
  bool VideoFrameEndsPicture() const { return m_demux.FrameEndsPicture(); }
  // During a video frame's callback: when its first byte left the socket (µs).
  uint64_t VideoFrameArrivalUs() const { return m_demux.FrameArrivalUs(); }
  const tagRtspSessionState& GetSessionState() const { return m_state; }
  CStringEx GetStreamPath() const { return m_streamPath; }
  CStringEx GetContentBase() const { return m_contentBase; }
  CStringEx GetVideoSession() const { return m_videoSession; }
  int GetPendingRequestCount() const { return m_requests.GetCount(); }
  int GetPendingCommandCount() const { return static_cast<int>(m_commandAcks.size()); }
  bool SupportsPause() const { return m_supportsPause; }
  bool HasSdkVersion() const { return m_sdkVersion; }
  bool IsKorvix() const { return m_korvix; }
  bool IsAutoPlay() const { return m_autoPlay; }

 private:
  int HandleRtspAck(const char* request, const char* reply);
  int OnOptionsAck(const char* reply, int status);
  int OnDescribeAck(const char* reply, int status);
  int OnSetupAck(const char* request, const char* reply);
  int SendVideoSetup();
  int SendAudioSetup();
  // One SETUP request for the track at control: interleaved channels channel
  // and channel + 1, a Session line when session is given.
  int SendSetup(const CStringEx& base, const CStringEx& control, int channel, const CStringEx* session);
  int ReportError(eRtspClientError code);
  // 453 Not Enough Bandwidth, 503 Service Unavailable.
  static bool IsNoMoreStreams(int status);
  // A SETUP or PLAY refused for want of streams: the session state goes back
  // to before the DESCRIBE and the device is told.
  int OnStreamRefused(int status);
  static constexpr int kSessionNotFound = 454;
  // A PLAY answered 454: the session goes and a wanted stream starts again.
  int OnSessionLost();
  // Text for a trace line, secrets masked; "(null)" for null.
  static std::string Masked(const char* text);
  int SendParameter(const char* method, const char* body);
  int SendCommandRequest(bool get, IDeviceCommandAckListener* listener, const CStringEx& text);
  void RouteToListeners(const char* request, const char* reply);
  void OnAjaxCommandAck(const char* request, const char* reply);
  void NotifyQivCmdListeners(const char* request, const char* reply);
  // "rtsp://user:password@host:port/path"
  CStringEx CredentialsUrl() const;
  // For a camera without device commands, the Authorization line of a
  // request on url once the camera has challenged; else "".
  CStringEx ChallengedAuthLine(const char* method, const CStringEx& url);
  // Content-Base (ending in "/") when known, else "rtsp://host:port/path/".
  CStringEx BaseUrl();
  // The session's aggregate control URL, where its PLAY goes: the
  // description's session-level a=control (absolute, or relative to the
  // base), else the base.
  CStringEx AggregateUrl();
  // The URL of a request on the open session (PAUSE, TEARDOWN, a seek's
  // PLAY, the keep-alive, the playback parameters): AggregateUrl, as its
  // PLAY, since a camera looks the session's media up by it; the stream's
  // URL (with its query) may name no media there. The command cameras keep
  // their own form, CredentialsUrl.
  CStringEx SessionUrl();
  // The Authorization line the SETUP and PLAY of a camera without device
  // commands carry.
  CStringEx SessionAuthLine(const char* method, const CStringEx& uri);
  bool HasAudio();
  bool HasRight(const char* right);

  CStringEx m_host;
  int m_port = kDefaultPort;
  CStringEx m_userAgent;
  CStringEx m_user;
  CStringEx m_password;
  CStringEx m_streamPath;
  CStringEx m_contentBase;     // Content-Base (else Content-Location) of the DESCRIBE reply
  CStringEx m_sessionControl;  // its description's session-level a=control; "" none or "*"
  CRtspDemux m_demux;
  int m_cseq = 0;
  CListEx m_requests;  // owned CStringEx*, oldest first
  CBoard m_board;
  bool m_supportsPause = false;
  bool m_sdkVersion = false;
  bool m_cmdSupported = false;
  bool m_korvix = false;
  bool m_autoPlay = false;
  bool m_stopped = false;
  std::map<unsigned, IDeviceCommandAckListener*> m_commandAcks;  // not owned
  tagRtspSessionState m_state;
  CListEx m_ajaxListeners;  // IAjaxListener*, not owned, newest first
  CListEx m_qxpListeners;   // IQivCmdListener*, not owned, newest first
  CStringEx m_realm;
  CStringEx m_nonce;
  bool m_authPending = false;
  bool m_digestTried = false;
  int m_authRetries = kBasicRetries;
  bool m_basicAnswered = false;  // the last challenge was Basic and was answered
  bool m_loginInUrl = false;
  CStringEx m_videoSession;
  CStringEx m_audioSession;
  int m_teardownCSeq = 0;  // of the last TEARDOWN sent; 0: none
  bool m_sessionLostAgain = false;  // set up anew after a 454, no PLAY answered since
  CStringEx m_describeUser;
  CStringEx m_describePassword;
  // The feature interfaces handed out by name; last, so that they go first.
  CRtspFeatureInterfaces m_interfaces{this};
};
