#include "ConsolePage.h"

#include <QPalette>

#include "DeviceTreeCtrl.h"
#include "platform/qt/qtwinmsg.h"

ConsolePage::ConsolePage(QWidget* parent) : QWidget(parent), mDeviceTree(new DeviceTreeCtrl(this)) {
  setObjectName(QStringLiteral("310"));
  // The page's background until its panes exist.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(53, 71, 86));
  setPalette(pal);
  mDeviceTree->hide();
  platform::qt::SetWidgetHandler(this, this);
}

ConsolePage::~ConsolePage() {
  delete mDeviceTree;  // its cameras leave the panes while those still exist
  platform::qt::ReleaseWindowFor(this);
}

int64_t ConsolePage::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == 0x0003) ++mMoveCount;  // WM_MOVE
  return 0;
}

bool ConsolePage::PreClose() { return mPreCloseHook ? mPreCloseHook() : true; }

void ConsolePage::CollectPlaybackChannels(PlayerPageEx*) {}
