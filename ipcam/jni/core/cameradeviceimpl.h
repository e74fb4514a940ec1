#pragma once
// CameraDeviceImpl: the camera device for LAN cameras. Each object owns one
// worker thread (BaseThread); the connection, the RTSP session and the media
// live on it. A public operation called on another thread travels there as a
// message (objectmessagedata_device.h) and the caller waits until its _Impl
// twin has run; on the device thread itself it runs at once. mCalls
// (cameradevicecalls.h) sends the messages and dispatches them; mStream
// (camerastreamsession.h) keeps the play state and the decode gates.
//
// Connection (mConnection, cameraconnection.h): StartConnect starts the
// thread, which makes a connector; once it is connected, the connector's
// channel carries the RTSP client, whose socket the thread sleeps on. A 1 s
// timer keeps the session alive and drops it after 30 s of silence; every
// third tick it reconnects 2 s after a disconnection and whenever video stalls
// for more than 3 s (logged to abnormal.txt). StopConnect stops the thread and
// then tears the connection down on the caller's thread. The device keeps the
// connector, channel and client hooks and forwards them.
//
// Connectors and channels are never deleted here: their factories hand them
// to the shared helper thread. Callbacks from a connector, channel or client
// that is no longer the current one are ignored.
//
// The class is abstract: the window switch and UseCloudRecords belong to the
// platform binding.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "StrivoExport.h"
#include "audiorender.h"
#include "autolock.h"
#include "cameraconnection.h"
#include "cameradevicecalls.h"
#include "cameraliveaudio.h"
#include "cameralivevideo.h"
#include "camerarecorder.h"
#include "camerastreamsession.h"
#include "cameratalk.h"
#include "cameravodsession.h"
#include "basethread.h"
#include "cameradevice.h"
#include "devicefunctionhost.h"
#include "devicefunctionset.h"
#include "iaudiodecoder.h"
#include "iaudioout.h"
#include "videodecoder.h"
#include "videorenderbase.h"
#include "ichannel.h"
#include "iconnector.h"
#include "irtspclienthandler.h"
#include "linebuffer.h"
#include "mp4collector.h"
#include "objectbase.h"
#include "accessunit.h"
#include "queuedpicture.h"
#include "rtspclientcmd.h"
#include "rtspclienthandler.h"
#include "vodprogressinfo.h"

class CDeviceFunction;
class IParamSet;
struct tagVideoDecodeOutputInfo;

// Hands an event text to the host (device functions use it as well).
class STRIVO_API IFireEvent {
 public:
  virtual ~IFireEvent() = default;
  virtual void FireEvent(CStringEx text) = 0;
};

class STRIVO_API CameraDeviceImpl : public CameraDevice,
                                    public BaseThread,
                                    public IConnectorCB,
                                    public IChannelCB,
                                    public IRtspClientHandlerCB,
                                    public IFireEvent,
                                    public IAjaxListener,
                                    public IQivCmdListener,
                                    public IDeviceFunctionHost,
                                    public CObjBase {
  // Carries the public operations to the device thread and runs their _Impl
  // twins there.
  friend class CameraDeviceCalls;

 public:
  // Device thread timers (the connection's). Record-time and decode-failure
  // checks run from the 1 s tick at their periods (ms).
  enum : unsigned {
    kTimerProcess = CameraConnection::kTimerProcess,
    kTimerSecond = CameraConnection::kTimerSecond,
    kTimerRtspError = CameraConnection::kTimerRtspError,
    kTimerNotRtsp = CameraConnection::kTimerNotRtsp,
  };
  static constexpr int kRecordTimePeriodMs = 10000;
  static constexpr int kDecodeFailPeriodMs = 1000;
  static constexpr int kMaxDecodeFailures = CameraStreamSession::kMaxDecodeFailures;

  // Takes one use of the shared threads; the device thread is not started.
  CameraDeviceImpl();
  // Stops the connection (without waiting for the network: connectors and
  // channels go to the helper thread), then drops the use. A derived class
  // calls StopConnect in its own destructor, since the device thread calls
  // its overrides.
  ~CameraDeviceImpl() override;

  // ---- CameraDevice
  int RedrawVideo() override;
  // Caller's thread. 0 when the thread was started, -1 when it already runs.
  // Fires the Connecting status on the caller's thread.
  int StartConnect(CStringEx addr, int port, CStringEx user, CStringEx password) override;
  int StartConnectFor(CStringEx addr, int port, CStringEx user, CStringEx password, RtspLogin login) override;
  // Caller's thread, never the device thread. Ends the camera's stream
  // session with TEARDOWN (waiting for its answer at most kTeardownWaitMs
  // from BeginStopConnect), stops the thread, tears the connection down and
  // fires Disconnected on the caller's thread. Always 0.
  int StopConnect() override;
  // Caller's thread: sends the TEARDOWN from the device thread and returns;
  // StopConnect's wait counts from here. A second call before StopConnect
  // does nothing.
  void BeginStopConnect() override;
  // How long a stop waits for the camera to answer its TEARDOWN: a silent
  // camera holds the stop no longer.
  static constexpr int kTeardownWaitMs = 500;
  int SetVideoWindow(long windowHandle) override;
  int SetStreamUrl(CStringEx url) override;
  CStringEx GetCurStreamUrl() override;
  int Play() override;
  int Pause() override;
  int Teardown() override;
  int StartRecord(CStringEx path) override;
  int StopRecord() override;
  int SwitchRecord(CStringEx path) override;
  int StartRecordNamed(const RecordNamer& namer, int64_t guessMs, bool switching) override;
  int64_t PreRecordStartTime() override;
  bool IsRecording() override;
  void EnablePlayAudio() override;
  void DisablePlayAudio() override;
  bool IsMute() override;
  bool IsDecodeRenderEnabled() override;
  int EnableDecodeRender() override;
  int DisableDecodeRender() override;
  int StartTalk() override;
  int StopTalk() override;
  bool IsStartTalk() override;
  eSpeakStatus GetTalkStatus() override;
  int SendTalkAudio(unsigned char* data, int length) override;
  // The four setters: not on the device thread. Before the first StartConnect
  // they store at once (0); after StopConnect they fail (-1, nothing stored).
  int SetCameraDeviceCB(CameraDeviceCB* cb) override;
  CameraDeviceCB* GetCameraDeviceCB() override;
  int SetCameraDeviceAudioCB(CameraDeviceAudioCB* cb) override;
  int SetCameraDeviceVideoCB(CameraDeviceVideoCB* cb) override;
  int SetCameraDeviceFileCB(CameraDeviceFileCB* cb) override;
  CameraDeviceStatus GetDeviceStatus() const override;
  // The stream status while Connected, else Unknown.
  CameraStreamStatus GetStreamStatus() const override;
  CameraDeviceDisconnectReason GetDisconnectReason() const override;
  int SubmitAjax(CStringEx request) override;
  int SubmitQivCmd(CStringEx command) override;
  int SubmitVumoCmdAsync(unsigned int cmd, void* data, unsigned int length, HWND window) override;
  bool HasFeature(CStringEx name) override;
  bool HasAuth(CStringEx name) override;
  int Test(CStringEx text) override;
  int Snap(CStringEx path) override;
  bool IsSnaping() override;
  int SetParam(CStringEx name, int value) override;
  int SetParam(CStringEx name, CStringEx value) override;
  CStringEx GetVodProgressInfo() override;
  int Seek(double position) override;
  int SeekNvr(CStringEx url) override;
  int RequestDownloadFile(CStringEx remotePath, CStringEx localPath) override;
  int GetDownloadFileInfo(tagDownloadFileInfo& info) override;
  int CancelDownloadFile() override;
  bool IsPause() override;
  int GetPlayPos() override;
  int VodDownload(CStringEx localPath) override;
  void SetImageBufferCount(int count) override;
  void CloseVideo() override;
  int GetVumoVideoHandle() override;

  // ---- added operations
  int GetFps() override;
  virtual VideoDecoder* CreateVideoDecoder(unsigned long codec, CSize size);
  virtual CVideoRenderBase* CreateVideoRender(CSize size);
  virtual CAudioRender* CreateAudioRender();
  virtual int SetConfig(CStringEx name, CStringEx value);
  virtual bool IsRunning();
  virtual CDeviceFunction* FindDeviceFunction(CStringEx name);

  // ---- device commands, features and alarms
  // IDeviceFunctionHost: look-up and call as one message on the device thread.
  int CallDeviceFunction(CStringEx lookupName, const Call& call) override;

  // ---- IFireEvent: to the host's callback on the calling thread. Status
  // changes are held back while the device has no video window.
  void FireEvent(CStringEx text) override;

  // ---- process-wide use count of the shared threads (main object, resolver,
  // helper thread): started with the first use, stopped after the last.
  static void SdkThreadAddRef();
  static void SdkThreadRelease();
  static int SdkThreadUseCount();  // tests

 protected:
  // ---- BaseThread / CObjBase
  int InitInstance() override;
  int ExitInstance() override;
  void OnMessage(Message* msg) override;
  void OnObjectMessage(Message* msg) override;
  int OnTimer(unsigned int id) override;

  // Sends a payload to the device thread and waits; -1 (payload deleted, the
  // failure traced) when the thread is not running.
  int SendMessage(unsigned id, ObjectMessageData* data);
  // Hands a payload whose result has been read to the device thread to delete.
  template <class T>
  void Dispose(T* data) {
    PostDisposeData(data);
  }

  // ---- connector and channel callbacks
  void OnConnectorAck(IConnector* connector, int error) override;
  void OnRecv(IChannel* channel, void* data, int length) override;
  void OnError(IChannel* channel, int error) override;

  // ---- RTSP client callbacks (device thread)
  int OnRtspVideoFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data, int len,
                       unsigned long timestamp, tagRTPExtension* ext) override;
  int OnRtspAudioFrame(IRtspClientHandler* client, unsigned long payloadType, unsigned char* data, int len,
                       unsigned long timestamp) override;
  int OnDemuxDownloadFile(IRtspClientHandler* client, unsigned char* data, int len, bool marker,
                          bool padding) override;
  int OnAlarmMessage(IRtspClientHandler* client, CStringEx text) override;
  int OnRtspError(IRtspClientHandler* client, int error) override;
  int Output(IRtspClientHandler* client, unsigned char* const data, int len) override;
  void OnRtspMsg(IRtspClientHandler* client, eRtspMsg msg) override;

  void OnAjaxAck(CTextProtocol* request, CTextProtocol* reply) override;
  void OnQivCmdAck(const char* request, const char* reply) override;

  // ---- hooks filled in by the media, command and playback code and by the
  // binding; the defaults answer the failure result.
  virtual int SetVideoWindow_Impl(long windowHandle) = 0;
  virtual int RedrawVideo_Impl();
  virtual int Snap_Impl(CStringEx path);
  virtual int StartRecord_Impl(CStringEx path);
  // As StartRecord_Impl, going on from the running recording.
  int SwitchRecord_Impl(CStringEx path);
  // With a namer the recorder names the file; path (or the namer with
  // guessMs) names a refusal before it.
  int BeginRecord(CStringEx path, bool switching, const RecordNamer& namer = {}, int64_t guessMs = 0);
  virtual int StopRecord_Impl();
  virtual int SetMute_Impl(bool mute);
  virtual int EnableDecodeRender_Impl(bool enable);
  virtual int GetTalkStatus_Impl();
  virtual int SendTalkAudio_Impl(unsigned char* data, int length);
  virtual bool HasFeature_Impl(CStringEx name);
  virtual bool HasAuth_Impl(CStringEx name);
  virtual int SubmitAjax_Impl(CStringEx request);
  virtual int SubmitQivCmd_Impl(CStringEx command);
  virtual int RequestDownloadFile_Impl(CStringEx remotePath, CStringEx localPath, FILE* file);
  virtual int RequestCancelDownloadFile_Impl();
  virtual int GetPlayPos_Impl();
  virtual int VodDownload_Impl(CStringEx path);
  virtual int SeekNvr_Impl();
  virtual CDeviceFunction* FindDeviceFunction_Impl(CStringEx name);
  virtual void CreateDeviceFunctions();
  virtual void DestroyDeviceFunctions();
  // The stream URL begins with "media=" and a value above 0.
  virtual bool IsNvrPlaybackStream();
  virtual void OnStreamSessionEnd();
  // Playing wants an audio renderer, Closed drops it.
  virtual void OnAudioRenderWanted(bool wanted);
  // The file of the current or last recording ("" before the first).
  virtual CStringEx GetRecordPath();
  // Whether the live path skips to the next key picture once the device
  // thread stays behind its stream (the default); off for a host that must
  // have every picture decoded, however late.
  void SetSkipWhenBehind(bool skip) { mStream->skipWhenBehind = skip; }

  // Connection objects; the defaults use the connector and channel factories
  // (deletion on the helper thread).
  virtual IConnector* NewConnector(const IParamSet* params);
  virtual void DeleteConnector(IConnector*& connector);
  virtual IChannel* NewChannel(IConnector* connector);
  virtual void DeleteChannel(IChannel*& channel);

  // ---- device thread bodies
  int SetCameraDeviceCB_Impl(CameraDeviceCB* cb);
  int SetCameraDeviceAudioCB_Impl(CameraDeviceAudioCB* cb);
  int SetCameraDeviceVideoCB_Impl(CameraDeviceVideoCB* cb);
  int SetCameraDeviceFileCB_Impl(CameraDeviceFileCB* cb);
  int SetParam_Impl(CStringEx name, int value);
  int Play_Impl();
  int Pause_Impl();
  int Teardown_Impl();
  int SetStreamUrl_Impl(CStringEx url);

  void SwitchDeviceStatus(CameraDeviceStatus status) { mConnection->SwitchStatus(status); }
  void SwitchStreamStatus(CameraStreamStatus status);
  void SetDisconnectReason(CameraDeviceDisconnectReason reason) { mConnection->SetDisconnectReason(reason); }
  void CheckAbnormalDisconn() { mConnection->CheckAbnormalDisconn(); }
  void EmptyDownloadInfo();
  void OnSecondTick();
  void CheckDecodeFailures();
  // After a read pass: a thread that stays behind its stream skips pictures
  // up to the next key picture (read by DecodeRender).
  void CheckDecodeBacklog(bool inputWaiting);
  // Device thread: the stop's TEARDOWN (kMsgEndSession), and whether the
  // camera answered it (or the channel went) so that the stop waits no more.
  void EndSession_Impl();
  void CheckSessionEnded();
  CStringEx RecordTimeEventText();
  // The current channel's RTSP client, or null.
  CRtspClientHandler* GetClient() { return mConnection->Client(); }
  // Whether a callback's client is the current one.
  bool IsCurrentClient(IRtspClientHandler* client) { return mConnection->IsCurrentClient(client); }

  using ConnectInfo = CameraConnection::Info;
  ConnectInfo mConnectInfo;
  std::atomic<bool> mRunning{false};
  std::atomic<int> mFps{-1};
  // When the device's checks riding on the 1 s tick are due next
  // (platform::NowMs); device thread only.
  uint64_t mNextRecordTimeMs = 0;
  uint64_t mNextDecodeFailCheckMs = 0;
  std::atomic<bool> mPendingVideoWindow{false};
  std::atomic<long> mPendingVideoWindowHandle{0};
  std::atomic<bool> mHasVideoWindow{false};
  uint32_t mLastVideoFrameTick = 0;
  std::atomic<CameraDeviceCB*> mCameraDeviceCB{nullptr};
  std::atomic<CameraDeviceAudioCB*> mAudioCB{nullptr};
  std::atomic<CameraDeviceVideoCB*> mVideoCB{nullptr};
  std::atomic<CameraDeviceFileCB*> mFileCB{nullptr};
  CStringEx StreamUrl() { return mStream->Url(); }
  void SetStreamUrlValue(const CStringEx& url) { mStream->SetUrl(url); }
  IAjax* mAjax = nullptr;
  // Play state, stream URL, picture size and the decode gates. Lock order: a
  // channel's pass lock, then the RTSP client's board, then the session's URL
  // lock (the board tells the client, and so this device, what changed while
  // it holds its own lock).
  const std::unique_ptr<CameraStreamSession> mStream = std::make_unique<CameraStreamSession>();

 private:
  // The connection reaches the device's hooks through this
  // (cameradeviceimpl_connect.cpp).
  struct ConnectionHost final : CameraConnection::Host {
    explicit ConnectionHost(CameraDeviceImpl* device) : self(device) {}
    IConnector* NewConnector(const IParamSet* params) override { return self->NewConnector(params); }
    void DeleteConnector(IConnector*& connector) override { self->DeleteConnector(connector); }
    IChannel* NewChannel(IConnector* connector) override { return self->NewChannel(connector); }
    void DeleteChannel(IChannel*& channel) override { self->DeleteChannel(channel); }
    CStringEx StreamPath() override { return self->StreamUrl(); }
    void OnSessionStart() override;
    void OnChannelClosing() override;
    void OnConnectionClosed() override;
    void OnDeviceStatus(CameraDeviceStatus status) override;
    void FireEvent(CStringEx text) override { self->FireEvent(text); }
    bool IsPlaying() override { return self->mStream->playing; }
    uint32_t& LastVideoFrameTick() override { return self->mLastVideoFrameTick; }
    bool IsNvrPlayback() override { return self->IsNvrPlaybackStream(); }
    void OnReadPass(bool inputWaiting) override {
      self->CheckDecodeBacklog(inputWaiting);
      self->CheckSessionEnded();
    }
    CameraDeviceImpl* self;
  };
  ConnectionHost mConnectionHost{this};

  // The stop's end of the session: BeginStopConnect arms it, the device
  // thread marks it done, StopConnect waits for it until the deadline.
  void MarkSessionEnded();
  void WaitSessionEnded();
  std::mutex mEndLock;
  std::condition_variable mEndCv;
  bool mEnding = false;          // guarded by mEndLock
  bool mEndDone = false;         // guarded by mEndLock
  uint64_t mEndDeadlineMs = 0;   // guarded by mEndLock; platform::NowMs
  bool mEndingOnThread = false;  // device thread: the TEARDOWN went out

 protected:
  // Connector, channel, client, keep-alive, reconnect and the device status.
  const std::unique_ptr<CameraConnection> mConnection = std::make_unique<CameraConnection>(
      mConnectionHost, *this, mConnectInfo, this, this, this);
  // The public operations as messages to the device thread.
  const std::unique_ptr<CameraDeviceCalls> mCalls = std::make_unique<CameraDeviceCalls>(*this);

  std::atomic<bool> mMute{true};
  std::atomic<bool> mEnableDecodeRender{true};

  // ---- device commands, features and alarms (device thread)
  // Runs a CallDeviceFunction payload with the function found for its name.
  void RunDeviceFunctionCall(ObjectMessageData_CallDeviceFunction* data);
  // The channel (and its client) is going: the functions keep their cached
  // values but can no longer send, and no command reply may reach us.
  void DetachDeviceCommands();
  // Refreshes the function that caches what the client just reported.
  void UpdateDeviceFunctions(eRtspMsg msg);
  // The six functions of the current connection, from Connected until the
  // connection is torn down; device thread only.
  CDeviceFunctionSet mDeviceFunctions;

  // ---- talk-back (cameradeviceimpl_talk.cpp): forwarded to mTalk
 public:
  static constexpr int kTalkBlockBytes = CameraTalk::kBlockBytes;
  // "eTalkStatus_None" ...; "" for any other value.
  static const char* GetTalkStatusDesc(eSpeakStatus status) { return GetTalkStatusText(status); }

 protected:
  const std::unique_ptr<CameraTalk> mTalk = std::make_unique<CameraTalk>();

  // ---- NVR playback and downloads (cameradeviceimpl_playback.cpp):
  // forwarded to mVod
 public:
  using CameraDevice::GetVodProgressInfo;
  virtual int GetVodProgressInfo(tagVodProgressInfo& info);

 protected:
  // Progress from the extension record of a video frame (device thread).
  void UpdateVodProgress(IRtspClientHandler* client, const tagRTPExtension* ext);
  // The device accepted a download: the record restarts; the event text.
  CStringEx OnDownloadAccepted();
  const std::unique_ptr<CameraVodSession> mVod = std::make_unique<CameraVodSession>();

  // ---- recording (mCameraRecorder): the writer, its pre-record buffer and the
  // collector that finishes the writers
 public:
  static constexpr int kPreRecordFrames = CameraRecorder::kPreRecordFrames;

 private:
  struct RecorderHost final : CameraRecorder::Host {
    explicit RecorderHost(CameraDeviceImpl* device) : self(device) {}
    const std::vector<unsigned char>& Sps() override { return self->mLiveVideo->Sps(); }
    const std::vector<unsigned char>& Pps() override { return self->mLiveVideo->Pps(); }
    void FireEvent(CStringEx text) override { self->FireEvent(text); }
    CameraDeviceImpl* self;
  };
  RecorderHost mRecorderHost{this};

 protected:
  MP4Collector mCollector;
  const std::unique_ptr<CameraRecorder> mCameraRecorder =
      std::make_unique<CameraRecorder>(mRecorderHost, mCollector);

  // ---- live video and audio path (cameradeviceimpl_live.cpp): the pictures
  // in mLiveVideo, the sound in mLiveAudio
 public:
  static constexpr int kMaxImageBuffers = CameraLiveVideo::kMaxImageBuffers;
  static constexpr unsigned kDefaultDrawPeriodMs = CameraLiveVideo::kDefaultDrawPeriodMs;
  static constexpr uint64_t kSlowDecodeMs = 50;
  // Units a frame-threaded decoder may take before its first picture.
  static constexpr int kDecoderPipelineFrames = CameraLiveVideo::kDecoderPipelineFrames;
  // Frames without a slice held for the next picture, at most.
  static constexpr int kMaxHeldBytes = CameraLiveVideo::kMaxHeldBytes;

 protected:
  using ImageBuffer = QueuedPicture;
  virtual int OnRtspVideoFrameHelper(IRtspClientHandler* client, unsigned long codec, unsigned char* data, int len,
                                     unsigned long timestamp, tagRTPExtension* ext);
  virtual int DecodeRender(unsigned char* data, int len, unsigned long payloadType, long width, long height);
  CSize GetVideoSize();
  void InjectParamSets(IRtspClientHandler* client, unsigned long codec, unsigned long timestamp);
  // Gathers the frames of one picture and decodes it once its last frame came.
  void DecodePictureFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data, int len,
                          unsigned long timestamp, CSize size);
  // arrivalUs: when the picture's first byte left the socket (0: unknown).
  void TimedDecodeRender(unsigned char* data, int len, unsigned long codec, CSize size, uint64_t arrivalUs = 0);
  // The periodic drawing timer; never with the render lock held (the kill
  // waits for a running tick).
  virtual unsigned CreateTimer(unsigned period);
  virtual void DestroyTimer();
  // End of a stream session: timer, renderers, decoder and audio output go.
  void ReleaseLiveMedia();
  // Every video frame once the size is known (pre-record buffer and recorder),
  // audio frames while recording, and the NVR progress of a frame.
  // endsPicture: the frame came with the RTP marker of its picture's end.
  virtual void OnRecordVideoFrame(unsigned long codec, unsigned char* data, int len, unsigned long timestamp,
                                  bool endsPicture);
  virtual void OnRecordAudioFrame(unsigned long payloadType, unsigned char* data, int len, unsigned long timestamp);
  virtual void OnVodProgress(tagRTPExtension* ext);

 private:
  // The live pictures reach the device's hooks through this.
  struct LiveVideoHost final : CameraLiveVideo::Host {
    explicit LiveVideoHost(CameraDeviceImpl* device) : self(device) {}
    VideoDecoder* MakeVideoDecoder(unsigned long codec, CSize size) override {
      return self->CreateVideoDecoder(codec, size);
    }
    CVideoRenderBase* MakeVideoRender(CSize size) override { return self->CreateVideoRender(size); }
    unsigned StartDrawTimer(unsigned period) override { return self->CreateTimer(period); }
    void DecodePicture(unsigned char* data, int len, unsigned long codec, CSize size,
                       uint64_t arrivalUs) override {
      self->TimedDecodeRender(data, len, codec, size, arrivalUs);
    }
    CameraDeviceImpl* self;
  };
  LiveVideoHost mLiveVideoHost{this};

 protected:
  // The stream's pictures: decoder, renderers, picture queues, draw timer.
  const std::unique_ptr<CameraLiveVideo> mLiveVideo = std::make_unique<CameraLiveVideo>(mLiveVideoHost);
  // The stream's sound: decoder, output and the host's renderer.
  const std::unique_ptr<CameraLiveAudio> mLiveAudio = std::make_unique<CameraLiveAudio>();
  // Frees what is left of the path with the device (declared last).
  struct LiveMediaOwner {
    CameraDeviceImpl* self;
    ~LiveMediaOwner();
  };
  LiveMediaOwner mLiveMediaOwner{this};
};
