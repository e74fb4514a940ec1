#include "MainFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include "CameraDeviceVumoBase.h"
#include "ChildView.h"
#include "ConsolePage.h"
#include "DeviceTreeCtrl.h"
#include "QivClient.h"
#include "WindowMessages.h"
#include "WindowPlacement.h"
#include "debugtrace.h"
#include "platform/qt/qtwinmsg.h"
#include "platform/resdir.h"

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() {
  // Deleted without the close pass (the end of start-up, tests): the cameras
  // leave their panes while every window still stands, for a pane that
  // hides its icons may make their windows, which fails under a frame that
  // is being torn down.
  if (mView && mView->GetConsolePage() && mView->GetConsolePage()->GetDeviceTree())
    mView->GetConsolePage()->GetDeviceTree()->CloseAllItems();
  PersistWindowPlacement(this, true, "CMainFrame", true);
  platform::qt::ReleaseWindowFor(this);
  if (theApp.mMainFrame == this) theApp.mMainFrame = nullptr;
}

HWND CMainFrame::GetSafeHwnd() { return platform::qt::WindowFor(this); }

bool CMainFrame::LoadFrame() {
  mView = new CChildView(this);
  if (!mView->Create()) {
    delete mView;
    mView = nullptr;
    return false;
  }
  setCentralWidget(mView);
  platform::qt::SetWidgetHandler(this, this);
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setWindowTitle(QString::fromLatin1(kAppTitle));
  // Always the whole primary screen, whatever placement was saved.
  QRect screen(0, 0, 800, 600);
  if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->geometry();
  setGeometry(0, 0, screen.width(), screen.height());
  const QString iconPath = QString::fromStdString(platform::ResourcePath("icon/vyr.ico"));
  if (QFile::exists(iconPath)) {
    QIcon icon(iconPath);
    if (!icon.isNull()) setWindowIcon(icon);
  }
  return true;
}

void CMainFrame::FocusView() {
  if (mView) mView->setFocus();
}

void CMainFrame::focusInEvent(QFocusEvent* event) {
  QMainWindow::focusInEvent(event);
  FocusView();
}

void CMainFrame::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (mView && mView->GetConsolePage())
    platform::PostMessage(platform::qt::WindowFor(mView->GetConsolePage()), kWmMove, 0, 0);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (mDestroying) {
    event->accept();
    return;
  }
  event->ignore();
  OnClose();
}

void CMainFrame::OnClose() {
  if (!mSystemClose && !theApp.mUserMan.HasRight("Auth.ExitApp")) {
    ShowNoPermission();
    return;
  }
  // A dialog still open may hold the items the close frees (the device sheet
  // holds its camera): it ends first, and the close goes on once its loop
  // has returned.
  if (!mClosing && EndOpenDialogs()) {
    platform::PostMessage(GetSafeHwnd(), kWmClose, mSystemClose ? kCloseBySystem : 0);
    return;
  }
  theApp.mClosing = 1;
  CameraDeviceVumoBase::SetClosing(true);  // cloud streams deliver nothing more
  if (mClosing) {
    mDestroying = true;
    platform::KillTimer(GetSafeHwnd(), kCloseTimer);
    close();
    if (theApp.mMainFrame == this) QCoreApplication::quit();
    deleteLater();
    return;
  }
  _CDT("ChildView", __LINE__, 5)("%s#begin", "CChildView::PreClose");
  mView->PreClose();
  if (!mView->GetConsolePage()->PreClose()) return;
  mClosing = true;
  platform::SetTimer(GetSafeHwnd(), kCloseTimer, 1);
}

bool CMainFrame::EndOpenDialogs() {
  constexpr int kMaxPasses = 100;
  if (mDialogPasses >= kMaxPasses) return false;
  bool wait = false;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (!dialog || !dialog->isVisible() || !dialog->isModal()) continue;
    dialog->reject();
    mEndedDialogs.emplace_back(dialog);
  }
  for (const QPointer<QDialog>& ended : mEndedDialogs) wait = wait || !ended.isNull();
  if (wait) ++mDialogPasses;
  return wait;
}

int64_t CMainFrame::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == kWmClose) {
    if (msg.wparam == kCloseBySystem) mSystemClose = true;
    OnClose();
  } else if (msg.message == platform::WM_TIMER && msg.wparam == kCloseTimer) {
    platform::KillTimer(msg.hwnd, kCloseTimer);
    platform::PostMessage(msg.hwnd, kWmClose);
  }
  return 0;
}
