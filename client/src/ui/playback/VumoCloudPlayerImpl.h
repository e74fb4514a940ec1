#pragma once
// VumoCloudPlayerImpl: plays one cloud recording (the camera's own, or the
// cloud storage's when the open text has CLOUDE=1) through the program's
// cloud camera device, which the player makes at its first open and keeps
// for later ones. The device reports the play position ("frametime") and
// corrects the recording's begin ("begintime"); its status events go on to
// the pane. Threads as RecordPlayerBase.
#include <mutex>
#include <string>

#include "RecordPlayerBase.h"
#include "VumoCloudPlayer.h"

class VumoCloudPlayerImpl : public RecordPlayerBase<VumoCloudPlayer> {
 public:
  static constexpr int kPlayDoneLimit = 86400;  // seconds; no play-done beyond
  static constexpr int kRestartOffset = 2;      // seconds after the begin a lost recording restarts at

  // maker: the program's cloud camera device (see SetDefaultDeviceMaker) when
  // empty.
  explicit VumoCloudPlayerImpl(RecordDeviceMaker maker = {});

  // The cloud camera device players made without a maker use; the program
  // binds it once its cloud devices exist. Unbound, Open answers -1.
  static void SetDefaultDeviceMaker(RecordDeviceMaker maker);

  // 0, or -1 when the device cannot be made.
  int Open(CStringEx text, int oldVersion, int64_t fileBaseTime) override;
  int Seek(double seconds, bool resume) override;
  CStringEx GetVodProgressInfo() override;
  // Cloud recordings play forward only.
  int SetSpeed(double speed) override;
  void OnDeviceEvent(CameraDevice* device, CStringEx text) override;

  std::string GetStreamText() const;

 private:
  mutable std::mutex mTextLock;
  std::string mStreamText;  // guarded by mTextLock: a reused device reads it meanwhile
  std::string mAddress;
  std::string mUser;
  std::string mPassword;
  int mPort = 0;
};
