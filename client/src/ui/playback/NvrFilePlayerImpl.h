#pragma once
// NvrFilePlayerImpl: plays one NVR recording through a camera device of the
// camera core that connects to the NVR and streams the recording's URL. The
// open text holds IP, PORT, USER, PASSWORD, URL ("media=<start>/channel=...",
// or a file path on the recorder), BEGIN_TIME, END_TIME and CHANNELNUM. The
// play position comes from the device's "frametime" (media URLs) or
// "videoframeno" (file paths) replies. Threads as RecordPlayerBase.
#include <string>

#include "NvrFilePlayer.h"
#include "RecordPlayerBase.h"

class NvrFilePlayerImpl : public RecordPlayerBase<NvrFilePlayer> {
 public:
  static constexpr double kFrameRate = 25.0;
  static constexpr int kPlayDoneLimit = 10000;  // seconds; no play-done from here on

  // maker: the camera core's factory when empty.
  explicit NvrFilePlayerImpl(RecordDeviceMaker maker = {});

  // Always 0; the device connects on its own thread.
  int Open(CStringEx text, int oldVersion, int64_t fileBaseTime) override;
  int Seek(double seconds, bool resume) override;
  CStringEx GetVodProgressInfo() override;
  int SetSpeed(double speed) override { return SetSpeed(speed, false); }
  // The page's backward items come here.
  int SetSpeed(double speed, bool backward);
  int DownloadFile(CStringEx localPath) override;
  void OnDeviceEvent(CameraDevice* device, CStringEx text) override;

  const std::string& GetStreamUrl() const { return mUrl; }

 private:
  std::string mUrl;
  std::string mAddress;
  std::string mUser;
  std::string mPassword;
  int mPort = 0;
  std::atomic<int64_t> mSeekBase{0};
};
