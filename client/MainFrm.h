#pragma once
// The main window: borderless, covering the primary screen, its only child
// the view. It owns the close procedure: the right "Auth.ExitApp", a first
// pass that lets the view and the console page stop their work, then a
// second pass (frame timer 1, 1 ms) that closes the window and ends the
// program's loop. UI thread.
#include <QMainWindow>
#include <QPointer>

#include <vector>

#include "platform/winmsg.h"

class CChildView;
class QDialog;

class CMainFrame : public QMainWindow, public platform::IWindowHandler {
 public:
  CMainFrame();
  // Saves the placement "CMainFrame".
  ~CMainFrame() override;

  // Makes the view, removes the frame's border, covers the primary screen,
  // sets the title and icon. False when the view cannot be made.
  bool LoadFrame();
  // WM_CLOSE: both passes.
  void OnClose();
  void FocusView();
  CChildView* GetView() const { return mView; }
  HWND GetSafeHwnd();

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

  bool mClosing = false;  // the first pass is done; the next close is the second

  static constexpr uint32_t kCloseTimer = 1;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  CChildView* mView = nullptr;
  bool mDestroying = false;  // the second pass is closing the window
  bool mSystemClose = false;  // the system asked: the exit right is not needed
  // Dialogs still open at a close are ended first, and the close waits until
  // each has gone (its modal loop has returned); each pass that waited
  // counts, so that one that stays cannot hold the close for ever.
  bool EndOpenDialogs();
  std::vector<QPointer<QDialog>> mEndedDialogs;
  int mDialogPasses = 0;
};
