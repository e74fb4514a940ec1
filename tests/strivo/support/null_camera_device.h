/*
 * Fills in the methods of `CameraDevice` with fixed answers, so that a fake can be built by
 * overriding just the calls it needs. The one piece of state is the number given at construction,
 * which the int-returning operations hand back, `GetVumoVideoHandle` excepted. No call changes
 * what a later call answers, so no order of calls is needed.
 */
#pragma once
// A camera device that does nothing: every operation answers `result` (0
// unless told otherwise), nothing is recording, muted or enabled, every status
// is unknown. Fakes derive from it and override what their test watches.
#include "cameradevice.h"

class NullCameraDevice : public CameraDevice {
 public:
  // A derived fake picks the answer here, as `result_` is private and never changes afterwards:
  // with `NullCameraDevice(-1)`, `Play()`, `Seek()` and `StartTalk()` all return -1.
  explicit NullCameraDevice(int result = 0) : result_(result) {}

  int RedrawVideo() override { return result_; }
  int StartConnect(CStringEx, int, CStringEx, CStringEx) override { return result_; }
  int StopConnect() override { return result_; }
  int SetVideoWindow(long) override { return result_; }
  int SetStreamUrl(CStringEx) override { return result_; }
  CStringEx GetCurStreamUrl() override { return {}; }
  int Play() override { return result_; }
  int Pause() override { return result_; }
  int Teardown() override { return result_; }
  int StartRecord(CStringEx) override { return result_; }
  int StopRecord() override { return result_; }
  bool IsRecording() override { return false; }
  void EnablePlayAudio() override {}
  void DisablePlayAudio() override {}
  bool IsMute() override { return false; }
  bool UseCloudRecords() override { return false; }
  bool IsDecodeRenderEnabled() override { return false; }
  int EnableDecodeRender() override { return result_; }
  int DisableDecodeRender() override { return result_; }
  int StartTalk() override { return result_; }
  int StopTalk() override { return result_; }
  // Stays false even after a `StartTalk` that returned 0; a fake whose test needs the two to agree
  // overrides both.
  bool IsStartTalk() override { return false; }
  eSpeakStatus GetTalkStatus() override { return eTalkStatus_None; }
  int SendTalkAudio(unsigned char*, int) override { return result_; }
  // The pointer is dropped, not stored, so no callback is ever made from here and
  // `GetCameraDeviceCB` still answers null after a successful set.
  int SetCameraDeviceCB(CameraDeviceCB*) override { return result_; }
  CameraDeviceCB* GetCameraDeviceCB() override { return nullptr; }
  int SetCameraDeviceAudioCB(CameraDeviceAudioCB*) override { return result_; }
  int SetCameraDeviceVideoCB(CameraDeviceVideoCB*) override { return result_; }
  int SetCameraDeviceFileCB(CameraDeviceFileCB*) override { return result_; }
  CameraDeviceStatus GetDeviceStatus() const override { return deviceStatus_Unknown; }
  CameraStreamStatus GetStreamStatus() const override { return streamStatus_Unknown; }
  CameraDeviceDisconnectReason GetDisconnectReason() const override { return disconnectReason_None; }
  int SubmitAjax(CStringEx) override { return result_; }
  int SubmitQivCmd(CStringEx) override { return result_; }
  int SubmitVumoCmdAsync(unsigned int, void*, unsigned int, HWND) override { return result_; }
  bool HasFeature(CStringEx) override { return false; }
  bool HasAuth(CStringEx) override { return false; }
  int Test(CStringEx) override { return result_; }
  int Snap(CStringEx) override { return result_; }
  bool IsSnaping() override { return false; }
  int SetParam(CStringEx, int) override { return result_; }
  int SetParam(CStringEx, CStringEx) override { return result_; }
  CStringEx GetVodProgressInfo() override { return {}; }
  int Seek(double) override { return result_; }
  int SeekNvr(CStringEx) override { return result_; }
  int RequestDownloadFile(CStringEx, CStringEx) override { return result_; }
  // The caller's struct is left untouched even when the answer is 0, so its fields hold whatever
  // the caller put there.
  int GetDownloadFileInfo(tagDownloadFileInfo&) override { return result_; }
  int CancelDownloadFile() override { return result_; }
  bool IsPause() override { return false; }
  // Answers the configured result as well, so a device built with -1 also reports -1 as its
  // position.
  int GetPlayPos() override { return result_; }
  int VodDownload(CStringEx) override { return result_; }
  void SetImageBufferCount(int) override {}
  void CloseVideo() override {}
  // Fixed at 0 whatever the constructor was given.
  int GetVumoVideoHandle() override { return 0; }

 private:
  int result_;
};
