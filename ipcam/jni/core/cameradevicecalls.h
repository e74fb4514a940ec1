#pragma once
// CameraDeviceCalls: carries the camera device's public operations to the
// device thread. Each operation becomes a message (objectmessagedata_device.h)
// that the caller waits on; on the device thread Dispatch runs the device's
// _Impl twin for it. The device owns one and forwards its operations here.
#include <cstdio>

#include "cameradevicedefs.h"
#include "devicefunctionhost.h"
#include "recordnamer.h"
#include "stringex.h"

class CameraDeviceImpl;
class CameraDeviceCB;
class CameraDeviceAudioCB;
class CameraDeviceVideoCB;
class CameraDeviceFileCB;
class CDeviceFunction;
struct Message;

class CameraDeviceCalls {
 public:
  explicit CameraDeviceCalls(CameraDeviceImpl& device) : mDevice(device) {}
  CameraDeviceCalls(const CameraDeviceCalls&) = delete;
  CameraDeviceCalls& operator=(const CameraDeviceCalls&) = delete;

  // Device thread: runs the twin the message id names; unknown ids are left
  // alone.
  void Dispatch(Message* msg);

  // Caller's thread: send and wait. The failure answers are the device's
  // (-1, false, null, "" or eTalkStatus_None when the thread does not run).
  int RedrawVideo();
  CDeviceFunction* FindDeviceFunction(CStringEx name);
  int Play();
  int Pause();
  int Teardown();
  int SetStreamUrl(CStringEx url);
  CStringEx GetCurStreamUrl();
  int Seek(double position);
  int SeekNvr(CStringEx url);
  int Snap(CStringEx path);
  bool HasFeature(CStringEx name);
  bool HasAuth(CStringEx name);
  int SubmitAjax(CStringEx request);
  int SubmitQivCmd(CStringEx command);
  // switching: the running recording goes on in path.
  // namer: the recorder names the file (guessMs names a refusal before it).
  int StartRecord(CStringEx path, bool switching = false, const RecordNamer& namer = {}, int64_t guessMs = 0);
  int StopRecord();
  eSpeakStatus GetTalkStatus();
  int SendTalkAudio(unsigned char* bytes, int length);
  void SetPlayAudio(bool play);
  int RequestDownloadFile(CStringEx remotePath, CStringEx localPath);
  int CancelDownloadFile();
  int SetVideoWindow(long windowHandle);
  int SetDecodeRender(bool enable);
  int GetPlayPos();
  int SetParam(CStringEx name, int value);
  int VodDownload(CStringEx localPath);
  int CallDeviceFunction(CStringEx lookupName, const IDeviceFunctionHost::Call& call);
  // The four callback setters: not on the device thread. Before the first
  // start they store at once; once the queue quits they store nothing (-1).
  int SetCameraDeviceCB(CameraDeviceCB* cb);
  int SetCameraDeviceAudioCB(CameraDeviceAudioCB* cb);
  int SetCameraDeviceVideoCB(CameraDeviceVideoCB* cb);
  int SetCameraDeviceFileCB(CameraDeviceFileCB* cb);

 private:
  // Sends a payload of type T filled by fill; the answer is the send result.
  template <class T, class Fill>
  int Send(unsigned id, Fill fill);
  // Sends and reads the answer from the payload; failed when not sent.
  template <class T, class R, class Fill, class Read>
  R Ask(unsigned id, R failed, Fill fill, Read read);
  template <class T, class CB, class Store>
  int SetCallback(unsigned id, CB* cb, Store store);

  CameraDeviceImpl& mDevice;
};
