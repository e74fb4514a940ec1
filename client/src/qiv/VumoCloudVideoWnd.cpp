#include "VumoCloudVideoWnd.h"

#include "VumoCloudPlayer.h"
#include "livehost.h"
#include "textprotocol.h"

int VumoCloudVideoWnd::Open(CStringEx text, int reserved, int64_t beginTime) {
  KeepOpenArgs(text, reserved, beginTime);
  if (mPlayer == nullptr) {
    mPlayer = VumoCloudPlayer::Create();
    if (mPlayer == nullptr) return -1;
    mPlayer->SetLocalFilePlayerCB(this);
  }
  int r = mPlayer->Open(text, reserved, beginTime);
  mRecordOpen = r == 0;
  if (r != 0) {
    mPlayer->Close();
    LiveShowDesktopAlert(LiveString(kStrPlayFailed));
    return r;
  }
  mPlayer->SetVideoWindow(static_cast<long>(GetSafeHwnd()));
  mPlayer->SetSpeed(PlaySpeed());
  return mPlayer->Play();
}

void VumoCloudVideoWnd::OnLocalFilePlayerEvent(LocalFilePlayer* player, CStringEx text) {
  CTextProtocol msg(text.c_str(), '=');
  if (msg.GetString("event", "") != CStringEx("EVT_DeviceStatusChanged")) {
    VodVideoWnd::OnLocalFilePlayerEvent(player, text);
    return;
  }
  // The pane's binding and title change on the UI thread only.
  PostPlayerText(kStatusText, text);
}

void VumoCloudVideoWnd::OnPlayerStatus(const CStringEx& text) {
  CTextProtocol msg(text.c_str(), '=');
  const CStringEx status = msg.GetString("status", "");
  // The device reports Connected once its stream is open and ChannelConnected
  // only after a seek: either makes the player the draw source, else the
  // pane's paint shows the no-video picture over the recording.
  if (status == CStringEx("deviceStatus_ChannelConnected") || status == CStringEx("deviceStatus_Connected")) {
    SetDrawVideo(mPlayer);
  } else if (status == CStringEx("deviceStatus_Connecting")) {
    SetTitleString(kStrConnecting);
  } else if (status == CStringEx("deviceStatus_Disconnected")) {
    SetDrawVideo(nullptr);
  }
}
