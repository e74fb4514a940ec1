/*
 * Carries text commands from a device page to its camera and the replies back, and shows the
 * outcome in a tip bar. Create has to come first, since it sets the parent sheet and the window
 * handle; the first show then registers the page as listener and calls QueryConfig. SendCmd notes
 * the words of set and list commands and starts one reply timer; OnQivCmdAck stops it, matches the
 * word and passes the reply to the page, while OnWindowMessage handles a timeout. The pending
 * lists and the notice flags are shared by these steps.
 */
#include "DevicePageBase.h"

#include <QKeyEvent>
#include <QShowEvent>

#include <algorithm>

#include "DevicePageSheet.h"
#include "LangMan.h"
#include "QivTextProtocol.h"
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
  // Unregister first, so that no reply is delivered to a page being destroyed.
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
  // Last, so that a page's InitPage can already use the parent and mHwnd.
  InitPage();
  return true;
}

DevicePageSheet* DevicePageBase::Sheet() const { return dynamic_cast<DevicePageSheet*>(parentWidget()); }

void DevicePageBase::TranslatePage() { LiveLang().TranslateWindow(this, mTemplateId); }

int DevicePageBase::SendCmd(const CStringEx& command) {
  DevicePageSheet* sheet = Sheet();
  CameraDevice* device = sheet ? sheet->GetCameraDevice() : nullptr;
  const int rc = device ? device->SubmitQivCmd(command) : -1;
  if (rc != 0) {
    ShowNotice(kStrNoAnswer);
    return rc;
  }
  // Replies reach only a registered page: without them there is nothing to
  // wait for.
  if (!mRegistered) return rc;
  QivProtocol sent;
  sent.Parse(command, "");
  if (sent.mIsSet) mPendingSets.push_back(sent.mCommandName);
  if (sent.mIsList) mPendingLists.push_back(sent.mCommandName);
  // One timer serves all commands in flight: it counts from the first, and a command sent at 4 s
  // does not extend the 10 s.
  if (!mAwaitingReply) {
    mAwaitingReply = true;
    platform::SetTimer(mHwnd, kReplyTimerId, kReplyWaitMs);
  }
  return rc;
}

namespace {
// Takes one entry of the word out of the list; false when it has none.
bool TakePending(std::vector<std::string>& pending, const std::string& word) {
  const auto it = std::find(pending.begin(), pending.end(), word);
  if (it == pending.end()) return false;
  // One entry per reply: with the same word sent twice, one answer leaves the other pending.
  pending.erase(it);
  return true;
}

bool IsBlank(const CStringEx& text) {
  const std::string s = text.c_str();
  return s.find_first_not_of(" \t\r\n") == std::string::npos;
}
}  // namespace

void DevicePageBase::OnQivCmdAck(CStringEx request, CStringEx ack) {
  // Any reply shows the device answers (some set commands are answered
  // under another word).
  if (mAwaitingReply) {
    platform::KillTimer(mHwnd, kReplyTimerId);
    mAwaitingReply = false;
  }
  // Any reply lifts the no-answer notice; the empty-answer one stays until the check below.
  if (mNoticeShown && mNoticeId == kStrNoAnswer) HideNotice();
  QivProtocol p;
  p.Parse(request, ack);
  const bool blank = IsBlank(ack);
  // The listener also hears commands sent elsewhere; only a pending word marks the reply as this
  // page's own.
  const bool ownSet = p.mIsSet && TakePending(mPendingSets, p.mCommandName);
  const bool ownList = p.mIsList && TakePending(mPendingLists, p.mCommandName);
  if (ownList && blank) {
    // A camera that answers with nothing would otherwise leave the page
    // empty without a word.
    ShowNotice(kStrEmptyAnswer);
  } else if ((ownList || ownSet) && !blank && mNoticeShown) {
    HideNotice();
  }
  if (ownSet && !p.mSuccess) ShowTipString(kStrFailToProcess, kTipMs, kTipImageError);
  OnCmdReply(request, ack);
}

void DevicePageBase::ShowNotice(int id) {
  ShowTipString(id, kTipKept, kTipImageWarning);
  // Set after the call, because ShowTip clears mNoticeShown.
  mNoticeShown = true;
  mNoticeId = id;
}

void DevicePageBase::HideNotice() {
  mNoticeShown = false;
  mTipBar.Detach();
}

void DevicePageBase::OnVumoCmdResult(VumoCmdResult*) {}

void DevicePageBase::OnCmdReply(CStringEx, CStringEx) {}

void DevicePageBase::OnTimer(uint32_t) {}

void DevicePageBase::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // While NeedQueryOnShow says no, the first show stays pending, so a later show can still query.
  if (!mFirstShowPending || !NeedQueryOnShow()) return;
  mFirstShowPending = false;
  DevicePageSheet* sheet = Sheet();
  QivCmdEventSource* source = sheet ? sheet->GetCmdEventSource() : nullptr;
  if (source && source->AddListener(this) == 0) {
    mRegistered = true;
    mRegisteredAt = source;
  }
  // After registering, as SendCmd tracks replies only for a registered page.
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

void DevicePageBase::ShowTip(const QString& text, int ms, int image) {
  if (mTipBar.GetHost() != this) CCtrlMessageBar::Attach(this, &mTipBar);
  if (!mImageList.isNull()) mTipBar.SetImageList(mImageList, kTipImageWidth, kTipImageMask);
  mTipBar.SetText(text, image, true);
  // Any new tip replaces the notice, so a later reply must not take that tip down as if it were
  // one.
  mNoticeShown = false;
  // The old timer would cut the new tip short or end a kept one.
  platform::KillTimer(mHwnd, kTipTimerId);
  if (ms > 0) platform::SetTimer(mHwnd, kTipTimerId, static_cast<uint32_t>(ms));
}

void DevicePageBase::ShowTipString(int id, int ms, int image) {
  ShowTip(QString::fromStdString(LiveString(id)), ms, image);
}

int64_t DevicePageBase::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == platform::WM_TIMER) {
    const auto id = static_cast<uint32_t>(msg.wparam);
    if (id == kTipTimerId) {
      mTipBar.Detach();
      platform::KillTimer(mHwnd, kTipTimerId);
    } else if (id == kReplyTimerId) {
      platform::KillTimer(mHwnd, kReplyTimerId);
      mAwaitingReply = false;
      // Forgotten, so that a reply after the timeout is not matched with these commands.
      mPendingSets.clear();
      mPendingLists.clear();
      ShowNotice(kStrNoAnswer);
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
