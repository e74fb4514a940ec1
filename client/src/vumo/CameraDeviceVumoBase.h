#pragma once
// CameraDeviceVumoBase: what the cloud camera and the cloud NVR channel share
// as camera devices: the frame queue fed by the streaming library's callbacks,
// the decoders, recording and snapshot, the talk timer, the parameter sets and
// the status reports. Operations a cloud device does not have answer -1 (or
// the neutral value) here; the subclasses override the rest.
//
// Threads: the host's (operations), the subclass's worker (decoding,
// recording), the library's callback threads (which only queue under the
// device list lock) and the talk timer's. Each device is named by a non-zero
// 32-bit id in the process-wide device list; the callbacks and the timer
// reach a device only through that list.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "SpsResolution.h"
#include "ZelkoraPullStream.h"
#include "VumoDeviceCommand.h"
#include "VumoMediaFrame.h"
#include "cameraaudiodecin.h"
#include "cameraaudiodecout.h"
#include "cameradevice.h"
#include "cameravideodecdisp.h"
#include "vumocms/audiocodec.h"

class CameraDeviceVumoBase : public CameraDevice {
 public:
  static constexpr size_t kMaxQueuedFrames = 60;
  static constexpr int kTalkPeriodMs = 40;
  static constexpr int kTalkBlockBytes = 2000;
  static constexpr uint32_t kRecordStartWaitMs = 10000;
  static constexpr int kRefreshEveryFrames = 100;
  static constexpr unsigned kRecordVideoCodec = 96;
  // 90 kHz steps: a frame without a usable stream time moves the clock by this.
  static constexpr uint32_t kVideoClockStep = 9000;
  static constexpr int64_t kMaxFrameGapMs = 10000;

  CameraDeviceVumoBase();
  // Leaves the device list first, so no callback queues into it afterwards.
  ~CameraDeviceVumoBase() override;

  // Set once the main frame begins to close: the stream callback ignores all
  // frames from then on.
  static void SetClosing(bool closing);
  // Where desktop alerts go (the program binds its alert; unbound: traced).
  static void SetAlertSink(std::function<void(const std::string&)> sink);

  // The device's id in the device list (non-zero).
  uint32_t Id() const { return mId; }
  // Frames queued now (tests).
  size_t QueuedFrames();

  // The pane's paint draws over the window: the last picture is drawn again,
  // else the pane shows its no-video picture over the stream.
  int RedrawVideo() override { return mVideo.Redraw(); }
  int StopConnect() override { return -1; }
  CStringEx GetCurStreamUrl() override { return ""; }
  int Teardown() override { return -1; }
  bool IsRecording() override { return mWriter.load() != 0; }
  bool IsMute() override { return !mAudioOn.load(); }
  bool IsDecodeRenderEnabled() override { return false; }
  int EnableDecodeRender() override { return -1; }
  int DisableDecodeRender() override { return -1; }
  bool IsStartTalk() override { return mTalking.load(); }
  eSpeakStatus GetTalkStatus() override { return static_cast<eSpeakStatus>(0); }
  int SendTalkAudio(unsigned char*, int) override { return -1; }
  int SetCameraDeviceCB(CameraDeviceCB* cb) override {
    mCallback.store(cb);
    return 0;
  }
  CameraDeviceCB* GetCameraDeviceCB() override { return mCallback.load(); }
  int SetCameraDeviceAudioCB(CameraDeviceAudioCB*) override { return -1; }
  int SetCameraDeviceVideoCB(CameraDeviceVideoCB*) override { return -1; }
  int SetCameraDeviceFileCB(CameraDeviceFileCB*) override { return -1; }
  CameraDeviceStatus GetDeviceStatus() const override { return mStatus.load(); }
  CameraStreamStatus GetStreamStatus() const override { return static_cast<CameraStreamStatus>(0); }
  CameraDeviceDisconnectReason GetDisconnectReason() const override { return mReason.load(); }
  int SubmitAjax(CStringEx) override { return -1; }
  int SubmitQivCmd(CStringEx) override { return -1; }
  bool HasFeature(CStringEx) override { return false; }
  bool HasAuth(CStringEx) override { return false; }
  int Test(CStringEx) override { return -1; }
  bool IsSnaping() override { return false; }
  int SetParam(CStringEx, CStringEx) override { return -1; }
  CStringEx GetVodProgressInfo() override { return ""; }
  int SeekNvr(CStringEx) override { return -1; }
  int RequestDownloadFile(CStringEx, CStringEx) override { return -1; }
  int GetDownloadFileInfo(tagDownloadFileInfo&) override { return -1; }
  int CancelDownloadFile() override { return -1; }
  bool IsPause() override { return false; }
  int GetPlayPos() override { return -1; }
  int VodDownload(CStringEx) override { return -1; }
  void SetImageBufferCount(int) override {}
  void CloseVideo() override {}

 protected:
  // The stream a frame or event of handle belongs to.
  int32_t PlayStream() const { return mPlayStream.load(); }
  int32_t TalkHandle() const { return mTalkHandle.load(); }

  // Takes the device out of the device list: no callback reaches it after
  // this returns. Subclass destructors call it first (idempotent).
  void LeaveDeviceList();

  // Reports the status when it differs from the last one.
  void ReportStatus(CameraDeviceStatus status);
  void Fire(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Alert(const std::string& text);

  // The oldest frame; *dropped: frames were pushed out of the full queue
  // since the last call.
  std::unique_ptr<VumoMediaFrame> TakeFrame(bool* dropped = nullptr);
  void ClearFrames();
  // Queues a frame of this device (list lock held by the caller); false when
  // refused (playback with a full queue).
  bool QueueFrame(std::unique_ptr<VumoMediaFrame> frame);

  // Recording (worker thread).
  bool CanOpenRecording() const { return mSets.width > 0 && mSets.height > 0 && mSets.Complete(); }
  void OpenRecording(const std::string& path);
  void CloseRecording();
  void WriteVideo(const VumoMediaFrame& frame);
  void WriteAudio(const VumoMediaFrame& frame);
  // A kRecordStart command: opens the recording when ready; false keeps the
  // command for later, until it has waited kRecordStartWaitMs.
  bool RunRecordStart(const VumoDeviceCommand& cmd, bool ready);
  // Snapshot of a decoded picture when a path is waiting (worker thread).
  void SnapIfAsked(const tagVideoDecodeOutputInfo& info);
  // A decoded picture (none when info has no data): its size checked against
  // the parameter sets, and the snapshot taken if one waits (worker thread).
  void TakeDecoded(const tagVideoDecodeOutputInfo& info);

  // Talk: capture, encoder and the 40 ms timer. StartTalkTimer: false when no
  // timer could be made.
  bool StartTalkTimer();
  // Talk is on: capture and a fresh G.711 encoder, then the timer (false
  // when it could not be made).
  bool BeginTalk();
  void StopTalkTimer();
  // One tick: sends every non-empty captured block.
  void TalkTick();

  // A library event for this device, run later on the worker: the subclass
  // posts it to its own queue (called with the list lock held: no blocking).
  virtual void OnLibraryEvent(int32_t handle, int32_t type, const char* text) = 0;

  std::atomic<CameraDeviceCB*> mCallback{nullptr};
  std::atomic<CameraDeviceStatus> mStatus{deviceStatus_Unknown};
  std::atomic<CameraDeviceDisconnectReason> mReason{static_cast<CameraDeviceDisconnectReason>(0)};
  std::string mDevId;  // set before the worker starts
  std::atomic<int> mMainStream{0};
  std::atomic<bool> mConnected{false};
  std::atomic<bool> mAudioOn{false};
  std::atomic<bool> mTalking{false};
  std::atomic<bool> mPlaybackMode{false};
  std::atomic<int32_t> mPlayStream{0};
  std::atomic<int32_t> mTalkHandle{0};
  std::atomic<platform::WindowHandle> mBoundWindow{0};
  // The window the host gave last (0 after a clear). A repeated window is
  // told by this, not by the worker's binding: a clear still queued there
  // would undo a bind skipped on the binding's word.
  std::atomic<platform::WindowHandle> mWindowAsked{0};

  // Worker thread only (mVideo's Redraw also from the host's paint: it takes
  // the decoder's own lock).
  CameraVideoDecDisp mVideo;
  CameraAudioDecOut mAudioOut;
  ParameterSets mSets;
  int mAudioType = -1;
  std::string mSnapPath;
  std::string mRecordPath;
  uint32_t mVideoClock = 0;
  int64_t mLastVideoMs = -1;  // stream time (ms) of the last recorded picture
  uint32_t mAudioClock = 0;
  int mVideoFramesWritten = 0;
  bool mWaitKeyFrame = true;
  int mRecordAudioType = -1;  // 8: the recording has an A-law track
  bool mRecordDropSeen = false;  // frames were lost: the recording waits for a key frame
  std::atomic<unsigned> mWriter{0};

  // Talk: capture and encoder are touched by the host thread while no timer
  // runs, and by the timer thread while one runs.
  CameraAudioDecIn mTalkIn;
  AudioCodecHandle mTalkCodec{};
  uint32_t mTalkTimer = 0;  // host thread only

 private:
  static uint8_t OnStreamFrame(int32_t handle, const ZelkStreamFrame* frame, void* context);
  static void OnStreamEvent(int32_t handle, int32_t type, const char* text, int32_t, int32_t);
  static void OnTalkTimer(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t, uintptr_t);

  uint32_t mId = 0;
  std::mutex mFramesLock;
  std::deque<std::unique_ptr<VumoMediaFrame>> mFrames;  // guarded by mFramesLock
  std::atomic<bool> mDroppedFrame{false};               // set by the callback, taken by the worker
};
