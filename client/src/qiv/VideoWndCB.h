#pragma once
// The owner of what a video pane shows (a camera item, a time-line row). The
// pane borrows it; the owner clears it before it goes. UI thread.
#include "stringex.h"

class VideoWnd;

class VideoWndCB {
 public:
  virtual ~VideoWndCB() = default;
  // The pane took another place (index) in its grid.
  virtual void OnVideoWndMoved(VideoWnd* pane) { (void)pane; }
  // The pane window was shown or hidden.
  virtual void OnVideoWndShow(bool shown) { (void)shown; }
  // A player event reached a playback pane; the text is the receiver's copy.
  virtual void OnVideoWndEvent(CStringEx text) { (void)text; }
};
