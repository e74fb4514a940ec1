#pragma once
// A camera device for the record player tests: it keeps every call the
// player makes as a line ("StartConnect 10.0.0.5 80 admin pw", "SeekNvr
// media=...", "SetParam speed -11", "Seek 1.000", "GetPlayPos", ...), answers
// with a scripted status, reason and pause state, and raises events on its
// callback when the test says so.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "cameradevice.h"
#include "localfileplayer.h"

class ScriptedDevice : public CameraDevice {
 public:
  // Counts the devices alive (a player must delete what it made).
  static std::atomic<int> alive;
  ScriptedDevice() { ++alive; }
  ~ScriptedDevice() override { --alive; }

  std::atomic<CameraDeviceStatus> status{deviceStatus_Connected};
  std::atomic<CameraDeviceDisconnectReason> reason{disconnectReason_None};
  std::atomic<bool> paused{false};

  std::vector<std::string> Calls() const;
  // Calls whose line starts with prefix.
  std::vector<std::string> CallsOf(const std::string& prefix) const;
  void ClearCalls();
  // Raises the event on the registered callback, on the calling thread.
  void Fire(const std::string& text);

  int RedrawVideo() override { return 0; }
  int StartConnect(CStringEx addr, int port, CStringEx user, CStringEx password) override;
  int StopConnect() override { return Log("StopConnect"); }
  int SetVideoWindow(long w) override { return Log("SetVideoWindow " + std::to_string(w)); }
  int SetStreamUrl(CStringEx url) override { return Log(std::string("SetStreamUrl ") + url.c_str()); }
  CStringEx GetCurStreamUrl() override { return {}; }
  int Play() override { return Log("Play"); }
  int Pause() override { return Log("Pause"); }
  int Teardown() override { return 0; }
  int StartRecord(CStringEx) override { return 0; }
  int StopRecord() override { return 0; }
  bool IsRecording() override { return false; }
  void EnablePlayAudio() override { Log("EnablePlayAudio"); }
  void DisablePlayAudio() override { Log("DisablePlayAudio"); }
  bool IsMute() override { return false; }
  bool UseCloudRecords() override {
    Log("UseCloudRecords");
    return true;
  }
  bool IsDecodeRenderEnabled() override { return true; }
  int EnableDecodeRender() override { return 0; }
  int DisableDecodeRender() override { return 0; }
  int StartTalk() override { return 0; }
  int StopTalk() override { return 0; }
  bool IsStartTalk() override { return false; }
  eSpeakStatus GetTalkStatus() override { return eTalkStatus_None; }
  int SendTalkAudio(unsigned char*, int) override { return 0; }
  int SetCameraDeviceCB(CameraDeviceCB* cb) override;
  CameraDeviceCB* GetCameraDeviceCB() override;
  int SetCameraDeviceAudioCB(CameraDeviceAudioCB*) override { return 0; }
  int SetCameraDeviceVideoCB(CameraDeviceVideoCB*) override { return 0; }
  int SetCameraDeviceFileCB(CameraDeviceFileCB*) override { return 0; }
  CameraDeviceStatus GetDeviceStatus() const override { return status.load(); }
  CameraStreamStatus GetStreamStatus() const override { return streamStatus_Unknown; }
  CameraDeviceDisconnectReason GetDisconnectReason() const override { return reason.load(); }
  int SubmitAjax(CStringEx) override { return -1; }
  int SubmitQivCmd(CStringEx) override { return -1; }
  int SubmitVumoCmdAsync(unsigned int, void*, unsigned int, HWND) override { return -1; }
  bool HasFeature(CStringEx) override { return false; }
  bool HasAuth(CStringEx) override { return false; }
  int Test(CStringEx) override { return 0; }
  int Snap(CStringEx path) override { return Log(std::string("Snap ") + path.c_str()); }
  bool IsSnaping() override { return false; }
  int SetParam(CStringEx name, int value) override;
  int SetParam(CStringEx, CStringEx) override { return 0; }
  CStringEx GetVodProgressInfo() override { return {}; }
  int Seek(double position) override;
  int SeekNvr(CStringEx url) override { return Log(std::string("SeekNvr ") + url.c_str()); }
  int RequestDownloadFile(CStringEx, CStringEx) override { return -1; }
  int GetDownloadFileInfo(tagDownloadFileInfo&) override { return -1; }
  int CancelDownloadFile() override { return -1; }
  bool IsPause() override { return paused.load(); }
  int GetPlayPos() override { return Log("GetPlayPos"); }
  int VodDownload(CStringEx) override { return -1; }
  void SetImageBufferCount(int) override {}
  void CloseVideo() override {}
  int GetVumoVideoHandle() override { return 0; }

 private:
  int Log(const std::string& line);
  mutable std::mutex lock_;
  std::vector<std::string> calls_;  // guarded by lock_
  CameraDeviceCB* cb_ = nullptr;    // guarded by lock_
};

// Records what a player tells its pane.
class HostRecorder : public LocalFilePlayerCB {
 public:
  void OnLocalFilePlayerEvent(LocalFilePlayer*, CStringEx text) override;
  std::vector<std::string> Texts() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> texts_;  // guarded by lock_
};
