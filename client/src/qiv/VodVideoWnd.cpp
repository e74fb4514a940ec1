/*
 * Plays a recording in a video pane through a local file player that is created on the first Open
 * and kept until the pane is destroyed. Open, Reopen and ClosePlayer drive the player, while its
 * events travel the other way: they are posted as messages to the pane's window and handled in
 * OnWindowMessage. From there a text goes to the pane's callback or, without one, is handled by
 * the pane itself.
 */
#include "VodVideoWnd.h"

#include <cinttypes>

#include "LiveMessages.h"
#include "VideoWndCB.h"
#include "VodConfigCB.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/secrets.h"
#include "textprotocol.h"

namespace {

// The event text a player posted to its pane.
class PlayerTextPayload : public platform::MessagePayload {
 public:
  explicit PlayerTextPayload(CStringEx t) : text(std::move(t)) {}
  CStringEx text;
};

}  // namespace

VodVideoWnd::VodVideoWnd(QWidget* parent) : VideoWnd(parent) {
  // Recordings are shown in their own shape, with bars where the pane differs.
  platform::SetKeepAspect(GetSafeHwnd(), true);
}

VodVideoWnd::~VodVideoWnd() {
  // The player's thread ends here: no event is posted once the window goes.
  ForgetDrawVideo();
  // Drawing is detached first, so the pane holds no pointer to a deleted player.
  delete mPlayer;
  mPlayer = nullptr;
}

double VodVideoWnd::PlaySpeed() const { return mVodConfig != nullptr ? mVodConfig->GetPlaySpeed() : 1.0; }

void VodVideoWnd::KeepOpenArgs(const CStringEx& path, int reserved, int64_t beginTime) {
  mHasLastOpen = true;
  mLastPath = path;
  mLastReserved = reserved;
  mLastBeginTime = beginTime;
}

int VodVideoWnd::Reopen() { return mHasLastOpen ? Open(mLastPath, mLastReserved, mLastBeginTime) : -1; }

// Needs a player and the result of its open call. On success the speed is set before Play, and
// Play's result is returned; mRecordOpen tells only whether the open succeeded.
int VodVideoWnd::FinishOpen(int r, bool giveWindow) {
  mRecordOpen = r == 0;
  if (r != 0) {
    mPlayer->Close();
    LiveShowDesktopAlert(LiveString(kStrPlayFailed));
  } else {
    if (giveWindow) mPlayer->SetVideoWindow(static_cast<long>(GetSafeHwnd()));
    mPlayer->SetSpeed(PlaySpeed());
    r = mPlayer->Play();
  }
  SetDrawVideo(mPlayer);
  return r;
}

int VodVideoWnd::Open(CStringEx path, int reserved, int64_t beginTime) {
  // Kept before the attempt, so Reopen can also retry an open that failed.
  KeepOpenArgs(path, reserved, beginTime);
  if (mPlayer == nullptr) {
    mPlayer = LocalFilePlayerFactory::CreateLocalFilePlayer();
    if (mPlayer == nullptr) {
      LiveShowDesktopAlert(LiveString(kStrPlayFailed));
      return -1;
    }
    mPlayer->SetLocalFilePlayerCB(this);
    mPlayer->SetVideoWindow(static_cast<long>(GetSafeHwnd()));
  }
  return FinishOpen(mPlayer->Open(path, reserved, beginTime), false);
}

// Keeps the player object for the next Open. Returns -1 when there is none.
int VodVideoWnd::ClosePlayer() {
  int r = -1;
  mRecordOpen = false;
  if (mPlayer != nullptr) {
    r = mPlayer->Close();
    update();
  }
  SetDrawVideo(nullptr);
  return r;
}

void VodVideoWnd::OnLocalFilePlayerEvent(LocalFilePlayer* player, CStringEx text) {
  CDT_TRACE(5)("%s,player=0x%" PRIxPTR ",msg=[%s]", "VodVideoWnd::OnLocalFilePlayerEvent",
               reinterpret_cast<uintptr_t>(player), platform::MaskSecrets(text.c_str()).c_str());
  PostPlayerText(kEventText, text);
}

void VodVideoWnd::PostPlayerText(uint64_t kind, const CStringEx& text) {
  // Once the post succeeds the message layer owns the payload; after a failed post it is still
  // ours to delete.
  auto* payload = new PlayerTextPayload(text);
  // A pane that is gone drops the message and its text.
  if (!platform::PostMessage(GetSafeHwnd(), kMsgPlayerEvent, kind, 0, payload)) delete payload;
}

int64_t VodVideoWnd::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message != kMsgPlayerEvent) return VideoWnd::OnWindowMessage(msg);
  auto* payload = dynamic_cast<PlayerTextPayload*>(msg.payload);
  if (payload == nullptr) return 0;
  const CStringEx text = payload->text;  // the layer frees the payload after us
  if (msg.wparam == kStatusText) {
    OnPlayerStatus(text);
  } else {
    OnPlayerText(text);
  }
  return 0;
}

void VodVideoWnd::OnPlayerText(const CStringEx& text) {
  // A callback takes over completely: the closing and the alerts below are then left to it.
  if (GetCallback() != nullptr) {
    GetCallback()->OnVideoWndEvent(text);
    return;
  }
  CTextProtocol msg(text.c_str(), '=');
  const CStringEx event = msg.GetString("event", "");
  const int error = msg.GetInt("error", 0);
  if (event == CStringEx("EVT_PlayDone")) {
    // The end of play closes the recording with or without an error; only the alert depends on the
    // error.
    ClosePlayer();
    // The player gave up on a file it cannot decode.
    if (error != 0) LiveShowDesktopAlert(LiveString(kStrPlayFailed));
  } else if (event == CStringEx("EVT_SnapAck") && error == 0) {
    CStringEx alert;
    alert.Format("%s\r\n%s", LiveString(kStrSnapDone).c_str(), msg.GetString("filePath", "").c_str());
    LiveShowDesktopAlert(alert.c_str());
  }
}
