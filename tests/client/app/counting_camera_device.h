#pragma once
// A camera device that only counts how often its decoding and drawing were
// switched; every other operation does nothing.
#include "cameradevice.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CountingCameraDevice : public CameraDevice {
 public:
  int EnableDecodeRender() override {
    ++enabled;
    return 0;
  }
  int DisableDecodeRender() override {
    ++disabled;
    return 0;
  }
  int enabled = 0;
  int disabled = 0;

  int RedrawVideo() override { return 0; }
  int StartConnect(CStringEx addr, int port, CStringEx user, CStringEx password) override { return 0; }
  int StopConnect() override { return 0; }
  int SetVideoWindow(long windowHandle) override { return 0; }
  int SetStreamUrl(CStringEx url) override { return 0; }
  CStringEx GetCurStreamUrl() override { return CStringEx(); }
  int Play() override { return 0; }
  int Pause() override { return 0; }
  int Teardown() override { return 0; }
  int StartRecord(CStringEx path) override { return 0; }
  int StopRecord() override { return 0; }
  bool IsRecording() override { return false; }
  void EnablePlayAudio() override {}
  void DisablePlayAudio() override {}
  bool IsMute() override { return false; }
  bool UseCloudRecords() override { return false; }
  bool IsDecodeRenderEnabled() override { return false; }
  int StartTalk() override { return 0; }
  int StopTalk() override { return 0; }
  bool IsStartTalk() override { return false; }
  eSpeakStatus GetTalkStatus() override { return {}; }
  int SendTalkAudio(unsigned char* data, int length) override { return 0; }
  int SetCameraDeviceCB(CameraDeviceCB* cb) override { return 0; }
  CameraDeviceCB* GetCameraDeviceCB() override { return nullptr; }
  int SetCameraDeviceAudioCB(CameraDeviceAudioCB* cb) override { return 0; }
  int SetCameraDeviceVideoCB(CameraDeviceVideoCB* cb) override { return 0; }
  int SetCameraDeviceFileCB(CameraDeviceFileCB* cb) override { return 0; }
  CameraDeviceStatus GetDeviceStatus() const override { return {}; }
  CameraStreamStatus GetStreamStatus() const override { return {}; }
  CameraDeviceDisconnectReason GetDisconnectReason() const override { return {}; }
  int SubmitAjax(CStringEx request) override { return 0; }
  int SubmitQivCmd(CStringEx command) override { return 0; }
  int SubmitVumoCmdAsync(unsigned int cmd, void* data, unsigned int length, HWND window) override { return 0; }
  bool HasFeature(CStringEx name) override { return false; }
  bool HasAuth(CStringEx name) override { return false; }
  int Test(CStringEx text) override { return 0; }
  int Snap(CStringEx path) override { return 0; }
  bool IsSnaping() override { return false; }
  int SetParam(CStringEx name, int value) override { return 0; }
  int SetParam(CStringEx name, CStringEx value) override { return 0; }
  CStringEx GetVodProgressInfo() override { return CStringEx(); }
  int Seek(double position) override { return 0; }
  int SeekNvr(CStringEx url) override { return 0; }
  int RequestDownloadFile(CStringEx remotePath, CStringEx localPath) override { return 0; }
  int GetDownloadFileInfo(tagDownloadFileInfo& info) override { return 0; }
  int CancelDownloadFile() override { return 0; }
  bool IsPause() override { return false; }
  int GetPlayPos() override { return 0; }
  int VodDownload(CStringEx localPath) override { return 0; }
  void SetImageBufferCount(int count) override {}
  void CloseVideo() override {}
  int GetVumoVideoHandle() override { return 0; }
};
#pragma GCC diagnostic pop
