#pragma once
// CameraDevice: the abstract camera of the camera core. One object is one
// stream connection to one IP camera. The host creates it through
// CameraDeviceFactory, drives it only through the virtual operations below
// and learns what happens through the four callback interfaces, whose
// pointers the device keeps but never deletes. The host program implements
// the same interface for its cloud cameras, so the order of the virtual
// operations is part of the contract: never reorder, insert or remove one.
#include "StrivoExport.h"
#include "cameradevicedefs.h"
#include "idrawvideo.h"
#include "platform/winmsg.h"
#include "recordnamer.h"
#include "stringex.h"

class CameraDevice;

// Event texts (see cameradevicedefs.h); on the device's worker thread, except
// the status events StartConnect and StopConnect raise on the caller's thread.
class STRIVO_API CameraDeviceCB {
 public:
  virtual ~CameraDeviceCB();
  virtual void OnDeviceEvent(CameraDevice* device, CStringEx eventText) = 0;
};

// Every received video frame once the picture size is known, before decoding.
// data is valid during the call only.
class STRIVO_API CameraDeviceVideoCB {
 public:
  virtual ~CameraDeviceVideoCB();
  virtual void OnVideoData(CameraDevice* device, const char* data, int length, int width, int height,
                           unsigned long payloadType, unsigned long timestamp) = 0;
};

// Every received audio frame while the stream plays.
class STRIVO_API CameraDeviceAudioCB {
 public:
  virtual ~CameraDeviceAudioCB();
  virtual void OnAudioData(CameraDevice* device, unsigned long payloadType, unsigned char* data, int length,
                           unsigned long timestamp) = 0;
};

// Every part of a file downloaded over RTSP.
class STRIVO_API CameraDeviceFileCB {
 public:
  virtual ~CameraDeviceFileCB();
  virtual void OnFileData(CameraDevice* device, unsigned char* data, int length, bool end, bool abort) = 0;
};

class STRIVO_API CameraDevice : public IDrawVideo {
 public:
  CameraDevice();
  CameraDevice(const CameraDevice&);
  CameraDevice& operator=(const CameraDevice&);
  ~CameraDevice() override;

  // The value's text; for a value outside the table "Unknown value" after a
  // level-3 trace "unknown value(<n>)".
  static const char* GetDeviceStatusDesc(CameraDeviceStatus status);
  static const char* GetStreamStatusDesc(CameraStreamStatus status);
  static const char* GetDisconnectReasonDesc(CameraDeviceDisconnectReason reason);

  int RedrawVideo() override = 0;
  virtual int StartConnect(CStringEx addr, int port, CStringEx user, CStringEx password) = 0;
  virtual int StopConnect() = 0;
  virtual int SetVideoWindow(long windowHandle) = 0;
  virtual int SetStreamUrl(CStringEx url) = 0;
  virtual CStringEx GetCurStreamUrl() = 0;
  virtual int Play() = 0;
  virtual int Pause() = 0;
  virtual int Teardown() = 0;
  virtual int StartRecord(CStringEx path) = 0;
  virtual int StopRecord() = 0;
  virtual bool IsRecording() = 0;
  virtual void EnablePlayAudio() = 0;
  virtual void DisablePlayAudio() = 0;
  virtual bool IsMute() = 0;
  // A cloud implementation switches its playback to cloud recordings; a LAN
  // device answers true and changes nothing.
  virtual bool UseCloudRecords() = 0;
  virtual bool IsDecodeRenderEnabled() = 0;
  virtual int EnableDecodeRender() = 0;
  virtual int DisableDecodeRender() = 0;
  virtual int StartTalk() = 0;
  virtual int StopTalk() = 0;
  virtual bool IsStartTalk() = 0;
  virtual eSpeakStatus GetTalkStatus() = 0;
  virtual int SendTalkAudio(unsigned char* data, int length) = 0;
  virtual int SetCameraDeviceCB(CameraDeviceCB* cb) = 0;
  virtual CameraDeviceCB* GetCameraDeviceCB() = 0;
  virtual int SetCameraDeviceAudioCB(CameraDeviceAudioCB* cb) = 0;
  virtual int SetCameraDeviceVideoCB(CameraDeviceVideoCB* cb) = 0;
  virtual int SetCameraDeviceFileCB(CameraDeviceFileCB* cb) = 0;
  virtual CameraDeviceStatus GetDeviceStatus() const = 0;
  virtual CameraStreamStatus GetStreamStatus() const = 0;
  virtual CameraDeviceDisconnectReason GetDisconnectReason() const = 0;
  virtual int SubmitAjax(CStringEx request) = 0;
  virtual int SubmitQivCmd(CStringEx command) = 0;
  // A LAN device answers -1.
  virtual int SubmitVumoCmdAsync(unsigned int cmd, void* data, unsigned int length, HWND window) = 0;
  virtual bool HasFeature(CStringEx name) = 0;
  virtual bool HasAuth(CStringEx name) = 0;
  virtual int Test(CStringEx text) = 0;
  virtual int Snap(CStringEx path) = 0;
  virtual bool IsSnaping() = 0;
  virtual int SetParam(CStringEx name, int value) = 0;
  virtual int SetParam(CStringEx name, CStringEx value) = 0;
  virtual CStringEx GetVodProgressInfo() = 0;
  virtual int Seek(double position) = 0;
  virtual int SeekNvr(CStringEx url) = 0;
  virtual int RequestDownloadFile(CStringEx remotePath, CStringEx localPath) = 0;
  virtual int GetDownloadFileInfo(tagDownloadFileInfo& info) = 0;
  virtual int CancelDownloadFile() = 0;
  virtual bool IsPause() = 0;
  virtual int GetPlayPos() = 0;
  virtual int VodDownload(CStringEx localPath) = 0;
  virtual void SetImageBufferCount(int count) = 0;
  virtual void CloseVideo() = 0;
  // A LAN device answers 0.
  virtual int GetVumoVideoHandle() = 0;
  // How a camera takes the login on its first RTSP request: only through its
  // challenge (any camera), or also in that request's URL, as the maker's
  // own cameras want.
  enum class RtspLogin { kChallengeOnly, kInFirstUrl };
  // StartConnect for a device whose kind the caller knows; StartConnect
  // itself is kChallengeOnly. Devices without such a request ignore login.
  virtual int StartConnectFor(CStringEx addr, int port, CStringEx user, CStringEx password, RtspLogin login) {
    (void)login;
    return StartConnect(addr, port, user, password);
  }
  // Ends the running recording and goes on in path with no picture lost or
  // written twice (by default a stop and a start). The start's result.
  virtual int SwitchRecord(CStringEx path) {
    StopRecord();
    return StartRecord(path);
  }
  // Wall-clock milliseconds of the first picture a recording started now
  // would hold; 0 when not known. Any thread.
  virtual int64_t PreRecordStartTime() { return 0; }
  // StartRecord, or SwitchRecord when switching, with the file named by
  // namer after its first picture (recordnamer.h). guessMs: that picture's
  // time as the caller sees it; a device that cannot tell names the file by
  // it at once (the default). The start's result.
  virtual int StartRecordNamed(const RecordNamer& namer, int64_t guessMs, bool switching) {
    const CStringEx path = namer(guessMs).c_str();
    return switching ? SwitchRecord(path) : StartRecord(path);
  }
};
