#pragma once
// CSurveillPoint: one channel of one device shown in one video window of the
// host. The point owns a live player (made by the first StartPreview) and a
// play thread that logs in, starts the stream, keeps it alive (a pass every
// 10 ms that the player answers without traffic while data arrive), switches
// channels and reconnects, telling the host through posted window messages
// (VYRBASE_MSG_POINT_STATUS) and its status callback.
//
// Threads: the host calls the public operations; the play thread runs Play;
// the device library reports status on threads of its own (OnNetstat and the
// host's NetstatCallback run there). The host must not call Clear,
// StartPreview or the destructor of one point from two threads at once. Clear
// from the play thread (in a host callback) only stops it: the next Clear, or
// the destructor, collects the thread and the player. Without a live player
// the forwarding operations answer a neutral value and do nothing.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vyrbase/RealPlayer.h"

class VYRBASE_API CSurveillPoint {
 public:
  CSurveillPoint();
  CSurveillPoint(const CSurveillPoint&) = delete;
  CSurveillPoint& operator=(const CSurveillPoint&) = delete;

  virtual void CloseDevice();
  virtual int NVRGetConfig(long code, void* in, long inLen, void* out, long outLen, long* outWritten);
  virtual int NVRSetConfig(long code, void* in, long inLen, void* out, long outLen, long* outWritten);
  virtual int GetChannelCount();
  virtual int VodPause(int pause);
  virtual double VodGetPlayPos();
  virtual void VodSetPlayPos(double pos);
  virtual int VodSetSpeed(KX_PLAY_SPEED_E speed);
  virtual int VodSetBackSpeed(KX_PLAY_SPEED_E speed);
  virtual int VodSeek(int seconds);
  virtual void CloseStream();
  // Clear(), then the members.
  virtual ~CSurveillPoint();
  virtual int GetCurChannelIndex();
  virtual unsigned GetDevHandle() const;
  virtual int IsNvrRecording();
  virtual int CallPreset(int preset);
  virtual void DealPtz(int command, int speed, int start);

  // Life cycle.
  int StartPreview();
  int StopPreview();
  void Clear();

  // Members only.
  void SetDeviceInfo(const surveillpoint_info_t* info);
  const surveillpoint_info_t* GetDeviceInfo() const { return &mDeviceInfo; }
  void SetChannel(const char* channel);
  void SwitchChannel(unsigned index) { mChannelIndex.store(static_cast<int>(index)); }
  void SetMaxReconnect(int count) { mMaxReconnect.store(count); }
  void SetDevHandle(unsigned handle) { mDevHandle.store(handle); }
  void SetMsgWnd(HWND wnd) { mMsgWnd.store(wnd); }
  HWND GetMsgWnd() const { return mMsgWnd.load(); }
  void SetVideoWndHandle(HWND wnd);
  HWND GetVideoWndHandle() const { return mVideoWnd.load(); }
  int SetDrawCallback(DrawCallback callback, void* user);
  int SetYuvCallback(YuvCallback callback, void* user);
  void SetNetstatCallback(NetstatCallback callback, void* user);
  void SetStreamCheckerFlag(int flag) { mStreamChecker.store(flag); }
  int GetNetStatus() const { return mNetStatus.load(); }
  int IsTalk() const { return mTalk.load(); }
  int IsAudioOut() const { return mAudioOut.load(); }
  int IsRealTimeMode() const;
  CRealPlayer* GetRealPlayer() const { return mPlayer; }
  void SetPtzControl(int) {}
  int SetBackMode(int, int) { return 0; }

  // Forwarded to the live player.
  void EnablePlayer(int enable);
  int SnapPic(std::string path, KX_SNAPSHOT_FORMAT_E format);
  int SnapPicInPath(char* path);
  int StartRecord(std::string path);
  int StopRecord();
  int IsRecording();
  unsigned long GetRecordFileSize();
  int SetPreRecord(int enable, short seconds);
  int StartTalk(int on);
  int SetAudioRender(int on);
  int SetPlayerAttr(const KX_PLAYER_ATTR* attr);
  int SetImageParam(KX_COLOR_INFO_S& param);
  int GetImageParam(KX_COLOR_INFO_S& param);
  int TimeSync();
  int StartCollectAudio(int on, char* path);
  void SetMotionDetectionGrid(int show, const char* grid);
  void SetAssistWndHandle(HWND wnd);
  void SetRecordStopCallback(RecordStopCallback callback, void* user);
  const tagKX_STREAM_INFO* GetStreamInfo() const;
  int GetVideoWidth();
  int GetVideoHeight();
  int IsPlay();
  int IsPause();
  int IsStreaming();
  int GetChannelIndex(const char* name);
  const char* GetChannel() const;
  const char* GetChannel(int i) const;
  std::string GetCurChannel();
  unsigned GetStreamHandle();
  unsigned GetPlayerHandle();

  // Status callback given to every live player the point makes (user: the point).
  static int OnNetstat(unsigned handle, tagLIVE_NET_STAT status, void* user);

  // Motion-detection regions, zoom and 3D positioning on the video window.
  void AddMDRegion(VIDEO_WND_REGION_T& region);
  void ClearMDAreas();
  void HideMDGrids();
  int GetMDGridData(char* buffer, int length);
  void AreaZoom(VIDEO_WND_REGION_T& region);
  void _3DPositioning(VIDEO_WND_REGION_T& region);
  void _3DPositioning(VIDEO_WND_LBUTTON_DBL_CLK_POINT_T& point);

  // Records by type and the periodic record check.
  int StartManualRecord(const std::string& root, Record_Type type);
  void CheckRecord(int manualSeconds, int alarmSeconds, int maxBytes);
  void SetRecordPath(const std::string& path);

 protected:
  virtual void CheckSwitchChannel();
  virtual int IsPlayNvr();
  virtual int GetMaxReconnect();
  virtual int IsPlayback();
  virtual int PlayStream();

  void Play();
  void CheckNetStatus();
  static void _ThreadPlay(CSurveillPoint* point);
  std::string GetMDDescString();
  std::string GetFilePath(std::string path);
  // The file a record of `type` under `root` would start now.
  std::string NewRecordFile(const std::string& root, int type);
  // Copies of the shared texts, taken under their lock.
  surveillpoint_info_t DeviceInfoCopy() const;
  std::string ChannelText() const;
  void PostToVideoWnd(uint64_t wparam);

  DrawCallback mDrawCallback = nullptr;
  void* mDrawUser = nullptr;
  YuvCallback mYuvCallback = nullptr;
  void* mYuvUser = nullptr;
  std::atomic<int> mStreamChecker{1};
  std::atomic<HWND> mMsgWnd{0};
  CRealPlayer* mPlayer = nullptr;  // owned; made by StartPreview, deleted by Clear under mPlayerGuard
  // Taken by Clear while it deletes the player and by helper threads of
  // derived points while they use it.
  std::mutex mPlayerGuard;
  std::atomic<int> mCurChannelIndex{0};
  std::atomic<int> mChannelIndex{0};
  std::thread mPlayThread;
  // Set by the play thread itself: Clear tells its own thread from the host's
  // without reading mPlayThread, which the host writes.
  std::atomic<std::thread::id> mPlayThreadId{};
  std::atomic<bool> mThreadRunning{false};  // the thread handle counts as set
  std::atomic<bool> mThreadDone{false};     // the thread function has returned
  std::atomic<int> mPreview{0};
  std::atomic<int> mStop{0};
  // Guards mDeviceInfo and mChannel, which the host and the play thread share.
  mutable std::mutex mTextLock;
  surveillpoint_info_t mDeviceInfo;
  std::string mChannel;
  KX_PLAYER_ATTR mPlayerAttr{};
  std::atomic<int> mStatusPosted{0};
  std::string mRecordPath;
  std::string mRecordFile;  // the file of the last record started by type
  std::atomic<int> mTalk{0};
  std::atomic<int> mAudioOut{0};
  std::atomic<int> mReconnectCount{0};
  std::atomic<HWND> mVideoWnd{0};
  std::atomic<int> mNetStatus{-1};
  std::vector<platform::Rect> mMDRegions;
  int mRecordType = -1;
  uint32_t mRecordStartTick = 0;
  std::atomic<unsigned> mDevHandle{0};
  // The handle of an NVR login in progress, written by kx_net; accessed
  // through std::atomic_ref only.
  alignas(std::atomic_ref<unsigned>::required_alignment) unsigned mLoginSlot = 0;
  NetstatCallback mNetstatCallback = nullptr;
  void* mNetstatUser = nullptr;
  std::atomic<int> mMaxReconnect{3};
};
