#pragma once
// VumoCloudVideoWnd: the playback pane of cloud recordings. Its player is a
// VumoCloudPlayer; the player becomes the draw source only once its cloud
// device reports its stream or channel connected, and the pane shows
// "Connecting" while it connects. UI thread, except OnLocalFilePlayerEvent.
#include "VodVideoWnd.h"

class VumoCloudVideoWnd : public VodVideoWnd {
 public:
  static constexpr int kStrConnecting = 163;

  using VodVideoWnd::VodVideoWnd;
  // -1 when no player can be made; else the player's open error (after its
  // Close and alert 171) or Play's result.
  int Open(CStringEx text, int reserved, int64_t beginTime) override;
  // Player thread: status events go to the UI thread as status texts, every
  // other event to the base unchanged.
  void OnLocalFilePlayerEvent(LocalFilePlayer* player, CStringEx text) override;

 protected:
  void OnPlayerStatus(const CStringEx& text) override;
};
