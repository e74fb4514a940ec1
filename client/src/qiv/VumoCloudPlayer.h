#pragma once
// VumoCloudPlayer: the player of cloud recordings (the camera's own or the
// cloud storage's), with the local file player's interface. The cloud record
// pane calls, in order: SetLocalFilePlayerCB, Open (the record text), Close
// after a failed open, SetVideoWindow, SetSpeed, Play. Its events include
// "event=EVT_DeviceStatusChanged\r\nstatus=%s\r\n" of the cloud device it
// drives. The playback UI provides the implementation and binds its maker;
// until then Create gives null.
#include <functional>

#include "localfileplayer.h"

class VumoCloudPlayer : public LocalFilePlayer {
 public:
  // A new player owned by the caller; null without a maker (UI thread).
  static VumoCloudPlayer* Create();
  using Maker = std::function<VumoCloudPlayer*()>;
  static void SetMaker(Maker maker);
};
