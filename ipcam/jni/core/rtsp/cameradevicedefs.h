#pragma once
// The camera device's state enumerations, their texts, the talk status, the
// download record, and the catalogue of every event text the camera core
// sends to its host. An event text is a key=value message whose first line is
// "event=" and the event name; every line ends with CR LF.
#include <cstdint>

#include "StrivoExport.h"

enum CameraDeviceStatus : int32_t {
  deviceStatus_Unknown = 0,
  deviceStatus_Connecting = 1,
  deviceStatus_ChannelConnected = 2,
  deviceStatus_Connected = 3,
  deviceStatus_Disconnected = 4,
  deviceStatus_Max = 5,
};

enum CameraStreamStatus : int32_t {
  streamStatus_Unknown = 0,
  streamStatus_Playing = 1,
  streamStatus_Paused = 2,
  streamStatus_Closed = 3,
};

enum CameraDeviceDisconnectReason : int32_t {
  disconnectReason_None = 0,
  disconnectReason_ConnectFail = 1,
  disconnectReason_ConnectTimeout = 2,
  disconnectReason_AuthFail = 3,
  disconnectReason_DeviceUnsupported = 4,
  disconnectReason_UserDisconnect = 5,
  disconnectReason_NotFound = 6,
};

// Talk-back state.
enum eSpeakStatus : int32_t {
  eTalkStatus_None = 0,
  eTalkStatus_Requesting = 1,
  eTalkStatus_Talking = 2,
};

// The text of a talk status; "" for any other value (no trace).
STRIVO_API const char* GetTalkStatusText(eSpeakStatus status);

// State of a file download, as the device reports it.
struct tagDownloadFileInfo {
  bool bStarted;
  bool bFinished;
  bool bFailed;
  uint8_t reserved;
  uint32_t nTotalLength;  // what the device announced
  uint32_t nReceived;     // bytes written so far
};
static_assert(sizeof(tagDownloadFileInfo) == 12);

// ---- event texts (printf formats)
#define EVT_FMT_DeviceStatusChanged "event=EVT_DeviceStatusChanged\r\nstatus=%s\r\n"
#define EVT_FMT_StreamStatusChanged "event=EVT_StreamStatusChanged\r\nstatus=%s\r\n"
#define EVT_FMT_StreamUrlChanged "event=EVT_StreamUrlChanged\r\nCurrentStreamUrl=%s\r\n"
#define EVT_FMT_FpsChanged "event=EVT_FpsChanged\r\nfps=%d\r\n"
#define EVT_FMT_MotionDetect "event=EVT_MotionDetect\r\n"
#define EVT_FMT_LightModeChanged "event=EVT_LightModeChanged\r\n"
#define EVT_FMT_IRLedChanged "event=EVT_IRLedChanged\r\n"
#define EVT_FMT_VideoMirrorChanged "event=EVT_VideoMirrorChanged\r\n"
#define EVT_FMT_PtzChanged "event=EVT_PtzChanged\r\n"
#define EVT_FMT_TalkStatusChanged "event=EVT_TalkStatusChanged\r\nstatus=%s\r\n"
#define EVT_FMT_VodEndOfFile "event=EVT_VodEndOfFile\r\n"
#define EVT_FMT_IoAlarmStatusChanged "event=EVT_IoAlarmStatusChanged\r\nalarming=%d\r\n"
#define EVT_FMT_StartDownloadFile "event=EVT_StartDownloadFile\r\nsrcFilePath=%s\r\nsrcFileLength=%lu\r\n"
#define EVT_FMT_StartDownloadFileRefused "event=EVT_StartDownloadFile\r\nerror=-1\r\n"
#define EVT_FMT_CancelDownloadFile "event=EVT_CancelDownloadFile\r\n"
#define EVT_FMT_StopDownloadFile "event=EVT_StopDownloadFile\r\nerror=%d\r\n"
#define EVT_FMT_RefreshRecordTime "event=EVT_RefreshRecordTime\r\nfilePath=%s\r\nerror=%d\r\n"
#define EVT_FMT_StartRecord "event=EVT_StartRecord\r\nfilePath=%s\r\nerror=%d\r\n"
#define EVT_FMT_StopRecord "event=EVT_StopRecord\r\nfilePath=%s\r\nerror=%d\r\n"
#define EVT_FMT_SnapAck "event=EVT_SnapAck\r\nerror=%d\r\nfilePath=%s\r\n"
#define EVT_FMT_QivCmd "event=EVT_QivCmd\r\nrequest=%s\r\nack=%s\r\n\r\n"
#define EVT_FMT_Ajax "event=EVT_Ajax\r\n%s\r\n"
#define EVT_FMT_QivAlarm "event=EVT_QivAlarm\r\nmsg=%s\r\n"
#define EVT_FMT_LiveStreamInfoReady "event=EVT_LiveStreamInfoReady\r\n%s"
#define EVT_FMT_PlayDone "event=EVT_PlayDone\r\nfilePath=%s\r\n"
// The camera refused the stream for want of streams (RTSP 453 or 503): it
// serves no further one now; the connection stays.
#define EVT_FMT_StreamRefused "event=EVT_StreamRefused\r\n"

// One entry of the catalogue: the event name and its format.
struct tagCameraEventFormat {
  const char* name;
  const char* format;
};

// Every event text of the camera core, in catalogue order; count in *count.
STRIVO_API const tagCameraEventFormat* GetCameraEventCatalogue(int* count);
