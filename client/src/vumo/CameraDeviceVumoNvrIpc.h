#pragma once
// CameraDeviceVumoNvrIpc: one channel of a cloud NVR as a camera device. It
// holds the NVR object (shared with the NVR's other channels) while a window
// is set; the NVR object feeds its buffers and a thread of its own decodes,
// draws and records them.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CameraDeviceVumoBase.h"

class CameraDeviceVumoNvrDev;

// One buffered frame.
struct VumoAVBuffer {
  static constexpr int kStep = 131072;
  enum : int { kH264 = 1, kPcm = 2, kAlaw = 3, kH265 = 4 };
  std::unique_ptr<uint8_t[]> data;
  int capacity = 0;  // a multiple of kStep
  int length = 0;
  int samplesPerSecond = 0;
  int type = 0;
  int timeStamp = 0;
  bool keyFrame = false;
};

class CameraDeviceVumoNvrIpc : public CameraDeviceVumoBase {
 public:
  static constexpr size_t kMaxFilled = 9;

  // Starts the channel thread.
  CameraDeviceVumoNvrIpc();
  ~CameraDeviceVumoNvrIpc() override;

  int StartConnect(CStringEx addr, int port, CStringEx user, CStringEx password) override;
  int SetVideoWindow(long windowHandle) override;
  int SetStreamUrl(CStringEx url) override;
  int Play() override { return -1; }
  int Pause() override { return -1; }
  int StartRecord(CStringEx path) override;
  int StopRecord() override;
  void EnablePlayAudio() override;
  void DisablePlayAudio() override;
  bool UseCloudRecords() override { return true; }
  int StartTalk() override;
  int StopTalk() override;
  int SubmitVumoCmdAsync(unsigned int cmd, void* data, unsigned int length, HWND window) override;
  int Snap(CStringEx path) override;
  int SetParam(CStringEx, int) override { return -1; }
  int Seek(double) override { return -1; }
  // The id of the NVR object held, 0 when none.
  int GetVumoVideoHandle() override;

  int Channel() const { return mChannel.load(); }
  // NVR thread: one frame for this channel; 1 when buffered.
  int VumoAVDataSend(const VumoMediaFrame& frame);
  // Channel thread: the oldest buffered frame into out (grown as needed).
  int VumoAVDataGet(VumoAVBuffer& out);
  size_t FilledBuffers();

 protected:
  void OnLibraryEvent(int32_t handle, int32_t type, const char* text) override;

 private:
  friend class CameraDeviceVumoNvrDev;
  void Post(int command, int value = 0, const std::string& text = {}, platform::WindowHandle window = 0);
  void Run();
  bool RunCommand(VumoDeviceCommand& cmd);
  void HandleBuffer(const VumoAVBuffer& buf);
  void ReleaseNvr();

  std::atomic<bool> mRunning{true};
  std::atomic<int> mChannel{0};
  std::atomic<bool> mGotKeyFrame{false};
  CameraDeviceVumoNvrDev* mNvr = nullptr;  // host thread only
  std::atomic<uint32_t> mNvrId{0};
  std::atomic<bool> mNvrReady{false};
  std::atomic<platform::WindowHandle> mRequestedWindow{0};
  VumoCommandQueue mCommands;
  std::mutex mFilledLock;
  std::deque<std::unique_ptr<VumoAVBuffer>> mFilled;  // guarded by mFilledLock
  std::mutex mFreeLock;
  std::deque<std::unique_ptr<VumoAVBuffer>> mFree;  // guarded by mFreeLock
  std::unique_ptr<VumoDeviceCommand> mPending;      // channel thread only
  std::thread mThread;
};
