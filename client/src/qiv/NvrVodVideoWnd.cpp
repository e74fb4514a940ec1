/*
 * Opens a recording in the pane: Open keeps its arguments first, makes the player on the first
 * call and reuses it on later ones.
 */
#include "NvrVodVideoWnd.h"

#include "NvrFilePlayer.h"
#include "livehost.h"

int NvrVodVideoWnd::Open(CStringEx text, int reserved, int64_t beginTime) {
  KeepOpenArgs(text, reserved, beginTime);
  if (mPlayer == nullptr) {
    mPlayer = NvrFilePlayer::Create();
    if (mPlayer == nullptr) {
      LiveShowDesktopAlert(LiveString(kStrPlayFailed));
      return -1;
    }
    mPlayer->SetLocalFilePlayerCB(this);
  }
  return FinishOpen(mPlayer->Open(text, reserved, beginTime), true);
}
