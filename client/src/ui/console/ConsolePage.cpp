/*
 * Runs the console window: builds the toolbar, bottom panel, camera tree, video grid and control
 * pane, places them by hand and answers the messages and timers of its own message window.
 * OnInitDialog wires the parts in a fixed order; from then on timers drive the clock, the control
 * states, the first connect and the disk and session checks, and layout or selection messages
 * reach the cameras. What the repair thread or the row keeper tells is posted to the UI thread
 * before it touches a widget. PreClose sets mClosed, after which timers, queued device passes and
 * repair starts do nothing, and the destructor then takes the parts down in order of dependence.
 */
#include "ConsolePage.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPalette>

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "AppTools.h"
#include "ControlPane.h"
#include "CutRecordingRepair.h"
#include "DBMan.h"
#include "ConsoleDevices.h"
#include "DeviceTreeCtrl.h"
#include "LangMan.h"
#include "LiveMessages.h"
#include "OnvifMan.h"
#include "PlayerPageEx.h"
#include "PumpMessages.h"
#include "RecordDiskChecker.h"
#include "RecordHooks.h"
#include "ZelkoraPullStream.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "debugtrace.h"
#include "imagebutton.h"
#include "imagestatic.h"
#include "livehost.h"
#include "platform/qt/qtpost.h"
#include "IniConfig.h"
#include "platform/drawcounts.h"
#include "platform/drives.h"
#include "platform/path.h"
#include "platform/resdir.h"
#include "platform/qt/qtwinmsg.h"
#include "splitter.h"
#include "vumocms/account.h"
#include "vumocms/vumocms.h"
#include "widgetmsg.h"

namespace {

// The grid's state is loaded and saved under this one name; a change here makes the state already
// stored go unread.
constexpr char kGridSection[] = "Setting\\ConsolePage\\VideoWndFrame";
constexpr char kPageSection[] = "ConsolePage";
constexpr int kControlPaneId = 101;
constexpr int kPanelId = 132;
constexpr int kTreeId = 1009;
constexpr int kGridId = 120;

std::string Red(const char* name) { return platform::ResourcePath(std::string("red/") + name); }

// One toolbar button. The text is set on the button itself, while the label is a caption the
// bottom panel draws for it; CreateToolbar turns on text drawing for the user and time buttons
// alone.
struct ButtonSpec {
  const char* text;
  int id;
  const char* picture;
  int label;  // language string, 0: none
  bool small;
};

// In the order of ConsolePage::Button.
constexpr ButtonSpec kButtonSpecs[ConsolePage::kButtons] = {
    {"Logo", console_cmd::kAbout, "login_hexlume.png", 0, false},
    {"", console_cmd::kUserButton, "middle.png", 0, false},
    {"time", console_cmd::kUserButton, "time.png", 0, true},
    {"more", console_cmd::kMore, "more.png", 0, true},
    {"audio", console_cmd::kAudio, "audio_off.png", 0, true},
    {"nail", console_cmd::kNail, "nail.png", 0, true},
    {"push", console_cmd::kPush, "push.png", 0, true},
    {"Test", console_cmd::kDeviceManage, "devices.png", 4003, false},
    {"System", console_cmd::kSystem, "system.png", 4000, false},
    {"RecordAll", console_cmd::kRecordAll, "recordall.png", 4001, false},
    {"RecordNone", console_cmd::kRecordNone, "recordnone.png", 4002, false},
    {"playback", console_cmd::kPlayback, "playback.png", 4004, false},
    {"download", console_cmd::kDownload, "recorddownload.png", 4057, false},
    {"snapshot", console_cmd::kSnapshot, "snapshot.png", 4005, false},
    {"Layout", console_cmd::kLayout, "layout.png", 4006, false},
    {"Login", console_cmd::kLogin, "login.png", 4007, false},
    {"min", console_cmd::kMin, "min.png", 0, false},
    {"exit", console_cmd::kExit, "exit.png", 0, false},
};

// Sets all three faces together, so it serves both for making a button and for swapping its
// picture when a state flips. The small buttons need the mini overlays for hover and press.
void SetButtonPicture(ImageButton* b, const char* picture, bool small) {
  b->SetImages(Red(picture), Red(small ? "mini_mousehover.png" : "mousehover.png"),
               Red(small ? "mini_mousedown.png" : "mousedown.png"));
}

}  // namespace

// mSettings is initialised from the disk checker, so the checker has to be declared before it in
// the class: members are built in order of declaration, not in the order written here.
ConsolePage::ConsolePage(QWidget* parent)
    : QWidget(parent), mDiskChecker(std::make_unique<RecordDiskChecker>()), mSettings(mDiskChecker->settings) {
  setObjectName(QStringLiteral("310"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(53, 71, 86));
  setPalette(pal);
  platform::qt::SetWidgetHandler(this, this);
  // Timers, posted messages and the splitter all address the page by this handle, so it is made
  // before any of them.
  mHwnd = platform::qt::WindowFor(this);
  // NVR players tell their downloads here.
  SetDownloadDoneWindow(mHwnd);
  // The tree exists from the start: the view and the playback pages hold it.
  mDevices = std::make_unique<ConsoleDevices>();
  mDeviceTree = new DeviceTreeCtrl(this);
  mDeviceTree->SetDevices(mDevices.get());
  mDeviceTree->setObjectName(QString::number(kTreeId));
  // Stays hidden until OnInitDialog has loaded its cameras.
  mDeviceTree->hide();
}

// The order matters: first nobody may call the page any more, then the threads are joined, then
// tree, grid and splitter go, and the cloud session ends last. The children are deleted by hand
// because Qt would do it only in the QWidget destructor, when members such as mDevices are already
// gone.
ConsolePage::~ConsolePage() {
  // The row keeper may be the application's and outlive the page, so it must forget this listener.
  if (mRecordRows) mRecordRows->SetListener(nullptr);
  // Cleared only while it is still this page's window; another one may have been set since.
  if (GetDownloadDoneWindow() == mHwnd) SetDownloadDoneWindow(0);
  qApp->removeEventFilter(this);
  KillTimers();
  // Joined, never left running past the page.
  StopDiskChecker();
  // Joined before the rows it sets go with the tree.
  mCutRepair.reset();
  // Without a finished start, mPush and mNail never came from the ini file, and writing them would
  // overwrite the stored values.
  if (mInitDone) {
    CIniConfig ini(mSettings.IniPath());
    ini.WriteInt(kPageSection, "push", mPush);
    ini.WriteInt(kPageSection, "Nail", mNail);
  }
  // The tree's cameras leave the panes while those still exist.
  mDeviceTree->SetVideoWndFrame(nullptr);
  // The grid lets go of the tree just before the tree is deleted, as the tree let go of the grid
  // above; neither is left with a dangling pointer.
  if (mFrame) mFrame->SetTree(nullptr);
  delete mDeviceTree;
  mDeviceTree = nullptr;
  // Must come before the grid is deleted, since SaveGridState reads it. A page that was never
  // initialised has nothing of its own to store.
  if (mInitDone) {
    SaveGridState();
    mSettings.Save();
  }
  delete mFrame;
  mFrame = nullptr;
  delete mSplitter;
  mSplitter = nullptr;
  if (mHost.uninitCloud) {
    mHost.uninitCloud();
  } else {
    CVumoUnInitCMS();
    CVumoLogOutV5();
  }
  platform::qt::ReleaseWindowFor(this);
}

// Builds and connects the parts once; a second call answers true and changes nothing. Settings
// come first, the grid before the tree that shows cameras in it, and the threads and timers only
// when what they use is in place.
bool ConsolePage::OnInitDialog() {
  if (mInitDone) return true;
  mPush = mNail = mPanelHovered = 0;
  setWindowTitle(QStringLiteral("Ovra"));
  mSettings.Load();

  mControlPane = new ControlPane([this] { return GetPaneCamera(); }, this);
  mControlPane->setObjectName(QString::number(kControlPaneId));
  mControlPane->setGeometry(0, 0, 200, 400);
  mControlPane->Create();
  mPanel = new ImageStatic(this);
  mPanel->setObjectName(QString::number(kPanelId));
  mPanel->setGeometry(0, 0, 100, 100);
  mPanel->SetImage(Red("panel_bottom.png"));
  mPanel->lower();

  mSplitter = new Splitter(this);
  mSplitter->setObjectName(QStringLiteral("1073"));
  mSplitter->SetTarget(mHwnd);

  CreateToolbar();

  mFrame = new VideoWndFrame(this);
  mFrame->SetVideoWndCount(kPanes);
  mFrame->Create(kGridId);
  // Benches read what the live panes draw ($VYR_DRAW_COUNTS).
  if (const platform::DrawCounts* counts = platform::DrawCounts::OfProcess()) mFrame->CountDrawnPictures(*counts);
  mFrame->LoadState(kGridSection);
  // Set for the loading below alone: cameras loaded until the matching call with false get their
  // devices later, from StartHeldBackDevices, so that the window can be drawn first.
  mDeviceTree->HoldBackDevices(mDevicesAfterPicture);
  mRecordRows = mHost.recordRows;
  // mRecordRows points either to the host's keeper or to one owned here on the page's database;
  // the rest of the page need not know which.
  if (!mRecordRows) {
    mOwnRecordRows = std::make_unique<RecordRowKeeper>(mDB);
    mRecordRows = mOwnRecordRows.get();
  }
  mRecordRows->SetListener(this);
  // Set before LoadTree, because a camera is given the row keeper when ConsoleDevices takes it in.
  mDevices->SetRecordRows(mRecordRows);
  mDeviceTree->SetDatabase(mDB);
  mDeviceTree->LoadTree();
  // The cloud account's devices, while a session is on.
  if (DeviceTreeCloudSessionOn()) mDeviceTree->LoadCloudDevices(false);
  // Only the loaded cameras wait: one added from now on connects at once.
  mDeviceTree->HoldBackDevices(false);
  mDeviceTree->show();
  mDeviceTree->SetVideoWndFrame(mFrame);

  const CIniConfig ini(mSettings.IniPath());
  mPush = ini.GetInt(kPageSection, "push", 0);
  mNail = ini.GetInt(kPageSection, "Nail", 0);
  // Only the picture changes at this point: LayoutChildren returns at once until mInitDone is set,
  // and the first real layout follows below.
  UpdatePushButton();

  mDevices->SetAppConfig(&mSettings);
  // The checker gets its database, rows, devices, window and callbacks before StartDiskChecker, so
  // its first round already finds them all.
  mDiskChecker->SetDatabase(mDB);
  mDiskChecker->SetRecordRows(mRecordRows);
  mDiskChecker->SetDevices(mDevices.get());
  mDiskChecker->SetNotifyWindow(mHwnd);
  mDevices->SetRecordFaultHandler(
      [this](int writeError, const std::string& path) { mDiskChecker->OnRecordFault(writeError, path); });
  // Status line over the lower edge of the grid; it stays hidden until UpdateRecordHoldSign has a
  // text for it.
  mHoldLine = new QLabel(this);
  mHoldLine->setObjectName(QStringLiteral("recordHoldStatus"));
  mHoldLine->setAutoFillBackground(true);
  QPalette amber = mHoldLine->palette();
  amber.setColor(QPalette::Window, QColor(240, 160, 20));
  amber.setColor(QPalette::WindowText, QColor(20, 20, 20));
  mHoldLine->setPalette(amber);
  mHoldLine->hide();
  mDiskChecker->SetOnHoldChanged([this] { UpdateRecordHoldSign(); });
  StartDiskChecker();
  StartCutRepair();

  // Has to precede LayoutChildren, which does nothing while this is false.
  mInitDone = true;
  LayoutChildren();
  if (isVisible()) mSplitter->show();
  // Mouse moves go to the child under the pointer and not to the page, so the hover watch listens
  // on the whole application.
  qApp->installEventFilter(this);
  using namespace console_timer;
  platform::SetTimer(mHwnd, kClock, kClockMs);
  UpdateClock();
  platform::SetTimer(mHwnd, kCmdUpdate, kCmdUpdateMs);
  UpdateDialogControls();
  // With held-back cameras the first paint starts the devices and this timer is the fallback when
  // no paint comes; kFirstStart is then armed after the last pass. Otherwise the devices already
  // exist and kFirstStart is armed right here.
  if (mDevicesAfterPicture) {
    platform::SetTimer(mHwnd, kDevicesLate, kDevicesLateMs);
  } else {
    mDevicesStarted = true;
    platform::SetTimer(mHwnd, kFirstStart, kFirstStartMs);
  }
  platform::SetTimer(mHwnd, kDiskCheck, kDiskCheckMs);
  platform::SetTimer(mHwnd, kCloudList, kCloudListMs);
  platform::SetTimer(mHwnd, kSessionExpiry, kSessionExpiryMs);
  return true;
}

// Several paints can come before the queued call runs, and each queues another one;
// StartHeldBackDevices lets only the first through.
void ConsolePage::paintEvent(QPaintEvent* e) {
  QWidget::paintEvent(e);
  // Queued: the devices start once this picture is on the screen.
  if (mInitDone && !mDevicesStarted)
    QMetaObject::invokeMethod(this, [this] { StartHeldBackDevices(); }, Qt::QueuedConnection);
}

// Reached from a paint or from the kDevicesLate timer, whichever is first. The flag is set before
// any device is made, so the other one finds the work taken.
void ConsolePage::StartHeldBackDevices() {
  if (mDevicesStarted || mClosed) return;
  mDevicesStarted = true;
  platform::KillTimer(mHwnd, console_timer::kDevicesLate);
  CreateHeldBackDevicesPass();
}

// Makes the held-back devices in slices of kHeldBackCamerasPerPass cameras. While
// CreateHeldBackDevices answers false the next slice is queued behind the events already waiting,
// which keeps the window responsive with many cameras.
void ConsolePage::CreateHeldBackDevicesPass() {
  if (mClosed) return;
  // The frame serves the operator and the devices' events between passes.
  if (!mDeviceTree->CreateHeldBackDevices(kHeldBackCamerasPerPass)) {
    QMetaObject::invokeMethod(this, [this] { CreateHeldBackDevicesPass(); }, Qt::QueuedConnection);
    return;
  }
  // Armed only after the last slice, so that OnConnectAll does not run while cameras still wait
  // for their devices.
  platform::SetTimer(mHwnd, console_timer::kFirstStart, console_timer::kFirstStartMs);
}

// A hook takes the place of the checker's own start. Start and stop look at separate hooks, so
// whoever sets one normally has to set the other too.
void ConsolePage::StartDiskChecker() {
  if (GetRecordHooks().startDiskChecker) GetRecordHooks().startDiskChecker();
  else mDiskChecker->Start();
}

void ConsolePage::StopDiskChecker() {
  if (GetRecordHooks().stopDiskChecker) GetRecordHooks().stopDiskChecker();
  else mDiskChecker->Stop();
}

// Each timer the page sets on mHwnd belongs in this list; one left out would go on ticking after
// the page has begun to close.
void ConsolePage::KillTimers() {
  using namespace console_timer;
  for (uint32_t id :
       {kClock, kCmdUpdate, kFirstStart, kPoll, kDiskCheck, kKeepRecording, kSessionExpiry, kCloudList, kDevicesLate})
    platform::KillTimer(mHwnd, id);
  mPollTimer = 0;
}

// Button i takes row i of kButtonSpecs, so the table and the Button enum must keep the same order.
// The panel must exist already: it is the buttons' background and holds their captions.
void ConsolePage::CreateToolbar() {
  const std::string user = LiveString(4012) + ":" + (mHost.userName ? mHost.userName() : std::string());
  for (int i = 0; i < kButtons; ++i) {
    const ButtonSpec& spec = kButtonSpecs[i];
    auto* b = new ImageButton(this);
    b->setObjectName(QString::number(spec.id));
    b->setText(i == kBtnUser ? QString::fromStdString(user) : QString::fromLatin1(spec.text));
    b->resize(88, 64);
    SetButtonPicture(b, spec.picture, spec.small);
    b->SetBkSource(mPanel);
    if (i == kBtnUser || i == kBtnTime) b->SetOptions(ImageButton::kDrawText | ImageButton::kNoHover | ImageButton::kNoPressed);
    mButtons[static_cast<size_t>(i)] = b;
    if (spec.label) mPanel->AddText(b, QString::fromStdString(LiveString(spec.label)));
  }
}

// The picture shows what a click will do: "pop" while the panel is lowered, "push" while it is up.
// The relayout is needed because mPush shifts the panel by kPushDrop.
void ConsolePage::UpdatePushButton() {
  if (ImageButton* b = mButtons[kBtnPush]) SetButtonPicture(b, mPush ? "pop.png" : "push.png", true);
  LayoutChildren();
}

void ConsolePage::UpdateNailButton() {
  if (ImageButton* b = mButtons[kBtnNail]) SetButtonPicture(b, mNail ? "nailed.png" : "nail.png", true);
}

void ConsolePage::UpdateAudioButton() {
  if (ImageButton* b = mButtons[kBtnAudio]) {
    SetButtonPicture(b, MuteFlag() ? "audio_on.png" : "audio_off.png", true);
    b->update();
  }
}

// Called at start, when a record drive is back and when the rows can be written again. The first
// call builds the progress bar and the repair, later ones start the same repair again; without a
// database or a repair function it does nothing.
void ConsolePage::StartCutRepair() {
  if (!mDB || !mHost.repairCutRecording) return;
  // Again when a record drive is back: one repair, which looks once more.
  if (mCutRepair) return mCutRepair->Start();
  mRepairBar = new QProgressBar(this);
  mRepairBar->setObjectName(QStringLiteral("cutRepairProgress"));
  // The menu command's own words, in the language in use.
  std::string name = LiveLang().GetSectionString("1046", std::to_string(console_cmd::kMp4Repair));
  if (name.empty()) name = "MP4 Repair";
  mRepairBar->setFormat(QString::fromStdString(name) + QStringLiteral(" %v/%m"));
  mRepairBar->hide();
  QProgressBar* bar = mRepairBar;  // outlives the repair: its thread is joined first
  mCutRepair = std::make_unique<CutRecordingRepair>(
      mDB, *mRecordRows, mHost.repairCutRecording, [this, bar](int done, int total) {
        // From the repair's thread: the page shows it on its own.
        platform::qt::PostToUi(bar, [this, done, total] { ShowCutRepair(done, total); });
      });
  mCutRepair->Start(RecordFolders());
}

// Reads diskConfig in pairs of characters, the first of each being the drive letter. With pairs
// starting in C and D and the folder name "rec" it maps "C:/rec" and "D:/rec". Testing i + 1
// against the size skips a lone last character and keeps an empty setting from running past its
// end. Drives that map to nothing are left out.
std::vector<std::string> ConsolePage::RecordFolders() const {
  std::vector<std::string> folders;
  const std::string name = platform::SanitizePathComponent(mSettings.RecordFolderName);
  for (size_t i = 0; i + 1 < mSettings.diskConfig.size(); i += 2) {
    const std::string folder = platform::MapDrivePath(std::string(1, mSettings.diskConfig[i]) + ":/" + name);
    if (!folder.empty()) folders.push_back(folder);
  }
  return folders;
}

// The whole work is posted, since the alert and the status line belong to the UI thread. The
// reason is captured by value, as the caller's string may be gone by then.
void ConsolePage::OnRowsUnwritable(const std::string& reason) {
  platform::qt::PostToUi(this, [this, reason] {
    std::string text = LiveString(kStrRowsUnwritable);
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, reason);
    // Kept with the rows: written once they can be.
    LogRow row = LogRow::System(text);
    if (mRecordRows) mRecordRows->AddLog(row);
    // A database opened read-only was told at start.
    if (!mDB || !mDB->IsReadOnly()) LiveShowDesktopAlert(text);
    // The status line shows it while it lasts.
    if (mDiskChecker && !mClosed) mDiskChecker->OnDatabaseWritable(false, true);
  });
}

void ConsolePage::OnRowsWritable() {
  // The files tell what the rows missed meanwhile.
  platform::qt::PostToUi(this, [this] {
    // The post may arrive after PreClose, when no repair may be started any more.
    if (mClosed) return;
    if (mDiskChecker) mDiskChecker->OnDatabaseWritable(true);
    StartCutRepair();
  });
}

// The bar shows only while work is left: 2 of 5 shows it, 5 of 5 and 0 of 0 hide it.
void ConsolePage::ShowCutRepair(int done, int total) {
  if (!mRepairBar) return;
  // The range goes first: QProgressBar ignores a value that lies outside its current range.
  mRepairBar->setRange(0, total);
  mRepairBar->setValue(done);
  mRepairBar->setVisible(done < total);
  if (done < total) mRepairBar->raise();
  // The hold line sits higher while the bar is visible, so both are placed again.
  LayoutChildren();
}

// Shows why recording is held, or else the checker's notice, and marks the panes of the cameras
// concerned. Called when the checker reports a change and on each kDiskCheck tick.
void ConsolePage::UpdateRecordHoldSign() {
  if (!mHoldLine || !mDeviceTree || mClosed) return;
  const std::string held = mDiskChecker->HeldText();
  const std::string notice = mDiskChecker->NoticeText();
  // Asked every second: only a change may touch the widgets, since a relayout
  // repaints the bottom panel under every button it raises.
  const bool wasShown = !mHoldLine->isHidden();
  if (held.empty() && notice.empty()) {
    mHoldLine->hide();
  } else {
    // A hold outranks a notice: when both exist, only the hold text is shown.
    std::string text = notice;
    if (!held.empty()) {
      text = LiveString(4914);
      if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, held);
    }
    mHoldLine->setText(QString::fromStdString(text));
    if (!wasShown) {
      mHoldLine->show();
      mHoldLine->raise();
    }
  }
  const bool holds = mDiskChecker->State().HoldsRecording() || mDiskChecker->IsStartRefused();
  // Read once, so that all cameras are judged for the same moment.
  const uint64_t tick = SafeGetTickCount64();
  const time_t now = std::time(nullptr);
  std::vector<TreeItemData_IPCam*> cameras;
  mDeviceTree->CollectItemsByKind(kTreeItemCamera, cameras);
  for (TreeItemData_IPCam* cam : cameras) {
    VideoWnd* pane = cam->GetVideoWnd();
    if (!pane) continue;
    // The mark means that this camera should be recording now and is not: it is shown in its pane,
    // its settings ask for a recording at this time, and a hold or a refused start stands in the
    // way. Any other camera has its mark removed.
    pane->ShowIndicator(2, holds && cam->IsShownInPane() && !cam->IsRecording() && cam->DecideRecordKind(tick, now) != 0);
  }
  // Needed only when the line appears or goes, since a new text keeps the same place. isHidden()
  // is asked because isVisible() would also be false whenever the page itself is hidden.
  if (wasShown != !mHoldLine->isHidden()) LayoutChildren();
}

// Places everything from the panel's top edge: tree and control pane share the left column above
// it, the grid takes the rest. Runs on resize, move, show and each state that shifts a part, so it
// must stay repeatable.
void ConsolePage::LayoutChildren() {
  if (!mPanel || !mInitDone) return;
  const int W = width(), H = height();
  ImageButton* logo = mButtons[kBtnLogo];
  logo->hide();

  const int P = mPanel->height();
  // A pushed panel hangs kPushDrop pixels below the window's bottom edge, and the grid and the
  // left column gain that height.
  const int panelBottom = H + (mPush ? kPushDrop : 0);
  const int panelTop = panelBottom - P;
  mPanel->setGeometry(0, panelTop, W, P);

  const int column = mLeftHidden ? 0 : kLeftColumn;
  // The control pane is as tall as its tallest page needs, as long as the
  // tree keeps kTreeMinHeight; never lower than the even split allows.
  const int wanted = std::max(kControlPaneMax, mControlPane->PreferredHeight());
  // If H - P is 800 and kTreeMinHeight were 300, the limit is max(400, 500) = 500: a pane wanting
  // 450 gets 450, one wanting 600 gets 500. In a low window with H - P at 400 the even split wins
  // with max(200, 100) = 200, and the tree falls below its minimum.
  const int paneH = std::min(wanted, std::max((H - P) / 2, H - P - kTreeMinHeight));
  mControlPane->setGeometry(0, panelTop - paneH, column, paneH);
  mDeviceTree->setGeometry(0, 0, column, std::max(0, panelTop - paneH));
  mDeviceTree->raise();

  mFrame->setGeometry(column, 0, std::max(0, W - column), std::max(0, panelTop));
  if (mRepairBar) mRepairBar->setGeometry(column + 8, std::max(0, panelTop - 30), 280, 22);
  if (mHoldLine) {
    // The repair bar starts 30 pixels above the panel and is 22 high; 56 puts this line on top of
    // it with 4 pixels between them.
    const int above = mRepairBar && mRepairBar->isVisible() ? 56 : 30;
    mHoldLine->setGeometry(column + 8, std::max(0, panelTop - above), std::max(0, W - column - 16), 22);
  }

  // The splitter is placed in screen coordinates and does not follow the page by itself, which is
  // why moves of the window lead to a layout as well.
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  mSplitter->setGeometry(origin.x() + column, origin.y() + (panelTop - kGripHeight) / 2, kGripWidth, kGripHeight);

  // Buttons stand as far apart as their widest caption needs.
  int b = mButtons[kBtnTest]->width();
  // The 6 pixels keep neighbouring captions apart: a caption 100 wide asks for 106 and so
  // overrules a button 88 wide.
  for (int i = kBtnTest; i <= kBtnLogin; ++i)
    if (kButtonSpecs[i].label) b = std::max(b, ImageStatic::CaptionWidth(QString::fromStdString(LiveString(kButtonSpecs[i].label))) + 6);
  const int x0 = (W - 8 * b) / 2;
  int x = x0;
  for (int i = kBtnTest; i <= kBtnLogin; ++i) {
    ImageButton* btn = mButtons[static_cast<size_t>(i)];
    btn->move(x, panelTop + 25);
    x += b;
  }
  logo->move((x0 - logo->width()) / 2, panelTop + 35);
  ImageButton* exitBtn = mButtons[kBtnExit];
  exitBtn->move(W - 10 - exitBtn->width(), panelTop + 35);
  ImageButton* minBtn = mButtons[kBtnMin];
  minBtn->resize(exitBtn->size());
  minBtn->move(exitBtn->x() - minBtn->width(), panelTop + 35);
  ImageButton* user = mButtons[kBtnUser];
  user->move((W - user->width()) / 2, panelTop);
  // The small buttons run from the right edge leftwards with 4 pixels between them, so push ends
  // up outermost and the time furthest left.
  int right = W - 4;
  for (Button s : {kBtnPush, kBtnNail, kBtnAudio, kBtnMore, kBtnTime}) {
    ImageButton* btn = mButtons[s];
    btn->move(right - btn->width(), 1);
    right -= btn->width() + 4;
  }
  // Tree, bar and hold line are raised too at times; the buttons must end up above them all to
  // stay clickable.
  for (ImageButton* btn : mButtons) btn->raise();
  logo->show();
}

void ConsolePage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutChildren();
}

void ConsolePage::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  LayoutChildren();
}

void ConsolePage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The splitter exists only after OnInitDialog; a show before that needs no layout.
  if (mSplitter) {
    LayoutChildren();
    mSplitter->show();
  }
}

void ConsolePage::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (mSplitter) mSplitter->hide();
}

// Only watches: the event is passed on unconsumed. The widget test comes before the cast because
// an application-wide filter also sees objects that are no widgets.
bool ConsolePage::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseMove && mPanel && watched->isWidgetType() &&
      isAncestorOf(static_cast<QWidget*>(watched)))
    WatchPanelHover(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
  return QWidget::eventFilter(watched, e);
}

// Posts only when the pointer crosses the panel's edge, not on each move. The answer may lower or
// raise the panel, so it is posted and not done inside the event filter.
void ConsolePage::WatchPanelHover(const QPoint& global) {
  const QRect panel(mPanel->mapToGlobal(QPoint(0, 0)), mPanel->size());
  const bool inside = panel.contains(global);
  if (inside == (mPanelHovered != 0)) return;
  mPanelHovered = inside ? 1 : 0;
  platform::PostMessage(mHwnd, inside ? kMsgPanelEnter : kMsgPanelLeave, 0, 0);
}

// Answers -1 when there is no selected pane; an empty pane holds the same value, so callers need
// one test.
int ConsolePage::GetSelectedPaneDeviceId() const {
  VideoWnd* pane = mFrame ? mFrame->GetSelectedVideoWnd() : nullptr;
  return pane ? pane->GetValue(0) : -1;
}

// A negative pane means the selected one. Panes store just a device id, and the camera is looked
// up in the tree each time, so no pointer to a removed camera is kept here.
TreeItemData_IPCam* ConsolePage::GetPaneCamera(int pane) const {
  if (!mFrame || !mDeviceTree) return nullptr;
  VideoWnd* wnd = pane < 0 ? mFrame->GetSelectedVideoWnd() : mFrame->GetVideoWndAt(pane);
  if (!wnd || wnd->GetValue(0) == -1) return nullptr;
  return DeviceTreeCtrl::CameraData(mDeviceTree->FindItemByDeviceId(wnd->GetValue(0)));
}

// Null for an empty pane and also for a camera that is assigned but not shown in its pane.
CameraDevice* ConsolePage::GetPaneDevice(int pane) const {
  TreeItemData_IPCam* cam = GetPaneCamera(pane);
  return (cam && cam->IsShownInPane()) ? cam->GetActiveDevice() : nullptr;
}

void ConsolePage::SaveGridState() {
  if (mFrame) mFrame->SaveState(kGridSection);
}

// First takes the image buffers from the cameras of all panes, then gives them back to the visible
// ones, so a pane that left the screen keeps none. With mode 4 and first pane 4, panes 4 to 7 get
// 5 buffers and RequestStreamSwitch(true); with 16 panes they get 5 and false, above 33 panes 0
// and false.
void ConsolePage::OnLayoutChanged() {
  if (!mFrame || !mDeviceTree) return;
  for (int i = 0; i < mFrame->GetVideoWndCount(); ++i) {
    TreeItemData_IPCam* cam = GetPaneCamera(i);
    if (!cam) continue;
    for (CameraDevice* d : {cam->mMainDevice, cam->mSubDevice})
      if (d) d->SetImageBufferCount(0);
  }
  const int mode = mFrame->GetWindowMode();
  const int first = mFrame->GetFirstVisibleItem();
  for (int i = first; i < first + mode && i < mFrame->GetVideoWndCount(); ++i) {
    TreeItemData_IPCam* cam = GetPaneCamera(i);
    if (!cam) continue;
    for (CameraDevice* d : {cam->mMainDevice, cam->mSubDevice})
      if (d) d->SetImageBufferCount(mode <= 33 ? 5 : 0);
    // Only cameras with a positive port are asked to switch; the playback code below treats a
    // negative port as a cloud camera.
    if (cam->row.devicePort > 0) cam->RequestStreamSwitch(mode <= 4);
  }
  SaveGridState();
}

// Keeps at most one kMsgAttachPanes on its way. For three tellings in a row, the first posts and
// the others set mSelToldSincePost; the handler sees the flag, clears it and posts once more, and
// the next round finds it clear and attaches the camera once.
void ConsolePage::OnSelChanged() {
  // One click tells the selection several times (the tree's caret twice, the
  // pane's focus, and once more when the tree handles its own caret message,
  // behind the others): the panes read the camera once, after all of them,
  // however soon its answers come.
  if (mAttachPending) {
    mSelToldSincePost = true;
    return;
  }
  mSelToldSincePost = false;
  mAttachPending = platform::PostMessage(mHwnd, kMsgAttachPanes, 0, 0);
  // When the post fails, the camera is attached at once, and mAttachPending stays false so that
  // the next telling tries to post again.
  if (!mAttachPending && mControlPane) mControlPane->AttachCamera();
}

int64_t ConsolePage::OnWindowMessage(platform::WindowMessage& msg) {
  switch (msg.message) {
    case 0x0003:  // WM_MOVE from the frame
      ++mMoveCount;
      LayoutChildren();
      return 0;
    case kMsgSelChanged:
      OnSelChanged();
      return 0;
    case kMsgAttachPanes:
      // Still told since it was queued: more may follow from those, so it
      // waits for a round of the queue without any.
      if (mSelToldSincePost) {
        mSelToldSincePost = false;
        // If posting again fails, control falls through and attaches now; otherwise mAttachPending
        // would stay set and block later selections.
        if (platform::PostMessage(mHwnd, kMsgAttachPanes, 0, 0)) return 0;
      }
      // Cleared before the attach, so a selection told during it gets a message of its own.
      mAttachPending = false;
      if (mControlPane) mControlPane->AttachCamera();
      return 0;
    case kMsgLayoutChanged:
      OnLayoutChanged();
      return 0;
    case kMsgSideCollapsed:
      mLeftHidden = msg.wparam != 0;
      LayoutChildren();
      return 0;
    case kMsgCommand:
      OnCommand(static_cast<int>(msg.wparam & 0xFFFF));
      return 0;
    case platform::WM_TIMER:
      OnTimer(static_cast<uint32_t>(msg.wparam));
      return 0;
    case kMsgDevicesDeleted:
      if (RecordAllFlag()) mRecordAllList.clear();
      return 0;
    case kMsgPanelEnter:
    case kMsgPanelLeave:
      // With the nail on, the panel follows the pointer: up when it enters, down when it leaves.
      // Otherwise only the push state decides.
      if (mNail) {
        mPush = msg.message == kMsgPanelEnter ? 0 : 1;
        LayoutChildren();
      }
      return 0;
    case kMsgDiskUsedOut:
      Alert(119);
      return 0;
    case kMsgDriveBack:
      StartCutRepair();
      return 0;
    case kMsgRecordCheck:
      if (GetRecordHooks().onRecordCheck) GetRecordHooks().onRecordCheck(msg.wparam);
      else mDiskChecker->OnRecordCheck(msg.wparam, msg.lparam);
      return 0;
    case kMsgDownloadDone:
      OnDownloadDone(msg);
      return 0;
    default:
      return 0;
  }
}

void ConsolePage::OnDownloadDone(platform::WindowMessage& msg) {
  // A message without a payload, or with one of another type, yields null and is dropped.
  auto* payload = dynamic_cast<DownloadDonePayload*>(msg.payload);
  if (!payload) return;
  // The name is put in where the text has its "%s", never used as a format.
  std::string text = LiveString(msg.lparam >= 1 ? 214 : 215);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, payload->fileName);
  LiveShowDesktopAlert(text);
}

void ConsolePage::OnTimer(uint32_t id) {
  using namespace console_timer;
  if (mClosed) return;
  switch (id) {
    case kClock:
      // The tests run from cheap to costly: the session state is asked only while a cloud user is
      // logged in and the expiry has not been told yet.
      if (!SessionCode().empty() && SessionExpiredShownRef() == 0 &&
          (mHost.sessionState ? mHost.sessionState() : CVumoSessionState()) == 1005) {
        // Set before the box opens, so a clock tick that arrives while it is up does not open a
        // second one.
        SessionExpiredShownRef() = 1;
        LiveMessageBox(LiveString(227), false);
      }
      UpdateClock();
      break;
    case kCmdUpdate:
      UpdateDialogControls();
      break;
    case kFirstStart:
      OnFirstStart();
      break;
    case kDevicesLate:
      StartHeldBackDevices();
      break;
    case kPoll:
      if (isVisible()) PollNextPage();
      break;
    case kDiskCheck:
      if (GetRecordHooks().checkDiskSpace) GetRecordHooks().checkDiskSpace();
      else mDiskChecker->CheckDiskSpace();
      UpdateRecordHoldSign();  // the cameras' decisions change by the minute
      break;
    case kKeepRecording:
      KeepRecording();
      break;
    case kCloudList:
      OnCloudListTick();
      break;
    case kSessionExpiry:
      Alert(227);
      break;
    default:
      break;
  }
}

void ConsolePage::OnFirstStart() {
  // This is a one-time step; the timer must be gone before the question below, during which it
  // could fire again.
  platform::KillTimer(mHwnd, console_timer::kFirstStart);
  int cameras = 0, nvrs = 0;
  QTreeWidgetItemIterator it(mDeviceTree);
  for (; *it; ++it) {
    const int kind = DeviceTreeCtrl::ItemKind(*it);
    if (kind == kTreeItemCamera) ++cameras;
    if (kind == kTreeItemNvr || kind == kTreeItemCloudNvr) ++nvrs;
  }
  CDT_TRACE(5)("camera count=%d,nvr count=%d", cameras, nvrs);
  QPointer<ConsolePage> alive(this);
  // Asked only when the tree holds neither a camera nor a recorder, directly connected or cloud.
  if (cameras == 0 && nvrs == 0 && LiveMessageBox(LiveString(104), true)) {
    if (!alive || mClosed) return;
    mDeviceTree->OnAddDevice(true);
  }
  // The program may have closed while the question was up.
  if (!alive || mClosed) return;
  mDeviceTree->OnConnectAll();
  // Buffers and stream choice depend on the visible panes, so they are applied again once the
  // cameras have been told to connect.
  OnLayoutChanged();
  mFirstStartDone = true;
}

void ConsolePage::OnCloudListTick() {
  if (SessionCode().empty()) return;
  int32_t code = 0;
  if (mHost.cloudDeviceListCode) {
    code = mHost.cloudDeviceListCode();
  } else {
    auto list = std::make_unique<ZelkDeviceList>();
    // Zeroed so that the code reads 0, and no alert follows, if the call fills nothing in.
    std::memset(list.get(), 0, sizeof(ZelkDeviceList));
    Zelk_Stream_GetDeviceList(list.get());
    code = list->code;
  }
  if (code == 401) Alert(227);
}

void ConsolePage::UpdateClock() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[80];  // room for any int the fields could hold
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  if (ImageButton* b = mButtons[kBtnTime]) b->setText(QString::fromLatin1(text));
}

// The handlers expect a menu command, so each button lends its state to a scratch action. That
// action starts with the button's own state: a handler that answers without touching it changes
// nothing, and a button without a handler is left alone.
void ConsolePage::UpdateDialogControls() {
  // The update handlers of the page's own controls.
  for (ImageButton* b : mButtons) {
    if (!b) continue;
    QAction scratch(nullptr);
    scratch.setEnabled(b->isEnabled());
    CCmdUI ui(CommandId(b), &scratch, false);
    if (OnUpdateCmdUI(&ui)) b->setEnabled(scratch.isEnabled());
  }
}

// Turns pages until one shows a device. With 4 panes per page, panes 0 to 3 on screen and a camera
// only in pane 9, it passes 4 to 7 and stops on 8 to 11. The count of panes looked at ends the
// search when no pane has a device.
void ConsolePage::PollNextPage() {
  if (!mFrame) return;
  int looked = 0;
  while (looked <= kPanes) {
    mFrame->TurnPage(VideoWndFrame::kPageNext);
    const int first = mFrame->GetFirstVisibleItem();
    const int end = std::min(first + mFrame->GetWindowMode(), mFrame->GetVideoWndCount());
    for (int i = first; i < end; ++i) {
      ++looked;
      if (GetPaneDevice(i)) return;
      if (looked > kPanes) return;
    }
    if (end <= first) return;  // nothing visible: no progress
  }
}

// False means the window must stay open. Once closed, a further call still asks the hook but
// repeats none of the work.
bool ConsolePage::PreClose() {
  if (mPreCloseHook && !mPreCloseHook()) return false;
  if (mClosed) return true;
  // The login flags are skipped when an exit was requested or a restart is under way; otherwise a
  // failed save (0) cancels the close, before anything has been shut down.
  if (!mExitRequested && !RestartFlag() && mHost.saveLoginFlags && mHost.saveLoginFlags() == 0) return false;
  PumpNonInputMessages();
  KillTimers();
  // Timers that were due already are dropped from here on.
  mClosed = true;
  // The cameras' ONVIF requests end while their streams close, not after.
  OnvifMan::BeginProgramClose();
  StopDiskChecker();
  // Held until the recordings are stopped and the cameras closed. It is recursive, so handlers run
  // by the pump below on this same thread may take it again.
  std::lock_guard<std::recursive_mutex> lock(mRecordingLock);
  PumpNonInputMessages();
  if (mDeviceTree) {
    // Recordings are stopped before the items are closed, while their cameras still have their
    // devices.
    mDeviceTree->StopAllRecording();
    mDeviceTree->CloseAllItems();
  }
  return true;
}

void ConsolePage::CollectPlaybackChannels(PlayerPageEx* page) {
  if (page) CollectPlaybackChannels(page->mChannels);
}

// Rebuilds the list from the grid for the current playback page: 0 and 1 take cameras with a
// positive port, 2 and 3 cloud cameras, which have a negative port and need an open handle. A
// camera with subDeviceCount below 1 stands for itself; any other is a channel and takes address
// and login from its recorder's row.
void ConsolePage::CollectPlaybackChannels(std::vector<PlaybackChannelInfo>& list) {
  list.clear();
  if (!mFrame || !mDeviceTree) return;
  const int page = PlaybackPageRef();
  const bool local = page == 0 || page == 1;
  const bool cloud = page == 2 || page == 3;
  for (int i = 0; i < mFrame->GetVideoWndCount() && i < kPanes; ++i) {
    TreeItemData_IPCam* cam = GetPaneCamera(i);
    if (!cam) continue;
    const DeviceRow& row = cam->row;
    // A camera not shown in its pane counts as having no handle (0), so the cloud pages leave it
    // out.
    CameraDevice* active = cam->IsShownInPane() ? cam->GetActiveDevice() : nullptr;
    const int handle = active ? active->GetVumoVideoHandle() : 0;
    PlaybackChannelInfo info;
    info.cloud = page == 3 ? 1 : 0;
    info.port = row.devicePort;
    info.paneIndex = i;
    if (row.subDeviceCount < 1) {
      if (local && row.devicePort > 0) {
        info = PlaybackChannelInfo{};
        info.address = row.deviceAddress.c_str();
        info.user = row.deviceUser.c_str();
        info.password = row.devicePassword.c_str();
        info.port = row.devicePort;
        info.paneIndex = i;
        list.push_back(info);
      } else if (cloud && row.devicePort < 0 && handle > 0) {
        info.address = row.deviceAddress.c_str();
        info.user = SessionCode().c_str();
        info.password = (mHost.userPassword ? mHost.userPassword() : std::string()).c_str();
        info.nvrPort = handle;
        list.push_back(info);
      }
      continue;
    }
    QTreeWidgetItem* item = mDeviceTree->FindItemByDeviceId(cam->mDeviceId);
    const DeviceRow* nvr = item ? mDeviceTree->GetNvrRow(item->parent()) : nullptr;
    // A channel whose recorder cannot be found in the tree has no login to use and is skipped.
    if (!nvr) continue;
    info.address = nvr->deviceAddress.c_str();
    info.user = nvr->deviceUser.c_str();
    info.password = nvr->devicePassword.c_str();
    // For a channel, subDeviceCount serves as the channel number: a camera with value 3 and a
    // positive port, under a recorder with a positive port, is listed as channel 3 with the
    // recorder's port in nvrPort. On the cloud pages nvrPort carries the video handle instead.
    info.channel = row.subDeviceCount;
    if (local && row.devicePort > 0 && nvr->devicePort > 0) {
      info.nvrPort = nvr->devicePort;
      list.push_back(info);
    } else if (cloud && row.devicePort < 0 && handle > 0) {
      info.nvrPort = handle;
      list.push_back(info);
    }
  }
}
