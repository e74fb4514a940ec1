#pragma once
// DevicePageBase: the base of every page of the device configuration sheet
// that talks to a device. It sends text commands through the sheet's camera
// device, receives the replies to every text command of that camera (as a
// listener of the camera item, from the first show until the page goes),
// receives cloud command results (message 1724) and shows short tips in a bar
// at its top (timer 500). UI thread only.
#include <QDialog>
#include <QImage>
#include <QString>

#include <string>
#include <vector>

#include "PaneCamera.h"
#include "VumoCmdResult.h"
#include "ctrlmessagebar.h"
#include "platform/winmsg.h"

class DevicePageSheet;
class QHideEvent;
class QKeyEvent;
class QShowEvent;

class DevicePageBase : public QDialog, public QivCmdListener, public platform::IWindowHandler {
 public:
  static constexpr uint32_t kTipTimerId = 500;
  static constexpr int kTipMs = 3000;
  // The tip bar's images: information, warning, error, success.
  static constexpr int kTipImageWarning = 1;
  static constexpr int kTipImageError = 2;
  static constexpr int kTipImage = 3;
  // Language texts the pages share.
  static constexpr int kStrSaveSuccess = 147;
  static constexpr int kStrFailToProcess = 112;
  static constexpr int kStrNoAnswer = 4090;
  static constexpr int kStrEmptyAnswer = 4120;
  // A text command unanswered this long means a device that does not answer.
  static constexpr uint32_t kReplyTimerId = 501;
  static constexpr int kReplyWaitMs = 10000;

  // templateId names the page's language-pack section.
  explicit DevicePageBase(unsigned templateId);
  ~DevicePageBase() override;

  // Makes the page a hidden child of the sheet (the parent a page reaches its
  // camera through), binds its message window and calls InitPage. True.
  bool Create(QWidget* sheet);
  unsigned TemplateId() const { return mTemplateId; }
  HWND Hwnd() const { return mHwnd; }

  virtual bool NeedQueryOnShow() { return true; }
  // The page sends its list commands here; called once, at the first show.
  virtual void QueryConfig() {}
  // Through the sheet's camera device: SubmitQivCmd's result, -1 when the
  // sheet has no device. A command that cannot go out, or that no reply
  // follows within kReplyWaitMs, puts string 4090 on the page until the
  // device answers; a list command answered with nothing puts 4120 there
  // until the device answers it with something; a set command the device
  // refuses shows 112. None of these carries the success image.
  virtual int SendCmd(const CStringEx& command);
  // A cloud command result; the page may read it during the call only (the
  // window layer frees it afterwards).
  virtual void OnVumoCmdResult(VumoCmdResult* result);
  // The page fills its fixed lists here; 0.
  virtual int InitPage() { return 0; }
  // Every text-command reply of the sheet's camera; the base ignores them.
  virtual void OnCmdReply(CStringEx command, CStringEx reply);

  // Shows text in the tip bar for ms milliseconds with the image of that
  // index, replacing a tip shown; kTipKept: until another tip replaces it.
  static constexpr int kTipKept = 0;
  void ShowTip(const QString& text, int ms = kTipMs, int image = kTipImage);
  // Shows the language text of the id as a tip.
  void ShowTipString(int id, int ms = kTipMs, int image = kTipImage);
  CCtrlMessageBar& TipBar() { return mTipBar; }
  bool IsRegistered() const { return mRegistered; }

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

 protected:
  void showEvent(QShowEvent* e) override;
  // Escape belongs to the sheet: a page never closes itself.
  void keyPressEvent(QKeyEvent* e) override;
  // The page's own window timers (not 500).
  virtual void OnTimer(uint32_t id);
  DevicePageSheet* Sheet() const;
  // Loads the control texts of the page's section.
  void TranslatePage();

 private:
  void OnQivCmdAck(CStringEx request, CStringEx ack) final;
  void Unregister();
  // A kept warning notice of the language text id.
  void ShowNotice(int id);
  void HideNotice();

  const unsigned mTemplateId;
  QImage mImageList;
  CCtrlMessageBar mTipBar;
  HWND mHwnd = 0;
  bool mFirstShowPending = true;
  bool mRegistered = false;
  QivCmdEventSource* mRegisteredAt = nullptr;
  // Command words of the set and list commands sent and not yet answered, to
  // tell a refused save and a list answered with nothing.
  std::vector<std::string> mPendingSets;
  std::vector<std::string> mPendingLists;
  bool mAwaitingReply = false;
  // A kept notice (4090 or 4120) is on the bar.
  bool mNoticeShown = false;
  int mNoticeId = 0;
};
