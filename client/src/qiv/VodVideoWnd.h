#pragma once
// VodVideoWnd: a playback pane. It plays one recording at a time through a
// player it owns (made at the first Open, kept for later files), which draws
// into the pane. Player events arrive on the player's thread and reach the
// UI thread only as message 1164 posted to the pane's window (a pane that is
// gone drops them). UI thread, except OnLocalFilePlayerEvent.
#include <cstdint>

#include "VideoWnd.h"
#include "localfileplayer.h"

class VodConfigCB;

class VodVideoWnd : public VideoWnd, public LocalFilePlayerCB {
 public:
  static constexpr int kStrPlayFailed = 171;
  static constexpr int kStrSnapDone = 120;

  explicit VodVideoWnd(QWidget* parent = nullptr);
  ~VodVideoWnd() override;

  // Plays path; reserved and beginTime go to the player's Open unchanged. 0 on
  // success, else the player's error (after its Close and alert 171). The
  // player becomes the draw source either way.
  virtual int Open(CStringEx path, int reserved, int64_t beginTime);
  // -1 without a player, else its Close() result; unbinds the draw source.
  int ClosePlayer();
  // True from a successful Open until the player is closed (ClosePlayer, the
  // end of the file, a failed open).
  bool HasOpenRecord() const { return mRecordOpen; }
  // Opens the last record opened again, as it was opened; -1 when there is
  // none or it was forgotten.
  int Reopen();
  void ForgetLastOpen() { mHasLastOpen = false; }

  void SetVodConfigCB(VodConfigCB* cb) { mVodConfig = cb; }
  LocalFilePlayer* GetPlayer() const { return mPlayer; }

  // Player thread: copies the text and posts it to the pane.
  void OnLocalFilePlayerEvent(LocalFilePlayer* player, CStringEx text) override;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

 protected:
  // Posts the text (with kind in wparam) to the pane's own window.
  void PostPlayerText(uint64_t kind, const CStringEx& text);
  // 1164 on the UI thread: to the callback, else PlayDone and SnapAck.
  void OnPlayerText(const CStringEx& text);
  // 1164 of kind kStatusText (the cloud pane's status events).
  virtual void OnPlayerStatus(const CStringEx& text) { (void)text; }
  double PlaySpeed() const;
  // Speed, play and bind after a successful or failed open.
  int FinishOpen(int r, bool giveWindow);
  // What Open was given, for Reopen.
  void KeepOpenArgs(const CStringEx& path, int reserved, int64_t beginTime);

  static constexpr uint64_t kEventText = 0;
  static constexpr uint64_t kStatusText = 1;

  LocalFilePlayer* mPlayer = nullptr;  // owned
  VodConfigCB* mVodConfig = nullptr;
  bool mRecordOpen = false;
  bool mHasLastOpen = false;
  CStringEx mLastPath;
  int mLastReserved = 0;
  int64_t mLastBeginTime = 0;
};
