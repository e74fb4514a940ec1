#include "DevicePageBase.h"

#include <QKeyEvent>
#include <QShowEvent>

#include "DevicePageSheet.h"
#include "LangMan.h"
#include "cameradevice.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"
#include "platform/resdir.h"

namespace {
constexpr int kTipImageWidth = 16;
constexpr QRgb kTipImageMask = 0xFFFF00FF;
}  // namespace

DevicePageBase::DevicePageBase(unsigned templateId) : QDialog(nullptr), mTemplateId(templateId) {
  setObjectName(QString::number(templateId));
}

DevicePageBase::~DevicePageBase() {
  Unregister();
  mTipBar.Detach();
  // The handler is this object: the handle must go before the QWidget does.
  platform::qt::ReleaseWindowFor(this);
}

bool DevicePageBase::Create(QWidget* sheet) {
  setParent(sheet, Qt::Widget);
  hide();
  platform::qt::SetWidgetHandler(this, this);
  mHwnd = platform::qt::FindWindowFor(this);
  mImageList = QImage(QString::fromStdString(platform::ResourcePath("tipbar.png")));
  InitPage();
  return true;
}

DevicePageSheet* DevicePageBase::Sheet() const { return dynamic_cast<DevicePageSheet*>(parentWidget()); }

void DevicePageBase::TranslatePage() { LiveLang().TranslateWindow(this, mTemplateId); }

int DevicePageBase::SendCmd(const CStringEx& command) {
  DevicePageSheet* sheet = Sheet();
  CameraDevice* device = sheet ? sheet->GetCameraDevice() : nullptr;
  if (!device) return -1;
  return device->SubmitQivCmd(command);
}

void DevicePageBase::OnVumoCmdResult(VumoCmdResult*) {}

void DevicePageBase::OnCmdReply(CStringEx, CStringEx) {}

void DevicePageBase::OnTimer(uint32_t) {}

void DevicePageBase::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!mFirstShowPending || !NeedQueryOnShow()) return;
  mFirstShowPending = false;
  DevicePageSheet* sheet = Sheet();
  QivCmdEventSource* source = sheet ? sheet->GetCmdEventSource() : nullptr;
  if (source && source->AddListener(this) == 0) {
    mRegistered = true;
    mRegisteredAt = source;
  }
  QueryConfig();
}

void DevicePageBase::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->ignore();
    return;
  }
  QDialog::keyPressEvent(e);
}

void DevicePageBase::Unregister() {
  if (!mRegistered) return;
  mRegistered = false;
  if (mRegisteredAt) mRegisteredAt->RemoveListener(this);
  mRegisteredAt = nullptr;
}

void DevicePageBase::ShowTip(const QString& text, int ms) {
  if (mTipBar.GetHost() != this) CCtrlMessageBar::Attach(this, &mTipBar);
  if (!mImageList.isNull()) mTipBar.SetImageList(mImageList, kTipImageWidth, kTipImageMask);
  mTipBar.SetText(text, kTipImage, true);
  platform::KillTimer(mHwnd, kTipTimerId);
  if (ms != kTipKept) platform::SetTimer(mHwnd, kTipTimerId, static_cast<uint32_t>(ms));
}

void DevicePageBase::ShowTipString(int id, int ms) { ShowTip(QString::fromStdString(LiveString(id)), ms); }

int64_t DevicePageBase::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == platform::WM_TIMER) {
    const auto id = static_cast<uint32_t>(msg.wparam);
    if (id == kTipTimerId) {
      mTipBar.Detach();
      platform::KillTimer(mHwnd, kTipTimerId);
    } else {
      OnTimer(id);
    }
    return 0;
  }
  if (msg.message == kMsgVumoCmdResult) {
    OnVumoCmdResult(dynamic_cast<VumoCmdResult*>(msg.payload));
    return 0;
  }
  return 0;
}
