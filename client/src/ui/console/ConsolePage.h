#pragma once
// The live console page (dialog 310). Only what the main frame, its view and
// the application object call is here yet; the page's panes, grid, commands
// and timers come later and fill these bodies.
#include <QWidget>

#include "platform/winmsg.h"

#include <functional>
#include <vector>

class DeviceTreeCtrl;
class PlayerPageEx;

class ConsolePage : public QWidget, public platform::IWindowHandler {
 public:
  explicit ConsolePage(QWidget* parent = nullptr);
  ~ConsolePage() override;

  // Stops the page's work before the program closes: true when it may close.
  bool PreClose();
  // Fills a new playback page's channel list.
  void CollectPlaybackChannels(PlayerPageEx* page);
  // The device id bound to the selected video pane; -1 when no pane is
  // selected or it is free.
  int GetSelectedPaneDeviceId() const { return mSelectedDeviceId; }
  DeviceTreeCtrl* GetDeviceTree() const { return mDeviceTree; }
  // WM_MOVE from the frame.
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

  // Tests: what PreClose answers (default: success).
  std::function<bool()> mPreCloseHook;
  int mSelectedDeviceId = -1;
  int mMoveCount = 0;  // WM_MOVE notices from the frame

 private:
  DeviceTreeCtrl* mDeviceTree;
};
