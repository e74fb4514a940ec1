#pragma once
// RecordPlayerBase: what the NVR and the cloud record players share. Both play
// one remote recording through a camera device they own and learn the play
// position from the device's events; the operations here only forward to the
// device or answer what the local file player would.
//
// Threads: the interface operations run on the UI thread; the device calls
// OnDeviceEvent on its own thread. The position, the begin time and the
// seeking flag are written there and read on the UI thread, each as one atomic
// word. The device is created and destroyed on the UI thread only, and its
// destructor waits for its thread, so no event arrives after Close.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "cameradevice.h"
#include "localfileplayer.h"
#include "stringex.h"

// Makes the camera device a player drives; the default of each player makes
// the program's device, tests give their own. The caller owns the result and
// deletes it through CameraDevice; null when none can be made.
using RecordDeviceMaker = std::function<CameraDevice*()>;

// The speed level a record device understands for x times normal speed
// (tolerance 0.000001): 1, 2, 4 ... 32 give 0 to 5, 1/2 ... 1/32 give -1 to
// -5, anything else 0. Backward adds 10 to the forward levels and takes 10
// from the slow ones (1 -> 10, 1/2 -> -11).
int RecordSpeedLevel(double speed, bool backward);

// The progress text of the record players.
CStringEx RecordProgressText(int totalSeconds, int position);

// The play-done event the players raise for their pane.
CStringEx RecordPlayDoneText(const CStringEx& path);

// The value of key in an event text whose value follows "key:" or "key=",
// also behind "ack=" (the device's replies to position requests); def when
// absent.
int RecordReplyValue(CStringEx text, const char* key, int def);

// Interface is NvrFilePlayer or VumoCloudPlayer.
template <class Interface>
class RecordPlayerBase : public Interface, public CameraDeviceCB {
 public:
  explicit RecordPlayerBase(RecordDeviceMaker maker) : mMakeDevice(std::move(maker)) {}
  ~RecordPlayerBase() override { DestroyDevice(); }
  RecordPlayerBase(const RecordPlayerBase&) = delete;
  RecordPlayerBase& operator=(const RecordPlayerBase&) = delete;

  int RedrawVideo() override { return 0; }
  int Close() override {
    DestroyDevice();
    return 0;
  }
  int SetUserData(int) override { return 0; }
  int GetUserData() override { return 0; }
  int64_t GetBeginTime() override { return static_cast<int64_t>(mBeginTime.load()); }
  int SetVideoWindow(long window) override { return mDevice ? mDevice->SetVideoWindow(window) : -1; }
  int Play() override { return mDevice ? mDevice->Play() : -1; }
  int Pause() override { return mDevice ? mDevice->Pause() : -1; }
  int GetPlayStatus() override {
    if (!mDevice) return 0;
    if (mSeeking.load()) return 1;
    if (mDevice->GetDeviceStatus() != deviceStatus_Connected) return 0;
    return mDevice->IsPause() ? 2 : 1;
  }
  void EnablePlayAudio() override {
    if (mDevice) mDevice->EnablePlayAudio();
  }
  void DisablePlayAudio() override {
    if (mDevice) mDevice->DisablePlayAudio();
  }
  bool IsMute() override { return false; }
  int Snap(CStringEx path) override { return mDevice ? mDevice->Snap(path) : -1; }
  bool IsSnaping() override { return false; }
  int EndSeek() override { return 0; }
  int SetLocalFilePlayerCB(LocalFilePlayerCB* cb) override {
    mHost.store(cb);
    return 0;
  }
  // The players keep the pane's callback to themselves.
  LocalFilePlayerCB* GetLocalFilePlayerCB() override { return nullptr; }
  double GetSpeed() override { return mSpeed; }

  // The device, for tests; null when none is open.
  CameraDevice* GetDevice() const { return mDevice.get(); }
  bool IsSeeking() const { return mSeeking.load(); }

 protected:
  struct DeviceDeleter {
    void operator()(CameraDevice* d) const { delete d; }
  };

  // A new device registered to this player; false when none could be made.
  bool MakeDevice() {
    mDevice.reset(mMakeDevice ? mMakeDevice() : nullptr);
    if (!mDevice) return false;
    mDevice->SetCameraDeviceCB(this);
    return true;
  }
  void DestroyDevice() { mDevice.reset(); }

  // Passes the text to the pane when it has a callback.
  void ToHost(const CStringEx& text) {
    if (LocalFilePlayerCB* cb = mHost.load()) cb->OnLocalFilePlayerEvent(this, text);
  }

  RecordDeviceMaker mMakeDevice;
  std::unique_ptr<CameraDevice, DeviceDeleter> mDevice;  // UI thread only
  std::atomic<LocalFilePlayerCB*> mHost{nullptr};        // not owned
  std::atomic<int64_t> mCurrentSecond{0};                // written by the device thread
  std::atomic<int32_t> mBeginTime{0};                    // seconds since 1970
  std::atomic<bool> mSeeking{false};
  int mTotalSeconds = 0;
  double mSpeed = 1.0;
};
