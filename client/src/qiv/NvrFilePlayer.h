#pragma once
// NvrFilePlayer: the player of NVR recordings, with the local file player's
// interface and events (plus "event=EVT_PlayDone\r\nerror=%d\r\nfilePath=%s\r\n"),
// built without arguments by the NVR playback pane, which owns it and deletes
// it through LocalFilePlayer. The playback UI provides the implementation and
// binds its maker; until then Create gives null.
#include <functional>

#include "localfileplayer.h"

class NvrFilePlayer : public LocalFilePlayer {
 public:
  // Downloads the recording's file over HTTP in the background and reports
  // to the console window; 0.
  virtual int DownloadFile(CStringEx localPath) = 0;

  // A new player owned by the caller; null without a maker (UI thread).
  static NvrFilePlayer* Create();
  using Maker = std::function<NvrFilePlayer*()>;
  static void SetMaker(Maker maker);
};
