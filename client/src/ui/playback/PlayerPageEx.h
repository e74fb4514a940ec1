#pragma once
// The playback page (dialog 375). Only what the main frame's view relies on is
// here yet; the page's grid, time line and players come later.
#include <QWidget>

#include <vector>

#include "PlaybackChannelInfo.h"

class DeviceTreeCtrl;

class PlayerPageEx : public QWidget {
 public:
  explicit PlayerPageEx(QWidget* parent = nullptr) : QWidget(parent) {}
  ~PlayerPageEx() override = default;

  // Makes the page's window as a child of parent; true on success.
  bool Create(unsigned dialogId, QWidget* parent);
  virtual void DestroyWindow() { hide(); }

  DeviceTreeCtrl* mDeviceTree = nullptr;  // borrowed, set before Create
  std::vector<PlaybackChannelInfo> mChannels;  // filled by the console page after Create
};
