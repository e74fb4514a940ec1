#pragma once
// The platform binding of the local file player: the FFmpeg decoder with frame
// threads, the software drawing renderer on the player's window, the SDL audio
// renderer, the window switch and snapshots.
#include "localfileplayerimpl.h"
#include "platform/winmsg.h"

class STRIVO_API LocalFilePlayerImpl_Windows : public LocalFilePlayerImpl {
 public:
  LocalFilePlayerImpl_Windows() = default;
  ~LocalFilePlayerImpl_Windows() override;

 protected:
  // Player thread. The player keeps no previous renderer: the next frame
  // makes one on the new window.
  int SetVideoWindow_Impl(long window) override;
  // Fires "EVT_SnapAck" with the result.
  int Snap_Impl(CStringEx path) override;
  VideoDecoder* CreateVideoDecoder(unsigned long codec, CSize size) override;
  CVideoRenderBase* CreateVideoRender(CSize size) override;
  CAudioRender* CreateAudioRender() override;

  HWND mPlayerWnd = 0;  // player thread
};
