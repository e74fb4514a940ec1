#pragma once
// Payloads of the camera device's public operations: each carries the
// operation's arguments to the device thread and its result back. The caller
// reads the result before handing the payload over for disposal.
#include <cstdio>

#include "objectmessagedata.h"
#include "recordnamer.h"
#include "stringex.h"

class CDeviceFunction;
class CameraDeviceCB;
class CameraDeviceAudioCB;
class CameraDeviceVideoCB;
class CameraDeviceFileCB;

// Message ids of the device thread (1035 is not used; HasAuth shares 1034).
enum eCameraDeviceMsg : unsigned {
  kMsgPlay = 1024,
  kMsgPause = 1025,
  kMsgTeardown = 1026,
  kMsgRedrawVideo = 1027,
  kMsgFindDeviceFunction = 1028,
  kMsgSetStreamUrl = 1029,
  kMsgGetStreamUrl = 1030,
  kMsgSeek = 1031,
  kMsgSeekNvr = 1032,
  kMsgSnap = 1033,
  kMsgHasFeature = 1034,
  kMsgSubmitAjax = 1036,
  kMsgSubmitQivCmd = 1037,
  kMsgSetCameraDeviceCB = 1038,
  kMsgSetAudioCB = 1039,
  kMsgSetVideoCB = 1040,
  kMsgSetFileCB = 1041,
  kMsgStartRecord = 1042,
  kMsgStopRecord = 1043,
  kMsgStartTalk = 1044,
  kMsgStopTalk = 1045,
  kMsgGetTalkStatus = 1046,
  kMsgSendTalkAudio = 1047,
  kMsgSetMute = 1048,
  kMsgRequestDownloadFile = 1049,
  kMsgCancelDownloadFile = 1050,
  kMsgSetVideoWindow = 1051,
  kMsgEnableDecodeRender = 1052,
  kMsgGetPlayPos = 1053,
  kMsgSetParam = 1054,
  kMsgVodDownload = 1055,
  kMsgCallDeviceFunction = 1056,  // feature classes: look-up and call in one message
};

class ObjectMessageData_RedrawVideo : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  bool ok = false;
};

class ObjectMessageData_FindDeviceFunction : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CStringEx name;
  CDeviceFunction* result = nullptr;
};

class ObjectMessageData_GetStreamUrl : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CStringEx url;
};

class ObjectMessageData_SetStreamUrl : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CStringEx url;
};

class ObjectMessageData_Seek : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  double position = 0.0;
  bool resume = true;  // the file player's: false freezes on the target picture
};

class ObjectMessageData_Snap : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CStringEx path;
};

class ObjectMessageData_HasFeature : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CStringEx name;
  bool result = false;
};

// Travels under the HasFeature id and is answered the same way.
class ObjectMessageData_HasAuth : public ObjectMessageData_HasFeature {
 public:
  using ObjectMessageData_HasFeature::ObjectMessageData_HasFeature;
};

class ObjectMessageData_SubmitAjax : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CStringEx request;
};

class ObjectMessageData_SubmitQivCmd : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CStringEx command;
};

class ObjectMessageData_SetCameraDeviceCB : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CameraDeviceCB* cb = nullptr;
};

class ObjectMessageData_SetAudioCB : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CameraDeviceAudioCB* cb = nullptr;
};

class ObjectMessageData_SetVideoCB : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CameraDeviceVideoCB* cb = nullptr;
};

class ObjectMessageData_SetFileCB : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CameraDeviceFileCB* cb = nullptr;
};

class ObjectMessageData_StartRecord : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CStringEx path;
  bool switching = false;  // the running recording goes on in path
  RecordNamer namer;       // set: the recorder names the file
  int64_t guessMs = 0;     // names a refusal before the recorder
  int result = -1;  // of the start on the device thread
};

class ObjectMessageData_GetTalkStatus : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  int status = 0;
};

class ObjectMessageData_SendTalkAudio : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  unsigned char* data = nullptr;  // the caller's buffer, borrowed for the call
  int length = 0;
};

class ObjectMessageData_SetMute : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  bool mute = false;
};

class ObjectMessageData_RequestDownloadFile : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CStringEx remotePath;
  CStringEx localPath;
  FILE* file = nullptr;
};

class ObjectMessageData_CancelDownloadFile : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
};

class ObjectMessageData_SetVideoWindow : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  long windowHandle = 0;
};

class ObjectMessageData_EnableDecodeRender : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  bool enable = false;
};

class ObjectMessageData_SetPos : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  int value = 0;
  CStringEx text;
};
