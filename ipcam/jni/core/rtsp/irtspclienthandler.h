#pragma once
// IRtspClientHandler: the RTSP client of one camera connection, and
// IRtspClientHandlerCB: its owner's (the camera device's) callback. The client
// never touches a socket: bytes go out through IRtspClientHandlerCB::Output
// and come in through InputData. Every call runs on the device's worker
// thread; nothing here locks.
#include "StrivoExport.h"
#include "geometry.h"
#include "rtspdemux.h"
#include "stringex.h"

// Session failures the client reports through OnRtspError; the numbers are
// what the device and its host see.
enum eRtspClientError : int {
  eRtspClientError_Auth = 4,      // authentication failed
  eRtspClientError_Protocol = 5,  // OPTIONS or DESCRIBE refused, or a reply that matches no request
  eRtspClientError_NotFound = 6,  // the stream does not exist
  // SETUP or PLAY answered 453 (Not Enough Bandwidth) or 503 (Service
  // Unavailable): the camera serves no further stream now. The connection
  // stays; a later Play asks again.
  eRtspClientError_NoMoreStreams = 7,
};

enum eRtspMsg {
  eRtspMsg_None = 0,
  eRtspMsg_LiveStreamInfoReady = 1,
  eRtspMsg_Connected = 2,
  eRtspMsg_StartWorking = 3,
  eRtspMsg_MotionDetect = 4,
  eRtspMsg_LightModeChange = 5,
  eRtspMsg_VideoColorChange = 6,
  eRtspMsg_IRLedChange = 7,
  eRtspMsg_BpsChange = 8,
  eRtspMsg_PtzChange = 9,
  eRtspMsg_VideoMirrorChange = 10,
  eRtspMsg_SpeakStatusChange = 11,
  eRtspMsg_StreamUrlChanged = 12,
  eRtspMsg_FpsChanged = 13,
  eRtspMsg_VodPlay = 14,
  eRtspMsg_VodPause = 15,
  eRtspMsg_VodEndOfFile = 16,
  eRtspMsg_TalkStatusChanged = 17,
  eRtspMsg_IoAlarmStatusChanged = 18,
  eRtspMsg_StartDownloadFile = 19,
  eRtspMsg_StartDownloadFile_Fail = 20,
  eRtspMsg_CancelDownloadFile = 21,
};

// The value's name ("eRtspMsg_Connected" ...), "Unknown" for any other value.
STRIVO_API const char* GetRtspMsgDesc(int msg);

class IRtspClientHandler;

// Implemented by the camera device. Called on the device thread from inside
// InputData (frames, texts, notifications) or from the client's senders
// (Output).
class STRIVO_API IRtspClientHandlerCB {
 public:
  virtual ~IRtspClientHandlerCB() = default;
  virtual int OnRtspVideoFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data, int len,
                               unsigned long timestamp, tagRTPExtension* ext) = 0;
  virtual int OnRtspAudioFrame(IRtspClientHandler* client, unsigned long payloadType, unsigned char* data,
                               int len, unsigned long timestamp) = 0;
  virtual int OnDemuxDownloadFile(IRtspClientHandler* client, unsigned char* data, int len, bool marker,
                                  bool padding) = 0;
  virtual int OnAlarmMessage(IRtspClientHandler* client, CStringEx text) = 0;
  // A session failure, one of eRtspClientError.
  virtual int OnRtspError(IRtspClientHandler* client, int code) = 0;
  // Bytes to send; the result is handed back to the client's sender.
  virtual int Output(IRtspClientHandler* client, unsigned char* const data, int len) = 0;
  virtual void OnRtspMsg(IRtspClientHandler* client, eRtspMsg msg) = 0;
};

class STRIVO_API IRtspClientHandler {
 public:
  IRtspClientHandler() = default;
  virtual ~IRtspClientHandler() = default;
  IRtspClientHandler(const IRtspClientHandler&) = delete;
  IRtspClientHandler& operator=(const IRtspClientHandler&) = delete;

  virtual CStringEx GetCurrentStreamUrl() = 0;
  virtual int SendGetParameter(const char* body) = 0;
  virtual int SendSetParameter(const char* body) = 0;
  virtual int SendQxpCmd(const char* cmd) = 0;
  virtual int SetUserAgent(CStringEx agent) = 0;
  virtual void SetServer(CStringEx host, int port) = 0;
  virtual int StartSession(CStringEx user, CStringEx password) = 0;
  virtual int SendKeepAlive() { return -1; }
  virtual int InputData(const void* data, int len) = 0;
  virtual void* GetInterface(const char* /*name*/) { return nullptr; }
  virtual int QueryVodPosition() = 0;
  virtual int SetVodParam(CStringEx name, int value) = 0;
  virtual int Play() = 0;
  virtual int Pause() = 0;
  virtual int Teardown() = 0;
  virtual int SetStreamPath(CStringEx path) = 0;
  virtual int Seek(double npt) = 0;
  virtual unsigned GetDuration() = 0;
  virtual CSize GetVideoSize() { return CSize(0, 0); }
  virtual int GetFps() { return 25; }
  virtual int StartTalk() = 0;
  virtual int StopTalk() = 0;
  virtual int SendTalkAudio(const void* data, int len) = 0;
  virtual int GetTalkStatus() = 0;
  // The camera's IO alarm input is active; false where the camera reports none.
  virtual bool IsIoAlarming() { return false; }
  // Output(text, strlen(text)).
  virtual int SendText(const char* text);
  // The callback's Output with this client; -1 without a callback.
  virtual int Output(const void* data, int len);

  void SetCallback(IRtspClientHandlerCB* cb) { m_cb = cb; }
  IRtspClientHandlerCB* GetCallback() const { return m_cb; }
  // 0 idle, 1 ready (SETUPs answered), 2 playing, 3 paused.
  int GetPlayState() const { return m_playState; }

 protected:
  IRtspClientHandlerCB* m_cb = nullptr;  // not owned
  int m_playState = 0;
};
