#pragma once
// VodVideoWndFrame: the grid of the playback page; its panes are of the kind
// the application's playback page asks for (0 local, 1 NVR, 2 and 3 cloud).
#include "VideoWndFrame.h"

class VodVideoWndFrame : public VideoWndFrame {
 public:
  using VideoWndFrame::VideoWndFrame;
  VideoWnd* CreateVideoWnd(QWidget* parent) override;
};
