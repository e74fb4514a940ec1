#pragma once
// The wait dialog (1087) of the cloud login: a background picture, twelve
// animation frames every 40 ms, closed by timer 10 once the login's status is
// known; Cancel (2) abandons the login. UI thread.
#include <QDialog>

#include <memory>

#include "platform/winmsg.h"

struct CloudLoginShare;
class QLabel;
class QPushButton;

class CLoginWaitDlg : public QDialog, public platform::IWindowHandler {
 public:
  CLoginWaitDlg(QWidget* owner, std::shared_ptr<CloudLoginShare> share);
  ~CLoginWaitDlg() override;

  int exec() override;
  void NextFrame();
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

  int mFrame = 0;
  static constexpr uint32_t kStatusTimer = 10;
  static constexpr uint32_t kStatusMs = 1000;
  static constexpr uint32_t kFrameTimer = 11;
  static constexpr uint32_t kFrameMs = 40;
  static constexpr int kFrames = 12;

 private:
  std::shared_ptr<CloudLoginShare> mShare;
  QLabel* mBackground;
  QLabel* mAnimation;
  QLabel* mText;
  QPushButton* mCancel;
};
