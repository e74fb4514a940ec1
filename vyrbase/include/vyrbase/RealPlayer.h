#pragma once
// CRealPlayer: plays the live stream of one channel, of a device it logs in to
// itself (KX_NET_*) or of an NVR whose login the caller holds (NVR_NET_*). It
// opens the outside player at the first key frame, feeds it, hands alarm
// texts to the video window, records with a pre-record buffer in front, and
// offers talk, PTZ, presets, image parameters, time setting, zoom and the
// motion-detection grid.
//
// Threads: the start, stop, record and window operations take the player lock
// and may block on the network (login, stream start). Stream packets arrive on
// a thread of the device library (HandleStream), which never takes the player
// lock: a stop that holds it while the library ends the stream cannot wait on
// a callback that waits for it. Packet handling and the record state are
// handed between the stream thread and host operations as stream work; the
// short lock of that hand-over is never held across a call into either
// library.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "vyrbase/Player.h"

class CPreRecordMgn;

class VYRBASE_API CRealPlayer : public CPlayer {
 public:
  // Start results.
  static constexpr int kStarted = 20000;
  static constexpr int kRunning = 20001;
  static constexpr int kFailed = -1;
  static constexpr int kNoNvrHandle = -1001;

  CRealPlayer();
  // Clear(): stops, closes the player and logs out.
  ~CRealPlayer() override;

  virtual void OnAlarm(unsigned char* text);
  virtual void OnStartRecord();
  virtual void OnStopRecord();

  // Plays a device channel: logs in when needed, reads the channel list,
  // sets the device clock and starts the stream. kStarted, kRunning (a stream
  // runs and data arrive) or kFailed.
  int StartPlay(int channelIndex, const std::string& user, const std::string& password,
                const std::string& address, int port, int connectMode, HWND videoWindow, std::string channel);
  // Plays a stream of an NVR login held by the caller (user and password are
  // not used). kStarted, kRunning, kFailed, kNoNvrHandle for a zero handle.
  int StartPlayNvr(unsigned nvrHandle, std::string channel, const std::string& user, const std::string& password,
                   const std::string& address, int port, int connectMode, HWND videoWindow);
  // Stops recording and the stream; the player and the login stay. Posts
  // 3073 (0, 5) to the video window.
  void StopPlay();
  // StopPlay, closes the player, forgets the channels, logs out and deletes
  // the pre-record buffer.
  void Clear();
  // Aborts a login in progress (and an NVR stream start that left a handle).
  void CancelLogin();

  // Callbacks of the device library; user is the CRealPlayer. Always 0.
  static int OnStreamFunc(unsigned handle, int kind, const unsigned char* data, int length, uint64_t timeStamp,
                          const tagKX_STREAM_INFO* info, void* user);
  static int OnNetStatusFunc(unsigned handle, tagLIVE_NET_STAT status, void* user);
  static int OnTalkFunc(unsigned handle, int kind, const unsigned char* data, int length, uint64_t timeStamp,
                        const tagKX_STREAM_INFO* info, void* user);

  int StartTalk(int on);
  int DealPtz(int command, int param1, int param2);
  int CallPreset(int preset);
  int SetImageParam(KX_COLOR_INFO_S& param);
  int GetImageParam(KX_COLOR_INFO_S& param);
  // Hands the device the NTP server of the profile's [VyrBase]
  // TimeSyncServer as read at the last start (at most 31 characters); an
  // empty value sends nothing and returns 0.
  int TimeSync();
  int SetVideoZoomRect(const platform::Rect& rect);
  int IsZoomingRect() const { return m_zooming.load(); }
  void SetMotionDetectionGrid(int kind, const char* text);
  int SetPlayerAttr(const KX_PLAYER_ATTR* attr);
  void SetAssistWndHandle(HWND window);
  void EnablePlayer(int enable);
  int GetPicSize(unsigned& width, unsigned& height);
  int GetVideoWidth() const { return m_streamInfo.videoWidth; }
  int GetVideoHeight() const { return m_streamInfo.videoHeight; }
  const tagKX_STREAM_INFO* GetStreamInfo() const { return &m_streamInfo; }
  unsigned GetStreamHandle() const { return m_stream.load(); }
  unsigned GetDevHandle() const { return m_device.load(); }
  int IsStreaming() const { return m_dataSeen.load() ? 1 : 0; }
  // The current channel text; valid until the channel changes.
  const char* GetChannel() const;
  // Channel i of the device, "" when out of range; valid until the list changes.
  const char* GetChannel(int i) const;
  std::string GetCurChannel() const;
  int GetChannelCount() const;
  void SetNetstatCallback(NetstatCallback callback, void* user);
  void SetRecordStopCallback(RecordStopCallback callback, void* user);
  void SetWriteMp4ErrorCallback(WriteMp4ErrorCallback callback, void* user);
  void SetStreamCheckerFlag(int flag) { m_streamChecker.store(flag); }
  int StartAlarm() { return 0; }
  int InitStream() { return 0; }
  void AddChannel() {}
  // A non-zero id of this player, unique in the process: the wParam of the
  // alarm message (an address never leaves in a message).
  uint32_t GetPlayerId() const { return m_id; }

  // Recording. StartRecord: 0 while a record file is open; else creates the
  // folder and the file and returns 1 when it was created.
  int StartRecord(const std::string& path);
  // 0 without a record file; else closes it (a file under 10240 bytes is
  // deleted), reports the stop and returns 1.
  int StopRecord();
  void CheckRecordFileSize();
  int IsRecording() const { return m_recording.load(); }
  // Bytes of live frames written since the record began.
  unsigned long GetRecordFileSize() const { return m_recordBytes.load(); }
  // enable 0 removes the buffer (1). Else 0 when not playing or seconds is
  // outside 1..3600, 1 when a buffer of `seconds` was made.
  int SetPreRecord(int enable, int seconds);
  int PushPreRecordFrame(int isVideo, const unsigned char* data, int length, unsigned long timeStamp);
  int PopPreRecordFrameToFile();

 protected:
  // The body of OnStreamFunc, on the device library's thread.
  int HandleStream(unsigned handle, int kind, const unsigned char* data, int length, uint64_t timeStamp);
  // Stream work: the player handle, the record state and the pre-record
  // buffer change and are used only by the one thread that holds the work
  // (the stream thread for a packet, or a host operation). m_streamLock guards
  // the hand-over alone and is never held across a call into another library.
  void BeginStreamWork();
  void EndStreamWork();
  // Opens the outside player on the stream's first key frame; in stream work.
  void OpenPlayerInWork(const unsigned char* data, int length);
  // Takes the outside player out of use, then closes it (outside stream work).
  void ClosePlayer();
  // The record branch of a packet; true when the record file refused it. In
  // stream work, as are the next three.
  bool RecordPacketInWork(int kind, const unsigned char* data, int length, uint64_t timeStamp);
  int PushPreRecordFrameInWork(int isVideo, const unsigned char* data, int length, unsigned long timeStamp);
  int PopPreRecordFrameToFileInWork();
  int MakePreRecordInWork(int seconds);
  void NotifyStatus(unsigned handle, int status);
  // The stall path of both start calls: detaches the second window, stops
  // and closes the player; the second window becomes pending again.
  void DropStalledPlayer();
  void PostStatus(unsigned handle, int status);
  void ReadTimeSyncServer();

  std::mutex m_streamLock;
  std::condition_variable m_streamIdle;  // the work was handed back
  bool m_streamBusy = false;             // guarded by m_streamLock

  WriteMp4ErrorCallback m_writeErrorCallback = nullptr;  // guarded by m_stateLock
  void* m_writeErrorUser = nullptr;                      // guarded by m_stateLock
  RecordStopCallback m_recordStopCallback = nullptr;     // guarded by m_stateLock
  void* m_recordStopUser = nullptr;                      // guarded by m_stateLock
  std::atomic<int> m_displayEnabled{1};
  HWND m_pendingAssistWnd = 0;                            // in stream work
  HWND m_assistWnd = 0;                                   // in stream work
  NetstatCallback m_netstatCallback = nullptr;            // guarded by m_stateLock
  void* m_netstatUser = nullptr;                          // guarded by m_stateLock
  std::atomic<int> m_streamChecker{1};
  CPreRecordMgn* m_preRecord = nullptr;                   // owned; in stream work
  std::string m_recordPath;                               // in stream work
  time_t m_recordStartTime = 0;                           // guarded by m_playerLock
  std::atomic<uint64_t> m_lastDataTick{0};  // platform::NowMs()
  std::atomic<uint64_t> m_startTick{0};
  std::atomic<int> m_zooming{0};
  platform::Rect m_zoomRect;                              // guarded by m_playerLock
  KX_PLAYER_ATTR m_playerAttr{};                          // guarded by m_stateLock
  std::string m_address;                                  // guarded by m_stateLock
  std::string m_ntpServer;                                // guarded by m_stateLock
  int m_port = 0;
  int m_connectMode = 0;
  int m_recordKeyFrameSeen = 0;                           // in stream work
  tagKX_STREAM_INFO m_streamInfo{};                       // filled by the device library
  std::atomic<unsigned> m_stream{0};
  // The handle of a login in progress, written by kx_net; accessed through
  // std::atomic_ref only.
  alignas(std::atomic_ref<unsigned>::required_alignment) unsigned m_loginSlot = 0;
  unsigned m_record = 0;                                  // in stream work
  std::atomic<int> m_recording{0};
  bool m_gridSet = false;                                 // guarded by m_stateLock
  int m_gridKind = 0;                                     // guarded by m_stateLock
  std::string m_gridText;                                 // guarded by m_stateLock
  std::atomic<unsigned long> m_recordBytes{0};
  const uint32_t m_id;
  // The device handle is an NVR login of the caller (StartPlayNvr): streams
  // stop through the NVR calls and Clear logs nothing out.
  std::atomic<bool> m_nvrMode{false};
};
