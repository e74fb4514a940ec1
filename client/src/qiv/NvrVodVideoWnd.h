#pragma once
// NvrVodVideoWnd: the playback pane of NVR recordings. Its player is an
// NvrFilePlayer made without a window; the pane's window is given after every
// successful open. UI thread.
#include "VodVideoWnd.h"

class NvrVodVideoWnd : public VodVideoWnd {
 public:
  using VodVideoWnd::VodVideoWnd;
  // As VodVideoWnd::Open; -1 with alert 171 when no player can be made.
  int Open(CStringEx text, int reserved, int64_t beginTime) override;
};
