#pragma once
// The live console page (dialog 310): the device tree over the control pane
// on the left, the grid of 64 video panes on the right, the splitter grip on
// the grid's left edge and the bottom panel with its buttons. Its window
// timers drive the clock, command updates, the first-start offer, the page
// tour, the disk check, Record All and the cloud session checks; it collects
// the shown cameras for the playback pages and takes every device down
// before the program ends. UI thread.
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppConfig.h"
#include "ConsoleHost.h"
#include "CmdUI.h"
#include "DownloadDoneNotice.h"
#include "RecordRowKeeper.h"
#include "platform/winmsg.h"

class CDBMan;
class CameraDevice;
class ControlPane;
class ConsoleDevices;
class DeviceTreeCtrl;
class ImageButton;
class ImageStatic;
class PlayerPageEx;
class RecordDiskChecker;
class CutRecordingRepair;
class QLabel;
class QProgressBar;
class QMenu;
class Splitter;
class TreeItemData_IPCam;
class VideoWndFrame;
struct PlaybackChannelInfo;

// Messages the page handles (besides the grid's 1034 and 1374).
inline constexpr uint32_t kMsgDevicesDeleted = 1036;
inline constexpr uint32_t kMsgPanelEnter = 1225;
inline constexpr uint32_t kMsgPanelLeave = 1226;
inline constexpr uint32_t kMsgDiskUsedOut = 1524;
inline constexpr uint32_t kMsgRecordCheck = 1525;
inline constexpr uint32_t kMsgDriveBack = 1527;
inline constexpr uint32_t kMsgSideCollapsed = 2024;
// The page to itself: attach the control panes to the selection, once for
// all the selection messages queued before it and those they queue.
inline constexpr uint32_t kMsgAttachPanes = 2025;

// Window timers of the page and their periods.
namespace console_timer {
inline constexpr uint32_t kClock = 1, kClockMs = 1000;
inline constexpr uint32_t kCmdUpdate = 30, kCmdUpdateMs = 200;
inline constexpr uint32_t kFirstStart = 31, kFirstStartMs = 10;
inline constexpr uint32_t kPoll = 32;
inline constexpr uint32_t kDiskCheck = 33, kDiskCheckMs = 1000;
inline constexpr uint32_t kKeepRecording = 34, kKeepRecordingMs = 3000;
inline constexpr uint32_t kCloudList = 35, kCloudListMs = 60000;
inline constexpr uint32_t kSessionExpiry = 36, kSessionExpiryMs = 720000000;
// Held-back devices start this long after the page was built when no
// picture of it was drawn: a frame that is never painted still connects.
inline constexpr uint32_t kDevicesLate = 37, kDevicesLateMs = 1000;
}  // namespace console_timer

// Held-back cameras whose devices are made in one pass of the event loop: a
// pass blocks the frame for each device's start, so a few at a time.
inline constexpr size_t kHeldBackCamerasPerPass = 8;

// Command ids of the page (buttons and menus).
namespace console_cmd {
inline constexpr int kExit = 103, kLayout = 104, kPlayback = 105, kSystem = 106, kMin = 107, kLogin = 108,
                     kRecordAll = 109, kRecordNone = 110, kMore = 111, kAudio = 112, kMail = 113, kNetwork = 114,
                     kNail = 115, kPush = 116;
inline constexpr int kUserButton = 100;
inline constexpr int kDeviceManage = 33797, kAbout = 33800, kStartRecord = 33801, kSnapshot = 33802,
                     kPaneAudio = 33803, kRemoteConfig = 33804, kDownload = 33805, kRecordTime = 33809,
                     kSnapManage = 33813, kSystemLog = 33814, kPoll3 = 33824, kPoll10 = 33826, kStopPoll = 33839,
                     kMainStream = 33827, kSubStream = 33829, kOpenSnapFolder = 33832, kOpenRecordFolder = 33833,
                     kDisconnect = 33836, kStopRecord = 33838, kPlaybackRemote = 33907, kMp4Repair = 33909,
                     kTalk = 33911;
}  // namespace console_cmd

// The database's words when the recordings' rows cannot be written.
inline constexpr int kStrRowsUnwritable = 4950;

class ConsolePage : public QWidget, public platform::IWindowHandler, public CmdUITarget, public RecordRowsListener {
 public:
  // The toolbar buttons in the order they are made.
  enum Button {
    kBtnLogo, kBtnUser, kBtnTime, kBtnMore, kBtnAudio, kBtnNail, kBtnPush, kBtnTest, kBtnSystem, kBtnRecordAll,
    kBtnRecordNone, kBtnPlayback, kBtnDownload, kBtnSnapshot, kBtnLayout, kBtnLogin, kBtnMin, kBtnExit, kButtons
  };
  static constexpr int kLeftColumn = 200;
  static constexpr int kControlPaneMax = 400;
  static constexpr int kTreeMinHeight = 250;
  static constexpr int kPushDrop = 90;
  static constexpr int kGripWidth = 12, kGripHeight = 60;
  static constexpr int kPanes = 64;

  explicit ConsolePage(QWidget* parent = nullptr);
  ~ConsolePage() override;

  // The database the tree loads from (borrowed); before OnInitDialog.
  void SetDatabase(CDBMan* db) { mDB = db; }
  // The application's state and dialogs; before OnInitDialog.
  void SetHost(const ConsoleHost& host) { mHost = host; }
  // Builds the page: panel, grip, buttons, grid, the tree loaded and bound
  // to the grid, the stored panel state, the disk checker, the timers.
  bool OnInitDialog();
  // The program's start: the cameras' devices are made and connected, and
  // the first-start check runs, only after the page's first picture (or
  // console_timer::kDevicesLateMs without one), so that the frame shows
  // before the device threads start. Before OnInitDialog.
  void StartDevicesAfterFirstPicture() { mDevicesAfterPicture = true; }
  // The held-back devices are made, kHeldBackCamerasPerPass cameras per
  // pass of the event loop, then the first-start check follows (at most
  // once): see above.
  void StartHeldBackDevices();

  // Places the children on the page's current size.
  void LayoutChildren();
  // Stops the live view before the program closes: true when it may close.
  bool PreClose();
  // Fills a new playback page's channel list from the panes.
  void CollectPlaybackChannels(PlayerPageEx* page);
  void CollectPlaybackChannels(std::vector<PlaybackChannelInfo>& list);
  // The device id bound to the selected video pane; -1 when none.
  int GetSelectedPaneDeviceId() const;
  DeviceTreeCtrl* GetDeviceTree() const { return mDeviceTree; }
  ConsoleDevices* GetDevices() const { return mDevices.get(); }
  // The recordings' rows (the host's, else the page's own); after OnInitDialog.
  RecordRowKeeper* GetRecordRows() const { return mRecordRows; }
  // ---- RecordRowsListener (the keeper's thread): the operator is told
  // once, with a log row; rows writable again bring a repair pass.
  void OnRowsUnwritable(const std::string& reason) override;
  void OnRowsWritable() override;
  VideoWndFrame* GetVideoWndFrame() const { return mFrame; }
  ControlPane* GetControlPane() const { return mControlPane; }
  ImageStatic* GetBottomPanel() const { return mPanel; }
  Splitter* GetSplitter() const { return mSplitter; }
  ImageButton* GetButton(Button b) const { return mButtons[b]; }
  AppConfig& Settings() { return mSettings; }
  bool IsPushed() const { return mPush != 0; }
  bool IsNailed() const { return mNail != 0; }
  bool IsPolling() const { return mPolling != 0; }
  bool IsLeftColumnHidden() const { return mLeftHidden; }
  // The one-shot first-start check (timer 31) has run.
  bool FirstStartDone() const { return mFirstStartDone; }

  // Command handlers (WM_COMMAND ids of the buttons and menus).
  void OnCommand(int id);
  bool OnUpdateCmdUI(CCmdUI* cmdUI) override;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

  // The pane's camera (kind 3 item of its device id) and its active device
  // when bound; pane -1: the selected pane.
  TreeItemData_IPCam* GetPaneCamera(int pane = -1) const;
  CameraDevice* GetPaneDevice(int pane = -1) const;

  // Grid layout or page changed: buffer counts and wanted streams; state saved.
  void OnLayoutChanged();
  // One step of the page tour.
  void PollNextPage();
  // The clock on the "time" button.
  void UpdateClock();
  // Writes size bytes of mask as [setting] "def_record_time_" + kind.
  bool WriteDefaultRecordTime(const std::string& kind, const void* mask, int size);

  // Tests: run instead of the layout and "more" menus' exec (the chosen
  // command, 0: none).
  static void SetMenuHook(std::function<int(QMenu*)> hook);
  // Builds the "more" menu (1046) with its checks.
  void BuildMoreMenu(QMenu* menu);
  int PollInterval() const { return mSettings.mPollInterval; }
  uint32_t PollTimerId() const { return mPollTimer; }
  CameraDevice* LastAudioDevice() const { return mAudioDevice; }
  CameraDevice* LastTalkDevice() const { return mTalkDevice; }

  // Tests: what PreClose answers before it stops anything (empty: go on).
  std::function<bool()> mPreCloseHook;
  int mMoveCount = 0;  // WM_MOVE notices from the frame
  // The record-all list and the recording lock (held by the recording check
  // and by shutdown).
  std::vector<TreeItemData_IPCam*> mRecordAllList;
  std::recursive_mutex mRecordingLock;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void CreateToolbar();
  void UpdatePushButton();
  void UpdateNailButton();
  void UpdateAudioButton();
  void RefreshLabels();
  void OnTimer(uint32_t id);
  void OnFirstStart();
  void CreateHeldBackDevicesPass();
  void OnCloudListTick();
  void KeepRecording();
  void StartPolling(int interval);
  void OnExit();
  void OnRecordAll();
  void OnRecordNone();
  void OnStopRecord();
  void OnStartRecord();
  void OnSnapshot();
  void OnAudio();
  void OnTalk();
  void OnDeviceManage();
  void OnMoreMenu();
  void OnMp4Repair();
  void OnOptions();
  void OnSelChanged();
  void OnDownloadDone(platform::WindowMessage& msg);
  void UpdateDialogControls();
  void KillTimers();
  void StartDiskChecker();
  // The background repair of the recordings a power cut or a kill left cut
  // off, its progress shown on the page.
  void StartCutRepair();
  void ShowCutRepair(int done, int total);
  // While recording is held (or the database fails): a status line saying
  // why, and the held record mark on the panes of the cameras it keeps from
  // recording. UI thread.
  void UpdateRecordHoldSign();
  // The record folder on every configured drive (none made).
  std::vector<std::string> RecordFolders() const;
  void StopDiskChecker();
  int RunMenu(QMenu* menu);
  void WatchPanelHover(const QPoint& global);
  bool& MuteFlag() { return mHost.mute ? *mHost.mute : mOwnMute; }
  bool& TalkFlag() { return mHost.talk ? *mHost.talk : mOwnTalk; }
  bool& RecordAllFlag() { return mHost.recordAll ? *mHost.recordAll : mOwnRecordAll; }
  int& PlaybackPageRef() { return mHost.playbackPage ? *mHost.playbackPage : mOwnPlaybackPage; }
  int& SessionExpiredShownRef() {
    return mHost.sessionExpiredShown ? *mHost.sessionExpiredShown : mOwnSessionExpiredShown;
  }
  bool RestartFlag() const { return mHost.restart && *mHost.restart; }
  std::string SessionCode() const { return mHost.sessionCode ? mHost.sessionCode() : std::string(); }
  bool HasRight(const char* right, bool alert);
  void Alert(int stringId);
  void SaveGridState();
  HWND Hwnd() const { return mHwnd; }

  ConsoleHost mHost;
  CDBMan* mDB = nullptr;
  // The record disk checker and its settings, which are the page's.
  std::unique_ptr<RecordDiskChecker> mDiskChecker;
  std::unique_ptr<RecordRowKeeper> mOwnRecordRows;  // when the host has none
  RecordRowKeeper* mRecordRows = nullptr;
  // The cameras the tree draws; it outlives the tree (deleted by the page).
  std::unique_ptr<ConsoleDevices> mDevices;
  std::unique_ptr<CutRecordingRepair> mCutRepair;
  QProgressBar* mRepairBar = nullptr;  // child; shown while the repair runs
  QLabel* mHoldLine = nullptr;         // child; shown while recording is held
  AppConfig& mSettings;
  HWND mHwnd = 0;
  bool mInitDone = false;
  bool mClosed = false;
  bool mFirstStartDone = false;
  bool mAttachPending = false;  // a kMsgAttachPanes is queued
  bool mSelToldSincePost = false;  // a selection message came after it was queued
  bool mDevicesAfterPicture = false;
  bool mDevicesStarted = false;  // the held-back devices were made, or nothing was held back

  int mPush = 0;
  int mNail = 0;
  int mPanelHovered = 0;
  uint32_t mPollTimer = 0;
  int mPolling = 0;
  bool mExitRequested = false;
  bool mLeftHidden = false;
  bool mOwnMute = false, mOwnTalk = false, mOwnRecordAll = false;
  int mOwnPlaybackPage = 0;
  int mOwnSessionExpiredShown = 0;
  CameraDevice* mAudioDevice = nullptr;
  CameraDevice* mTalkDevice = nullptr;

  ControlPane* mControlPane = nullptr;
  ImageStatic* mPanel = nullptr;
  Splitter* mSplitter = nullptr;  // a top-level window the page owns
  std::array<ImageButton*, kButtons> mButtons{};
  DeviceTreeCtrl* mDeviceTree = nullptr;
  VideoWndFrame* mFrame = nullptr;
};
