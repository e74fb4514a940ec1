#pragma once
// CPlayer: what every player of VyrBase has: the outside player's handle,
// the display window, the device's channel names, the host's draw and YUV
// callbacks, the snapshot request, the pause state and the player lock. It
// never opens a player itself: the live player (CRealPlayer) does, at the
// first key frame, and stores the handle here.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "vyrbase/VyrBaseTypes.h"

class VYRBASE_API CPlayer {
 public:
  CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  // Redraws the last picture when a player exists; always 1.
  virtual int RefreshVideo();
  virtual int IsPause();
  virtual double GetPlayPos();   // 0.0
  virtual double GetDuration();  // 0.0
  virtual int Seek(double);      // 0, does nothing
  // Only destroys the members: closes no player and logs nothing out.
  virtual ~CPlayer();

  bool IsPlay() const { return m_playing.load(); }
  // The video window exists and shows pictures (a frame sink is attached).
  bool IsVisible() const;
  void Pause(int pause) { m_pause.store(pause); }
  unsigned GetPlayerHandle() const { return m_player.load(); }
  // -1 for a null name or without a device login; else the index of the first
  // channel name equal to `name` ignoring case, else -1.
  int GetChannelIndex(const char* name) const;
  int GetCurrentChannelIndex() const;
  // Kept for the next player that opens; 1.
  int SetDrawCallback(DrawCallback callback, void* user);
  int SetYuvCallback(YuvCallback callback, void* user);
  // Sound of the current player on or off; 1 when the player took it.
  int SetAudioRender(int on);
  // Without a player 0. Else the next picture goes to `path` as the format
  // asks (the file is written on the player's thread); 1 when accepted. Each
  // request keeps its own path until its callback or the player's close.
  int SnapPic(const std::string& path, KX_SNAPSHOT_FORMAT_E format);
  // Snapshot callback of the player library (user: the request): writes the
  // bytes to the request's path and frees the request. Always 0.
  static int OnSnapShotFunc(unsigned player, int format, const unsigned char* data, int length, void* user);
  // Without a player 0; else 1 exactly when the player library said 1.
  int StartCollectAudio(int on, const std::string& path);
  // Speed factor to KX_PLAY_SPEED_E by exact match; anything else is 0.
  static int ConvertSpeed(double factor);

 protected:
  struct SnapRequest;
  unsigned GetCurrentPlayerHandle() const { return m_player.load(); }
  // Frees the requests of a player that was closed (its library calls back
  // no more); 0 frees all.
  void DropSnapRequests(unsigned player);
  // Requests whose callback has not come yet.
  int PendingSnapshots() const;

  // Guards the host's callbacks, the channel texts and the snapshot path; held
  // only for copies, never across a call into another library.
  mutable std::mutex m_stateLock;
  DrawCallback m_drawCallback = nullptr;  // guarded by m_stateLock
  void* m_drawUser = nullptr;             // guarded by m_stateLock
  YuvCallback m_yuvCallback = nullptr;    // guarded by m_stateLock
  void* m_yuvUser = nullptr;              // guarded by m_stateLock
  std::vector<std::string> m_channels;    // guarded by m_stateLock
  std::atomic<unsigned> m_device{0};      // login handle of the device library
  std::string m_currentChannel;           // guarded by m_stateLock
  std::atomic<int> m_pause{0};
  std::atomic<HWND> m_videoWnd{0};
  std::atomic<unsigned> m_player{0};      // outside player handle
  std::vector<SnapRequest*> m_snapRequests;  // owned; guarded by m_stateLock
  std::atomic<bool> m_playing{false};
  std::atomic<bool> m_dataSeen{false};
  // Serialises start, stop, record and window operations.
  std::recursive_mutex m_playerLock;
};
