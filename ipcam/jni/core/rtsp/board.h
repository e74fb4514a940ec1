#pragma once
// CBoard: the camera-side state record of one RTSP connection. The RTSP
// client hands it every completed request/reply pair and every message the
// camera pushes; the board parses them, keeps what they say (capabilities,
// board type, stream URL, picture size, image settings, PTZ, rights, talk and
// alarm state, download replies) and tells its owner what changed through
// IBoardCallBack. It sends nothing itself.
//
// The board is its own recursive lock: every operation holds it for its whole
// duration, and the notification is delivered while it is held, so the owner
// may call back into the board from OnBoardMsg. Whoever the notification
// reaches therefore takes its own locks after the board's: an owner never
// calls into the board while holding a lock its OnBoardMsg path takes (the
// camera device's order is in cameradeviceimpl.h).
#include <cstdint>

#include "StrivoExport.h"
#include "arrayex.h"
#include "autolock.h"
#include "geometry.h"
#include "listex.h"
#include "ptz.h"
#include "sdphelper.h"
#include "stringex.h"
#include "textprotocol.h"

enum eBoardMsg {
  eBoardMsg_OptionsAck = 4,
  eBoardMsg_AuthReady = 5,
  eBoardMsg_LightModeChange = 8,
  eBoardMsg_VideoMirrorChange = 10,
  eBoardMsg_VideoSizeChange = 11,
  eBoardMsg_MotionDetect = 12,
  eBoardMsg_SpeakStatusChange = 13,
  eBoardMsg_VideoColorChange = 15,
  eBoardMsg_FpsChanged = 16,
  eBoardMsg_PtzSpeedChange = 17,
  eBoardMsg_VideoMaskChange = 18,
  eBoardMsg_IRLedChange = 19,
  eBoardMsg_PtzStatusChange = 20,
  eBoardMsg_PtzPresetChange = 21,
  eBoardMsg_BpsChange = 23,
  eBoardMsg_GotoWpsPage = 24,
  eBoardMsg_LiveStreamInfoReady = 25,
  eBoardMsg_StreamUrlChanged = 26,
  eBoardMsg_VodEndOfFile = 29,
  eBoardMsg_TalkStatusChanged = 30,
  eBoardMsg_IoAlarmStatusChanged = 31,
  eBoardMsg_StartDownloadFile = 32,
  eBoardMsg_StartDownloadFile_Fail = 33,
  eBoardMsg_CancelDownloadFile = 34,
};

// Capability bits from "DevCaps:".
enum {
  kDevCap_VideoColor = 0x01,
  kDevCap_MultipleLiveStream = 0x02,
  kDevCap_IRLed = 0x04,
  kDevCap_LightMode = 0x08,
  kDevCap_HardwareOsd = 0x10,
};

enum eBoardType { eBoardType_Unknown = 0, eBoardType_None = 1, eBoardType_HIS3512 = 2, eBoardType_MIPS = 3 };

enum ePtzStatus {
  ePtzStatus_Unknown = 0,
  ePtzStatus_Init = 1,
  ePtzStatus_NoSupport = 2,
  ePtzStatus_Reposition = 3,
  ePtzStatus_Still = 4,
  ePtzStatus_Moving = 5,
  ePtzStatus_Moving_Preset = 6,
  ePtzStatus_Preset = 7,
  ePtzStatus_HScan = 8,
  ePtzStatus_VScan = 9,
};
// Name to value ignoring case (empty or unknown: 0); value to name
// ("Unknown ptz Stauts" outside the table).
STRIVO_API int GetPtzStatusValue(const char* name);
STRIVO_API const char* GetPtzStatusName(int status);

struct tagVideoMask {
  int enable = 0;
  RECT rc;
  int color = 0xFF0000;
};

struct tagIRLedState {
  bool supported = false;
  bool automode = false;
  bool open = false;
};

struct tagLightModeState {
  int supported = 0;
  int mode = -1;
};

struct tagBpsInfo {
  int valid = 0;
  CStringEx name;
  CStringEx nameList;
};

struct tagVideoColor {
  int brightness = 0;
  int contrast = 0;
  int hue = 0;
  int saturation = 0;
};

struct tagPtzSpeed {
  int maxspeed = 0;
  int minspeed = 0;
  int defspeed = 0;
  int speed = 0;
};

struct tagPtzStatus {
  int status = ePtzStatus_Init;
  int presetId = 0;
  int bHasRepositionForPreset = 0;
  CPoint pos;
};

struct tagDownloadFileAck {
  int error = 0;
  CStringEx srcFilePath;
  int srcFileSize = 0;
};

// PTZ presets of the camera. The list's entries are owned but the destructor
// does not delete them: the owning board clears them first.
struct STRIVO_API tagStreamInfo {
  CStringEx name;
  CStringEx encoder;
  CStringEx url;
};

// One source of the live-stream list with its streams (owned).
struct STRIVO_API tagStreamDev {
  tagStreamDev() = default;
  virtual ~tagStreamDev();
  tagStreamDev(const tagStreamDev&) = delete;
  tagStreamDev& operator=(const tagStreamDev&) = delete;

  CStringEx name;
  CListEx streams;  // owned tagStreamInfo*
};

class STRIVO_API IBoardCallBack {
 public:
  virtual ~IBoardCallBack() = default;
  virtual int OnBoardMsg(int code) = 0;
};

class STRIVO_API CBoard : public CCriticalSectionEx {
 public:
  // Counts read from camera text (presets, stream sources, streams) are cut
  // to this; a cut is traced.
  static constexpr int kMaxTextCount = 1024;

  CBoard();
  virtual ~CBoard();
  CBoard(const CBoard&) = delete;
  CBoard& operator=(const CBoard&) = delete;

  void SetCallBack(IBoardCallBack* cb);
  // OnBoardMsg(code) under the lock; -1 without a callback.
  int Notify(int code);

  // A completed request/reply pair, dispatched on the request's method.
  int ParseRtspAck(const char* request, const char* reply);
  // One key=value body (GET_PARAMETER reply or a message the camera pushes).
  int ParseCmdAck(const char* text);
  int ParseDescribeAck(const char* reply);
  int ParseOptionsAck(const char* reply);
  int ParseTalkAck(const char* body);

  void SaveLiveStreamInfo(const char* text);
  CStringEx GetLiveStreamInfo();

  CStringEx GetCurrentStreamUrl();
  void SetCurrentStreamUrl(CStringEx url);
  CStringEx TranslateStreamUrl(CStringEx url) { return url; }

  void SetTalkStatus(int status);
  int GetTalkStatus();

  int GetAuthValue(const char* name);
  int IsAuthReady();
  bool IsCmdSupported();

  int GetBps(tagBpsInfo& info);
  int GetIRLed(tagIRLedState& state);
  int GetLightMode(tagLightModeState& state);
  int GetPtzSpeed(tagPtzSpeed& speed);
  int GetPtzStatus(tagPtzStatus& status);
  int GetVideoColor(tagVideoColor& color);
  int GetVideoSize(CSize& size);
  // When the description gave no picture size (320x240 stands in), the
  // stream's first SPS (frame with its start code; codec 96 H.264, 99
  // H.265) sets it: true when it did.
  bool TakeVideoSizeFromSps(int codec, const unsigned char* frame, int len);
  // Whether the video record's size is that stand-in still; lock the board.
  bool VideoSizeAssumed() const { return m_videoSizeAssumed; }
  CStringEx GetPresetInfo();
  int GetSdpDescription(tagSdpVideoInfo& info);
  int GetHMirror();
  int GetVMirror();
  int GetLightModeValue();
  // The board's own records; lock the board while using them.
  tagSdpAudioInfo* GetAudioInfo() { return &m_audioInfo; }
  tagSdpVideoInfo* GetVideoInfo() { return &m_videoInfo; }

  // Further plain reads used by the device and the tests.
  int GetBoardType();
  int GetCapabilities();
  int GetUserLevel();
  int GetFps();
  int GetStartDisplay();
  CStringEx GetDeviceName();
  CStringEx GetDeviceId();
  CStringEx GetDescribeReply();
  int GetSoftwareMirror();
  bool IsClientSpeaking();
  bool IsSimplexTalk();
  bool IsAlarming();
  uint32_t GetLastMotionTick();
  int GetDownloadAck(tagDownloadFileAck& ack);
  int GetVideoMask(int index, tagVideoMask& mask);
  int GetPtzPresetCount();
  int GetPtzPreset(int index, tagPtzPreset& preset);
  bool IsPtzPresetSupported();

  void Reset();

  static int ParseStreamDevInfo(CStringEx text, CArrayEx& devs);
  static void ReleaseStreamDevInfo(CArrayEx& devs);

 private:
  // One answer or pushed message of a command word, with its parsed body.
  struct CmdAckHandler {
    const char* cmd;
    void (CBoard::*handle)(CTextProtocol& tp, const char* text);
  };
  static const CmdAckHandler kCmdAckHandlers[];
  void OnMotionDetectAck(CTextProtocol& tp, const char* text);
  void OnLightModeAck(CTextProtocol& tp, const char* text);
  void OnBpsAck(CTextProtocol& tp, const char* text);
  void OnWpsEventAck(CTextProtocol& tp, const char* text);
  void OnActionAck(CTextProtocol& tp, const char* text);
  void OnVideoMirrorAck(CTextProtocol& tp, const char* text);
  void OnVideoMaskAck(CTextProtocol& tp, const char* text);
  void OnFpsAck(CTextProtocol& tp, const char* text);
  void OnPtzSpeedAck(CTextProtocol& tp, const char* text);
  void OnVideoSizeAck(CTextProtocol& tp, const char* text);
  void OnVideoColorAck(CTextProtocol& tp, const char* text);
  void OnStartSpeakAck(CTextProtocol& tp, const char* text);
  void OnIRLedAck(CTextProtocol& tp, const char* text);
  void OnPtzPresetAck(CTextProtocol& tp, const char* text);
  void OnPtzStatusAck(CTextProtocol& tp, const char* text);
  void OnLiveStreamInfoAck(CTextProtocol& tp, const char* text);
  void OnStartDisplayVideoAck(CTextProtocol& tp, const char* text);
  void OnVodEndOfFileAck(CTextProtocol& tp, const char* text);
  void OnGetTalkStatusAck(CTextProtocol& tp, const char* text);
  void OnIoAlarmEventAck(CTextProtocol& tp, const char* text);
  void OnRequestDownloadFileAck(CTextProtocol& tp, const char* text);
  void OnCancelDownloadFileAck(CTextProtocol& tp, const char* text);

  void ClearAuthList();
  // A count from camera text, limited to 0..kMaxTextCount (a cut is traced).
  static int CapCount(const char* key, int count);

  tagVideoMask m_masks[4];
  CArrayEx m_authList;  // owned tagNameValue*
  int m_userLevel = -1;
  tagSdpVideoInfo m_videoInfo;
  bool m_videoSizeAssumed = false;  // m_videoInfo's size is the stand-in
  tagSdpAudioInfo m_audioInfo;
  CStringEx m_liveStreamInfo;
  CStringEx m_deviceName;
  CStringEx m_deviceId;
  CStringEx m_describeReply;
  int m_boardType = 0;
  int m_caps = 0;
  tagIRLedState m_irLed;
  tagLightModeState m_lightMode;
  tagBpsInfo m_bps;
  int m_hmirror = 0;
  int m_vmirror = 0;
  int m_startDisplay = 0;
  int m_fps = 0;
  tagVideoColor m_videoColor;
  int m_talkStatus = 0;
  tagPtzSpeed m_ptzSpeed;
  tagPtzStatus m_ptzStatus;
  CPtz m_ptz;
  uint32_t m_lastMotion = 0;
  IBoardCallBack* m_cb = nullptr;
  CStringEx m_currentStreamUrl;
  int m_authReady = 0;
  int m_softwareMirror = 0;
  bool m_clientSpeaking = false;
  bool m_simplexTalk = false;
  bool m_alarming = false;
  bool m_cmdSupported = false;
  bool m_korvix = false;
  tagDownloadFileAck m_downloadAck;
};
