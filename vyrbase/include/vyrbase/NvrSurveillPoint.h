#pragma once
// CNvrSurveillPoint: the surveillance point of one NVR channel. It logs in to
// the NVR itself, streams the channel through that login, switches between
// the main and sub stream, controls NVR playback, reads and writes NVR
// configuration blocks with a size check per code, and drives PTZ through the
// configuration channel within the rights of the logged-in user.
//
// The login lasts until CloseDevice; the destructor does not log out. The
// position thread (started by the first VodGetPlayPos) polls every 500 ms
// while the player plays and ends in the destructor.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vyrbase/SurveillPoint.h"

class VYRBASE_API CNvrSurveillPoint : public CSurveillPoint {
 public:
  // Rights bits of the user's rights word.
  static constexpr int kRightConfigWrite = 4;  // configuration write 0x60000010
  static constexpr int kRightPtz = 8;

  CNvrSurveillPoint();
  ~CNvrSurveillPoint() override;

  void CloseDevice() override;
  int NVRGetConfig(long code, void* in, long inLen, void* out, long outLen, long* outWritten) override;
  int NVRSetConfig(long code, void* in, long inLen, void* out, long outLen, long* outWritten) override;
  int GetChannelCount() override { return 2; }
  int VodPause(int pause) override;
  double VodGetPlayPos() override;
  void VodSetPlayPos(double pos) override { mPlayPosOffset.store(pos); }
  int VodSetSpeed(KX_PLAY_SPEED_E speed) override;
  int VodSetBackSpeed(KX_PLAY_SPEED_E speed) override;
  int VodSeek(int seconds) override;
  void CloseStream() override;
  int GetCurChannelIndex() override { return mCurChannelIndex.load(); }
  unsigned GetDevHandle() const override { return mDevHandle.load(); }
  int IsNvrRecording() override;
  int CallPreset(int) override { return 0; }
  void DealPtz(int command, int speed, int start) override;

  // Status callback of the NVR login (user: the point): posts 3073 to the
  // message window. Always 0.
  static int OnNetStatusFunc(unsigned handle, tagLIVE_NET_STAT status, void* user);

 protected:
  void CheckSwitchChannel() override;
  int IsPlayNvr() override { return 1; }
  int GetMaxReconnect() override { return mMaxReconnect.load(); }
  int IsPlayback() override;
  int PlayStream() override;
  virtual int Login();

  static void _ThreadGetPlayPos(CNvrSurveillPoint* point);
  void RefreshUserAuth();
  // Playback calls share their checks: 0 without a player or a stream.
  unsigned PlaybackStream() const;

  std::atomic<int> mUserAuth{0};
  std::atomic<double> mPlayPos{0.0};
  std::atomic<double> mPlayPosOffset{0.0};
  // The polling thread, its stop request and its end, under mPlayPosLock;
  // mPlayPosWake wakes the thread from its pause and the destructor at its end.
  std::mutex mPlayPosLock;
  std::condition_variable mPlayPosWake;
  std::thread mPlayPosThread;
  bool mPlayPosStop = false;
  bool mPlayPosDone = false;
};

extern "C" {
// Makes a CNvrSurveillPoint; null when it cannot be allocated.
VYRBASE_API CSurveillPoint* CreateNvrSurveillPoint();
// Destroys any point through its virtual destructor; null is ignored.
VYRBASE_API void DestoryNvrSurveillPoint(CSurveillPoint* point);
}
