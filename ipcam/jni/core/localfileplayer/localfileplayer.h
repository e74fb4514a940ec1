#pragma once
// LocalFilePlayer: plays one MP4 recording from the local disk into a window,
// with its G.711 sound, at a chosen speed, with pause, seek, snapshot and a
// progress query. The host program implements the same interface for NVR and
// cloud recordings, so the order of the virtual operations is part of the
// contract: never reorder, insert or remove one.
#include <cstdint>

#include "StrivoExport.h"
#include "cameradevice.h"
#include "stringex.h"

class LocalFilePlayer;

// Event texts, on the player's thread: "event=EVT_PlayDone\r\nfilePath=..."
// at the end of the file, "event=EVT_PlayDone\r\nerror=-1\r\nfilePath=..."
// when its pictures cannot be decoded (playing stops there), and
// "event=EVT_SnapAck\r\nerror=...\r\nfilePath=...". Closing or deleting
// the player from inside the callback would wait for the calling thread.
class STRIVO_API LocalFilePlayerCB {
 public:
  virtual ~LocalFilePlayerCB();
  virtual void OnLocalFilePlayerEvent(LocalFilePlayer* player, CStringEx text) = 0;
};

class STRIVO_API LocalFilePlayer : public IDrawVideo {
 public:
  ~LocalFilePlayer() override;

  int RedrawVideo() override = 0;
  // reserved is not used; beginTime is the host's and only kept.
  virtual int Open(CStringEx path, int reserved, int64_t beginTime) = 0;
  virtual int Close() = 0;
  virtual int SetUserData(int value) = 0;
  virtual int GetUserData() = 0;
  virtual int64_t GetBeginTime() = 0;
  virtual int SetVideoWindow(long window) = 0;
  virtual int Play() = 0;
  virtual int Pause() = 0;
  // 0 stopped, 1 playing, 2 paused.
  virtual int GetPlayStatus() = 0;
  virtual void EnablePlayAudio() = 0;
  virtual void DisablePlayAudio() = 0;
  virtual bool IsMute() = 0;
  virtual int Snap(CStringEx path) = 0;
  virtual bool IsSnaping() = 0;
  // Position in seconds from the start of the file; resume false freezes on
  // the picture at the target until EndSeek.
  virtual int Seek(double seconds, bool resume) = 0;
  virtual int EndSeek() = 0;
  virtual int SetLocalFilePlayerCB(LocalFilePlayerCB* cb) = 0;
  virtual LocalFilePlayerCB* GetLocalFilePlayerCB() = 0;
  // "totalSecond=%d\r\ncurSecond=%d\r\ncurDuration=%lu\r\n".
  virtual CStringEx GetVodProgressInfo() = 0;
  virtual int SetSpeed(double speed) = 0;
  virtual double GetSpeed() = 0;
};

class STRIVO_API LocalFilePlayerFactory {
 public:
  // A new player of the platform binding, owned by the caller (delete it
  // through LocalFilePlayer); null when out of memory.
  static LocalFilePlayer* CreateLocalFilePlayer();
};
