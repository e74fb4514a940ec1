#pragma once
// CameraRecording: a camera's local recording, apart from its tree item. At
// every tick it decides whether the camera must record and why (manual,
// schedule, motion alarm, alarm input), ends the running file when it must
// and goes on in the next one, names the files (after their first picture,
// through the device) with the rows they announce, and keeps the three week
// masks. It asks the camera's devices to record; what they report comes
// back through the item. UI thread; no widgets.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "DBRows.h"
#include "RecordFileNames.h"
#include "platform/profile.h"

class AppConfig;
class CameraDevice;

class CameraRecording {
 public:
  // Record length and alarm length without settings.
  static constexpr int kDefaultSwitchMinute = 10;
  static constexpr int kDefaultAlarmSeconds = 20;

  // What the recording needs of its camera; borrowed, read at each call.
  class Camera {
   public:
    virtual ~Camera() = default;
    // The camera's main-stream and sub-stream devices (null when none).
    virtual CameraDevice* MainDevice() const = 0;
    virtual CameraDevice* SubDevice() const = 0;
    // Shown in a video pane: recording needs one, whose index (from 0)
    // names the file and goes into the row.
    virtual bool IsShownInPane() const = 0;
    virtual int PaneIndex() const = 0;
    // The section of vyr.ini that keeps the masks ("ipcam_<id>").
    virtual int DeviceId() const = 0;
    // The record settings; null: nothing is recorded.
    virtual const AppConfig* Settings() const = 0;
    // The operator's manual recording: set by a start of kind 1, cleared by
    // a stop that asks it.
    virtual bool ManualRecording() const = 0;
    virtual void SetManualRecording(bool on) = 0;
    // platform::NowMs() of the camera's last motion and input alarm (0: none).
    virtual uint64_t LastMotionTick() const = 0;
    virtual uint64_t LastIoAlarmTick() const = 0;
    // Announces the row of a file the device is about to make (unset: none).
    // Called on the device's thread: the function must be safe there.
    virtual std::function<void(const RecordRow& row)> RowAnnouncer() const = 0;
  };

  explicit CameraRecording(Camera& camera) : mCamera(camera) {}
  CameraRecording(const CameraRecording&) = delete;
  CameraRecording& operator=(const CameraRecording&) = delete;

  // ---- Week masks (vyr.ini, section "ipcam_<deviceId>").
  // Stores a 42-byte mask of kind 2, 3 or 4: 0; -1 (nothing stored) for any
  // other kind.
  int SetRecordTimeMask(int kind, const void* mask);
  // The mask of kind 2, 3 or 4; null for any other kind.
  const uint8_t* GetRecordTimeMask(int kind) const;
  // All three masks zero, then each stored one that reads back whole.
  void LoadRecordTimeMasks(const platform::ProfileSnapshot& ini);
  // Whether the kind's mask holds the half hour of t (now when absent);
  // false for any other kind.
  bool IsInRecordTime(int kind, std::optional<time_t> t = std::nullopt) const;

  // ---- Recording. tick is platform::NowMs(), t the wall clock.
  // Starts a file of the kind on the recording device: 0, or -1 (no disk
  // space, not shown, already recording, no device, no settings). Kind 1 sets
  // the manual flag first, also when the start fails.
  int StartRecord(int kind, uint64_t tick, time_t t);
  // Clears the manual flag when asked; stops each device that records. 0.
  int StopRecord(bool clearManual);
  // The kind the masks and alarms call for now: 4, 3, 1, 2, else 0.
  int DecideRecordKind(uint64_t tick, time_t t) const;
  // Whether the running file must end now.
  bool ShouldSwitchRecordFile(uint64_t tick, time_t t) const;
  // The tick's step: start what is decided, end and go on from a file that
  // must switch. Nothing without record settings.
  void RecordStep(uint64_t tick, time_t t);
  // A running recording goes on in a new file of kind (the pane moved, or
  // its file must switch); without a way to go on, a stop and a start.
  void NextRecordFile(int kind, uint64_t tick, time_t t);
  // The device that records, null when none.
  CameraDevice* RecordingDevice() const;
  bool IsRecording() const { return RecordingDevice() != nullptr; }
  // The camera is shown in a video pane (recording needs one).
  bool IsShownInPane() const { return mCamera.IsShownInPane(); }
  // A device's start event for path with error: the file the device named
  // becomes the record file.
  void OnStartEvent(CameraDevice* device, const std::string& path, int error);

  int GetRecordKind() const { return mRecordKind; }
  const std::string& GetRecordFile() const { return mRecordFile; }

 private:
  // Names the file after its first picture (through the device), announces
  // its row and asks device to record it (a switch goes on from the running
  // file). 0, or -1 when no name is free.
  int BeginFile(CameraDevice* device, int kind, uint64_t tick, time_t t, bool switching);
  void StopDevicesRecording();
  uint8_t* MaskOf(int kind);

  Camera& mCamera;
  uint8_t mScheduleMask[kRecordTimeMaskSize] = {};
  uint8_t mMotionMask[kRecordTimeMaskSize] = {};
  uint8_t mIoMask[kRecordTimeMaskSize] = {};
  int mRecordKind = kRecordNone;
  std::string mRecordFile;
  time_t mRecordStartTime = 0;
  uint64_t mRecordStartTick = 0;
};
