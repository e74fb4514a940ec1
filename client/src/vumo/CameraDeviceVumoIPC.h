#pragma once
// CameraDeviceVumoIPC: a cloud camera as a camera device. A worker thread of
// its own opens the live or playback stream, runs the commands the operations
// post, decodes, draws and records the frames; settings commands run on the
// device's VumoCmdWorker. Operations return at once (StartTalk polls for the
// talk stream up to 2 s).
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CameraDeviceVumoBase.h"
#include "VumoCmdWorker.h"

class CameraDeviceVumoIPC : public CameraDeviceVumoBase {
 public:
  static constexpr int kOpenRetryMs = 1000;
  static constexpr int kIdleMs = 500;
  static constexpr int kEmptyQueueMs = 10;
  static constexpr int kTalkPollMs = 500;
  static constexpr int kTalkGiveUpMs = 2000;
  static constexpr int kMaxRecords = 720;
  static constexpr uint32_t kSeekDedupeMs = 4;
  static constexpr int kStallMs = 3000;  // no frame this long: the stream is opened again

  CameraDeviceVumoIPC();
  // Stops and joins the worker, closes the streams.
  ~CameraDeviceVumoIPC() override;

  int StartConnect(CStringEx addr, int port, CStringEx user, CStringEx password) override;
  int SetVideoWindow(long windowHandle) override;
  int SetStreamUrl(CStringEx url) override;
  int Play() override;
  int Pause() override;
  int StartRecord(CStringEx path) override;
  int StopRecord() override;
  void EnablePlayAudio() override;
  void DisablePlayAudio() override;
  bool UseCloudRecords() override;
  int StartTalk() override;
  int StopTalk() override;
  int SubmitVumoCmdAsync(unsigned int cmd, void* data, unsigned int length, HWND window) override;
  int Snap(CStringEx path) override;
  int SetParam(CStringEx name, int value) override;
  int Seek(double position) override;
  int GetVumoVideoHandle() override { return mPlayStream.load(); }

  // Starts the worker when it does not run: 0.
  int Start();
  // Opens the live or playback stream: 0, or -1 to be tried again.
  int OpenStream();

  // The speed index of the play library for a speed step (-4 .. 2).
  static int SpeedIndex(int speed);

 protected:
  void OnLibraryEvent(int32_t handle, int32_t type, const char* text) override;

 private:
  void Post(int command, int value = 0, int value2 = 0, const std::string& text = {},
            platform::WindowHandle window = 0);
  void Run();
  // false: the command must wait (a record start before the size is known).
  bool RunCommand(VumoDeviceCommand& cmd);
  void HandleFrame(VumoMediaFrame& frame);
  void CheckStall();
  void HandleEvent(const VumoDeviceCommand& cmd);
  void SendQueuedSettingsText();
  void TryBindWindow();
  void CloseStreams();

  // Playback.
  int OpenPlayback();
  void LoadCloudRecords(int day);
  void LoadNvrRecords(int day);
  void LoadCardRecords(int day);
  int FindRecord(int t) const;
  void DoSeek(int seconds);
  void NextRecord(int eventType);
  void ReportFrameTime(int64_t timeStamp);

  std::atomic<bool> mRunning{false};
  std::thread mWorker;
  VumoCommandQueue mCommands;
  std::atomic<platform::WindowHandle> mRequestedWindow{0};
  std::atomic<int> mVodChn{0};
  std::atomic<int> mVodBeginTime{0};
  std::atomic<bool> mCloudStorage{false};

  // Settings: the camera's command worker (made with the device id) and the
  // texts of type 1 the media worker sends.
  std::unique_ptr<VumoCmdWorker> mCmdWorker;
  std::mutex mTextsLock;
  std::deque<std::string> mSettingsTexts;  // guarded by mTextsLock

  // Seek dedupe (host thread).
  uint64_t mLastSeekMs = 0;
  double mLastSeekPos = -1;

  // Worker thread only.
  std::unique_ptr<VumoDeviceCommand> mPending;  // holds the queue until it runs
  std::vector<VumoRecordEntry> mRecords;
  int mCurrentRecord = 0;
  int mFirstRecordOffset = 0;
  int mLastFrameSecond = -1;
  int mLastReportedSecond = 0;
  uint64_t mLastFrameMs = 0;
};
