/*
 * Switches the main frame between the live console and the playback pages. Create builds the
 * console; ShowPlayerPage makes a page on demand, hides the console and stops decoding for the
 * cameras shown there. PreClose brings the console back and leaves the pages to a timer, whose
 * message reaches OnWindowMessage and ends in DeletePlayerPages. mDeletePending links the two
 * directions, so a page asked for during the delay is built anew.
 */
#include "ChildView.h"

#include <QFileDialog>
#include <vector>

#include "ConsolePage.h"
#include "DeviceDialogs.h"
#include "DeviceTreeCtrl.h"
#include "PlayerPageEx.h"
#include "QivClient.h"
#include "RecordFileNames.h"
#include "TreeItemData_IPCam.h"
#include "cameradevice.h"
#include "platform/qt/qtwinmsg.h"

CChildView::CChildView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
}

CChildView::~CChildView() {
  // The pages go first: their host callbacks hold this view's pointer, and a pending timer has to
  // be stopped while the view's window handle still exists.
  DeletePlayerPages();
  if (theApp.mConsolePage == mConsolePage) theApp.mConsolePage = nullptr;
  platform::qt::ReleaseWindowFor(this);
}

bool CChildView::Create() {
  platform::qt::SetWidgetHandler(this, this);
  InstallDeviceDialogs();
  mConsolePage = new ConsolePage(this);
  theApp.mConsolePage = mConsolePage;
  // The tree loads its cameras before the frame shows; their devices
  // connect once the frame's first picture is drawn.
  mConsolePage->StartDevicesAfterFirstPicture();
  // The database and the host are handed over before OnInitDialog. If that fails, the console page
  // stays a child of this view and is deleted with it.
  mConsolePage->SetDatabase(&theApp.mDBMan);
  mConsolePage->SetHost(theApp.MakeConsoleHost());
  mConsolePage->setGeometry(rect());
  if (!mConsolePage->OnInitDialog()) return false;
  mConsolePage->show();
  LayoutPages();
  return true;
}

// Hidden pages are resized too, so they already fit when they are next shown.
void CChildView::LayoutPages() {
  const QRect area = rect();
  if (mConsolePage) mConsolePage->setGeometry(area);
  for (PlayerPageEx* page : mPlayerPages)
    if (page) page->setGeometry(area);
}

void CChildView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutPages();
}

void CChildView::SetShownCamerasDecoding(bool on) {
  DeviceTreeCtrl* tree = mConsolePage ? mConsolePage->GetDeviceTree() : nullptr;
  if (!tree) return;
  std::vector<TreeItemData_IPCam*> cameras;
  tree->CollectItemsByKind(kTreeItemCamera, cameras);
  for (TreeItemData_IPCam* camera : cameras) {
    // Cameras outside a pane, or without an active device, are left as they are.
    if (!camera->IsShownInPane()) continue;
    CameraDevice* device = camera->GetActiveDevice();
    if (!device) continue;
    if (on) device->EnableDecodeRender();
    else device->DisableDecodeRender();
  }
}

void CChildView::ShowPlayerPage(int n) {
  if (n < 0 || n >= kPages) return;
  // Pages waiting for their deletion go now: a page shown again must not be
  // deleted under the operator's eyes by the pending timer.
  if (mDeletePending) DeletePlayerPages();
  // A page is made the first time it is asked for and kept for later calls until
  // DeletePlayerPages. Create must have run before, since mConsolePage is used here without a
  // test.
  if (!mPlayerPages[n]) {
    auto* page = new PlayerPageEx(nullptr);
    page->mDeviceTree = mConsolePage->GetDeviceTree();
    page->SetHost(MakePlayerPageHost());
    page->Create(375, this);
    mConsolePage->CollectPlaybackChannels(page);
    mPlayerPages[n] = page;
  }
  for (int i = 0; i < kPages; ++i)
    if (i != n && mPlayerPages[i]) mPlayerPages[i]->hide();
  mPlayerPages[n]->show();
  mConsolePage->hide();
  SetShownCamerasDecoding(false);
  LayoutPages();
}

// The callbacks capture this view and the pointers lead into theApp, so both must outlive every
// page that was given the host.
PlayerPageHost CChildView::MakePlayerPageHost() {
  PlayerPageHost host;
  host.playbackSource = &theApp.mPlaybackPage;
  host.db = &theApp.mDBMan;
  host.ini = &theApp.mIniConfig;
  host.preClose = [this] { PreClose(); };
  host.showPlayerPage = [this](int n) { ShowPlayerPage(n); };
  // Asked for as a snapshot is about to be written: the folder is made then.
  host.snapDir = [this] { return mConsolePage ? mConsolePage->Settings().MakeSnapDir() : std::string(); };
  host.snapshotPath = [](const std::string& folder, const std::string& extension, int pane) {
    return MakeSnapshotFilePath(folder, extension, pane);
  };
  host.openFolder = [](const std::string& folder) { OpenFolderInExplorer(folder); };
  host.chooseMp4File = [this] {
    QFileDialog dialog(nullptr);
    // Where the recordings are, not the folder the program was started in.
    if (mConsolePage) dialog.setDirectory(QString::fromStdString(mConsolePage->Settings().GetRecordDir()));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("mp4"));
    dialog.setNameFilter(QStringLiteral("MP4 Files(*.mp4)"));
    // An empty string tells the page that no file was chosen.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return dialog.selectedFiles().front().toStdString();
  };
  return host;
}

void CChildView::PreClose() {
  LayoutPages();
  for (int i = 1; i < kPages; ++i)
    if (mPlayerPages[i]) mPlayerPages[i]->hide();
  if (mPlayerPages[0]) {
    mPlayerPages[0]->hide();
    SetShownCamerasDecoding(true);
  }
  // A page can call PreClose through its host, so deleting it here could destroy the object whose
  // code is still running. The timer puts the deletion off until control is back in the message
  // loop.
  mDeletePending = true;
  platform::SetTimer(platform::qt::WindowFor(this), kDeletePagesTimer, kDeletePagesMs);
  if (mConsolePage) mConsolePage->show();
}

void CChildView::DeletePlayerPages() {
  // Stopping the timer here makes it fire once, whether the deletion came from the timer, from a
  // new ShowPlayerPage or from the destructor.
  if (mDeletePending) platform::KillTimer(platform::qt::FindWindowFor(this), kDeletePagesTimer);
  mDeletePending = false;
  // Taken by reference so that the slot itself is cleared; ShowPlayerPage reads a null slot as a
  // page still to be made.
  for (PlayerPageEx*& page : mPlayerPages) {
    if (!page) continue;
    page->DestroyWindow();
    delete page;
    page = nullptr;
  }
}

int64_t CChildView::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == platform::WM_TIMER && msg.wparam == kDeletePagesTimer) DeletePlayerPages();
  return 0;
}
