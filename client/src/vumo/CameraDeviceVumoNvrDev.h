#pragma once
// CameraDeviceVumoNvrDev: one cloud NVR as its channels share it. Its thread
// opens the live stream of a channel when a pane shows it, moves the frames
// of the channel attached last into that channel's buffers, and runs the
// channels' settings commands. At most 32 channel devices hold one object;
// more of the same NVR get another. Objects are found by the NVR's device id
// and named by a positive 32-bit id.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "VumoCmdWorker.h"
#include "VumoDeviceCommand.h"

class CameraDeviceVumoNvrIpc;

class CameraDeviceVumoNvrDev {
 public:
  static constexpr int kMaxUsers = 32;
  static constexpr int kMaxObjectsPerDevice = 32;
  static constexpr int kMaxChannel = 64;

  // An object of the NVR with a free place (users + 1), or a new one; null
  // when 32 full objects of that id exist. Host thread.
  static CameraDeviceVumoNvrDev* Acquire(const std::string& deviceId);
  // Detaches the channel at once (no frame reaches the device after this
  // returns), users - 1; the last user destroys the object. Host thread.
  static void Release(CameraDeviceVumoNvrDev* nvr, CameraDeviceVumoNvrIpc* device, int channel);
  // Objects alive now (tests).
  static int Count();

  // The object's positive 32-bit id.
  uint32_t Id() const { return mId; }
  bool IsReady() const { return mReady.load(); }
  int Users() const { return mUsers; }
  // Posts the attach of a channel device (channel 1 to 64).
  void Attach(CameraDeviceVumoNvrIpc* device, int channel);
  // Runs a settings command for the channel (the NVR variant).
  int Submit(int cmd, int channel, const void* data, unsigned length, platform::WindowHandle window);
  void SetAudioChannel(int channel) { mAudioChannel.store(channel); }
  int AudioChannel() const { return mAudioChannel.load(); }

 private:
  explicit CameraDeviceVumoNvrDev(std::string deviceId);
  ~CameraDeviceVumoNvrDev();
  void Run();
  void RunCommand(const VumoDeviceCommand& cmd);

  const std::string mDeviceId;
  uint32_t mId = 0;
  int mUsers = 0;  // host thread only
  std::atomic<bool> mRunning{true};
  std::atomic<bool> mReady{false};
  std::atomic<int> mAudioChannel{0};
  VumoCommandQueue mCommands;
  std::unique_ptr<VumoCmdWorker> mSettings;
  // The channel table: written by attach/detach, read by the thread while it
  // hands a frame to the channel, all under mTableLock.
  std::mutex mTableLock;
  CameraDeviceVumoNvrIpc* mChannels[kMaxChannel + 1] = {};  // guarded by mTableLock
  int mCurrentChannel = -1;                                 // guarded by mTableLock; index (channel - 1)
  std::thread mThread;
};
