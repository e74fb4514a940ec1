#pragma once
// A camera device for the record player tests (the panes' fake device with
// its calls kept): it keeps every call the player makes as a line ("StartConnect 10.0.0.5 80 admin pw", "SeekNvr
// media=...", "SetParam speed -11", "Seek 1.000", "GetPlayPos", ...), answers
// with a scripted status, reason and pause state, and raises events on its
// callback when the test says so.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "localfileplayer.h"
#include "support/live_fakes.h"

class ScriptedDevice : public FakeCameraDevice {
 public:
  // Counts the devices alive (a player must delete what it made).
  static std::atomic<int> alive;
  ScriptedDevice() {
    ++alive;
    status = deviceStatus_Connected;
  }
  ~ScriptedDevice() override { --alive; }

  std::atomic<bool> paused{false};

  std::vector<std::string> Calls() const;
  // Calls whose line starts with prefix.
  std::vector<std::string> CallsOf(const std::string& prefix) const;
  void ClearCalls();
  // Raises the event on the registered callback, on the calling thread.
  void Fire(const std::string& text);

  int StartConnect(CStringEx addr, int port, CStringEx user, CStringEx password) override;
  int StopConnect() override { return Log("StopConnect"); }
  int SetVideoWindow(long w) override { return Log("SetVideoWindow " + std::to_string(w)); }
  int SetStreamUrl(CStringEx url) override { return Log(std::string("SetStreamUrl ") + url.c_str()); }
  int Play() override { return Log("Play"); }
  int Pause() override { return Log("Pause"); }
  void EnablePlayAudio() override { Log("EnablePlayAudio"); }
  void DisablePlayAudio() override { Log("DisablePlayAudio"); }
  bool UseCloudRecords() override {
    Log("UseCloudRecords");
    return true;
  }
  int SetCameraDeviceCB(CameraDeviceCB* cb) override;
  CameraDeviceCB* GetCameraDeviceCB() override;
  int Snap(CStringEx path) override { return Log(std::string("Snap ") + path.c_str()); }
  int SetParam(CStringEx name, int value) override;
  int Seek(double position) override;
  int SeekNvr(CStringEx url) override { return Log(std::string("SeekNvr ") + url.c_str()); }
  bool IsPause() override { return paused.load(); }
  int GetPlayPos() override { return Log("GetPlayPos"); }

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
