// The console page's commands: its buttons, the pane menu, the layout and
// "more" menus, and the keep-recording check of timer 34.
#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QTreeWidgetItem>

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <ctime>

#include "ConsolePage.h"
#include "ControlPane.h"
#include "DBMan.h"
#include "DeviceTreeCtrl.h"
#include "DownloadRecord.h"
#include "LangMan.h"
#include "RecordFileNames.h"
#include "RecordHooks.h"
#include "TreeItemData_IPCam.h"
#include "UnplayableRecordSet.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "debugtrace.h"
#include "imagebutton.h"
#include "imagestatic.h"
#include "livehost.h"
#include "platform/profile.h"
#include "platform/qt/qtwinmsg.h"

namespace {

constexpr int kStrNoAuth = 116;
constexpr int kStrPoorDisk = 117;
constexpr int kStrStopRecordFail = 121;
constexpr int kStrStopAllManual = 122;
constexpr int kStrNoPane = 184;
constexpr int kStrDownloadFromNvrOnly = 4205;

// Empty unless SetMenuHook filled it, in which case RunMenu asks it instead of opening the menu.
// The static inside the function exists from the first use on.
std::function<int(QMenu*)>& MenuHook() {
  static std::function<int(QMenu*)> hook;
  return hook;
}

// Makes each missing folder along the path, from the top down. For /a/b the empty part before the
// first slash is skipped, then /a and /a/b are made, each for the owner only (0700). A part that
// exists already (EEXIST) is no failure; any other error ends the walk with false. An empty path
// makes nothing and gives true.
bool MakeFolder(const std::string& path) {
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    // The loop runs one step past the last character, so the last folder is made without a slash
    // after it.
    if (i == path.size() || path[i] == '/') {
      if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) part += path[i];
  }
  return true;
}

// The kind of the camera's running recording, 0 when none.
int RecordingKind(TreeItemData_IPCam* cam) {
  // The devices are asked first, and the stored kind counts only while one of the two streams
  // really records. A kind left over from an ended recording is thus reported as 0.
  const bool main = cam->mMainDevice && cam->mMainDevice->IsRecording();
  const bool sub = cam->mSubDevice && cam->mSubDevice->IsRecording();
  if (!main && !sub) return 0;
  const RecordHooks& hooks = GetRecordHooks();
  return hooks.recordKind ? hooks.recordKind(cam) : cam->GetRecordKind();
}

// Either stream may be the one that records, so both devices are tested; a device that is absent
// or idle is left alone.
void StopRecording(TreeItemData_IPCam* cam) {
  for (CameraDevice* d : {cam->mMainDevice, cam->mSubDevice})
    if (d && d->IsRecording()) d->StopRecord();
}

// A startRecord hook replaces the camera's own start entirely; it does not run in addition to it.
void StartRecord(TreeItemData_IPCam* cam, int kind) {
  if (GetRecordHooks().startRecord) GetRecordHooks().startRecord(cam, kind);
  else cam->StartRecord(kind);
}

void ShowRecordIcon(TreeItemData_IPCam* cam, bool show) {
  if (VideoWnd* pane = cam->GetVideoWnd()) pane->ShowIndicator(0, show);
}

}  // namespace

void ConsolePage::SetMenuHook(std::function<int(QMenu*)> hook) { MenuHook() = std::move(hook); }

// Blocks until the menu closes and gives the chosen action's data as a command id. 0 stands for a
// menu dismissed without a choice, so an entry whose data is missing or 0 counts as not chosen.
int ConsolePage::RunMenu(QMenu* menu) {
  if (MenuHook()) return MenuHook()(menu);
  QAction* a = menu->exec(QCursor::pos());
  return a ? a->data().toInt() : 0;
}

// With alert set, a refusal is also told to the operator, so callers need only return when this
// gives false.
bool ConsolePage::HasRight(const char* right, bool alert) {
  if (LiveHasRight(right)) return true;
  if (alert) Alert(kStrNoAuth);
  return false;
}

void ConsolePage::Alert(int stringId) { LiveShowDesktopAlert(LiveString(stringId)); }

void ConsolePage::OnCommand(int id) {
  using namespace console_cmd;
  // A closed page ignores commands that still arrive.
  if (mClosed) return;
  switch (id) {
    case kExit: OnExit(); break;
    case kLayout: {
      if (!HasRight("Auth.Layout", true)) break;
      QMenu menu(this);
      menu.setObjectName(QStringLiteral("1000"));
      mFrame->BuildLayoutMenu(&menu);
      if (const int chosen = RunMenu(&menu)) mFrame->OnCommand(chosen);
      break;
    }
    case kPlayback:
      if (!HasRight("Auth.PlayBack", true)) break;
      // Despite its name the flag is true while a camera's sound plays: OnAudio sets it after
      // EnablePlayAudio. Sound and talk end before the player page is shown. Clearing both flags
      // with them matters, because OnAudio and OnTalk would otherwise take the next press on the
      // same device as a request to switch off.
      if (MuteFlag()) {
        MuteFlag() = false;
        mDeviceTree->MuteAll();
        CDT_TRACE(5)("%s", "palyback,close audio");
      }
      if (TalkFlag()) {
        TalkFlag() = false;
        mDeviceTree->StopAllTalk();
        CDT_TRACE(5)("%s", "palyback,close stalk");
      }
      PlaybackPageRef() = 0;
      if (mHost.showPlayerPage) mHost.showPlayerPage(0);
      break;
    case kSystem: OnOptions(); break;
    case kMin:
      if (mHost.minimizeMainWindow) mHost.minimizeMainWindow();
      break;
    case kLogin:
      // The user button changes only when the dialog reports success; a cancelled login leaves the
      // old name standing.
      if (mHost.loginDialog && mHost.loginDialog()) {
        const std::string user = mHost.userName ? mHost.userName() : std::string();
        mButtons[kBtnUser]->setText(QString::fromStdString(LiveString(4012) + ":" + user));
      }
      break;
    case kRecordAll: OnRecordAll(); break;
    case console_cmd::kRecordNone: OnRecordNone(); break;
    case kMore: OnMoreMenu(); break;
    case kAudio:
    case kPaneAudio:
      if (HasRight("Auth.Audio", true)) OnAudio();
      break;
    case kMail:
      if (mHost.mailDialog) mHost.mailDialog(mSettings);
      break;
    case kNetwork:
      if (mHost.networkDialog) mHost.networkDialog();
      break;
    case kNail:
      mNail = !mNail;
      UpdateNailButton();
      break;
    case kPush:
      mPush = !mPush;
      UpdatePushButton();
      break;
    case kDeviceManage: OnDeviceManage(); break;
    case kAbout:
      if (mHost.aboutBox) mHost.aboutBox();
      break;
    case kStartRecord: OnStartRecord(); break;
    case kSnapshot: OnSnapshot(); break;
    case kRemoteConfig: {
      if (!HasRight("Auth.RemoteConfig", true)) break;
      QTreeWidgetItem* item = mDeviceTree->FindItemByDeviceId(GetSelectedPaneDeviceId());
      if (!item) break;
      // OnRemoteConfig takes no argument, so the pane's device is made the tree's caret before the
      // call.
      mDeviceTree->SelectCaret(item);
      mDeviceTree->scrollToItem(item);
      // Straight to the sheet: the tree's own menu also wants the device
      // management right, this command only its own.
      mDeviceTree->OnRemoteConfig();
      break;
    }
    case kDownload: {
      TreeItemData_IPCam* cam = GetPaneCamera();
      if (!cam) {
        Alert(kStrNoPane);
        break;
      }
      if (!cam->IsNvrChannel()) {
        // Records are downloaded from an NVR: a camera of its own has none
        // to list, so no empty dialog opens behind the reason.
        // The text also follows "login failed: " in the download dialog.
        QString reason = QString::fromStdString(LiveString(kStrDownloadFromNvrOnly));
        // Tested for empty first, since a missing text has no first letter to raise.
        if (!reason.isEmpty()) reason[0] = reason[0].toUpper();
        LiveShowDesktopAlert(reason.toStdString());
        break;
      }
      // The dialog gets its camera, folders and mode before exec, which returns only once it is
      // closed.
      DownloadRecord dlg(this);
      dlg.SetCamera(cam->row.deviceAddress, cam->row.deviceUser, cam->row.devicePassword);
      dlg.fromNvr = true;
      dlg.startFolder = mSettings.GetRecordDir();
      dlg.openFolder = mHost.openFolder;
      dlg.exec();
      break;
    }
    case kRecordTime: mDeviceTree->OnTreeCommand(tree_cmd::kRecordTime); break;
    case kSnapManage:
      if (HasRight("Auth.SnapManage", true) && mHost.snapshotDialog)
        mHost.snapshotDialog(mSettings.GetSnapDir());
      break;
    case kSystemLog:
      if (mHost.logDialog) mHost.logDialog();
      break;
    case kPoll3: StartPolling(3); break;
    case kPoll10: StartPolling(10); break;
    case kStopPoll:
      // Clearing mPolling is what makes the menu built next tick Stop Poll; the interval in the
      // settings is kept.
      mPolling = 0;
      platform::KillTimer(mHwnd, console_timer::kPoll);
      mPollTimer = 0;
      break;
    case kMainStream:
    case kSubStream: {
      // The pane menu greys these; the right is tested again here.
      if (!HasRight("Auth.Layout", true)) break;
      TreeItemData_IPCam* cam = GetPaneCamera();
      const bool main = id == kMainStream;
      // The switch happens only when the camera has a device for the wanted stream; otherwise the
      // pane goes on showing what it has.
      if (cam && (main ? cam->mMainDevice : cam->mSubDevice)) cam->ShowInVideoWnd(mFrame->GetSelectedVideoWnd(), main);
      break;
    }
    case kOpenSnapFolder:
    case kOpenRecordFolder: {
      const bool snap = id == kOpenSnapFolder;
      if (!HasRight(snap ? "Auth.SnapManage" : "Auth.RecordControl", true)) break;
      const std::string folder = snap ? mSettings.GetSnapDir() : mSettings.GetRecordDir();
      // The folder may not exist before the first recording or snapshot, so it is made before it
      // is opened. The result is not looked at: openFolder is called either way.
      MakeFolder(folder);
      if (mHost.openFolder) mHost.openFolder(folder);
      break;
    }
    case kDisconnect:
      if (HasRight("Auth.Layout", true)) mDeviceTree->CloseVideo(GetPaneCamera());
      break;
    case kStopRecord: OnStopRecord(); break;
    case kPlaybackRemote:
      if (!HasRight("Auth.PlayBack", true)) break;
      PlaybackPageRef() = 1;
      if (mHost.showPlayerPage) mHost.showPlayerPage(1);
      break;
    case kMp4Repair: OnMp4Repair(); break;
    case kTalk: OnTalk(); break;
    default:
      // The layout menu's and the grid's own commands.
      if (mFrame) mFrame->OnCommand(id);
      break;
  }
}

// True means the command's state was dealt with here, false leaves it to the caller. A pane
// without a camera also gives true, with the check mark left as it was.
bool ConsolePage::OnUpdateCmdUI(CCmdUI* ui) {
  using namespace console_cmd;
  switch (ui->m_nID) {
    case kPaneAudio: {
      CameraDevice* d = GetPaneDevice();
      ui->SetCheck(d && !d->IsMute() ? 1 : 0);
      return true;
    }
    case kTalk: {
      CameraDevice* d = GetPaneDevice();
      ui->SetCheck(d && d->IsStartTalk() ? 1 : 0);
      return true;
    }
    case kMainStream:
    case kSubStream: {
      TreeItemData_IPCam* cam = GetPaneCamera();
      if (!cam) return true;
      const bool main = cam->mShowMainStream;
      // An entry is ticked when its stream is the one shown. With the sub stream shown main is
      // false, so kSubStream compares false with false and gets 1, while kMainStream compares true
      // with false and gets 0.
      ui->SetCheck((ui->m_nID == static_cast<unsigned>(kMainStream)) == main ? 1 : 0);
      return true;
    }
    default:
      return false;
  }
}

void ConsolePage::OnExit() {
  // The terms are tried in order: a restart leaves at once without calling saveLoginFlags, and so
  // does a host without that function. Otherwise a result of 0 calls the exit off.
  const bool go = RestartFlag() || !mHost.saveLoginFlags || mHost.saveLoginFlags() != 0;
  if (!go) return;
  if (mHost.closeMainWindow) mHost.closeMainWindow();
  mExitRequested = true;
}

void ConsolePage::OnOptions() {
  if (!HasRight("Auth.SystemParam", true) || !mHost.optionsSheet) return;
  bool languageChanged = false;
  // The sheet gets a callback with which it can stop all recordings while it is open. The tree is
  // looked up when the callback runs, not when the sheet opens.
  const bool ok = mHost.optionsSheet(mSettings, &languageChanged, [this] {
    if (DeviceTreeCtrl* tree = GetDeviceTree()) tree->StopAllRecording();
  });
  // The labels follow a changed language even when the sheet itself returns false; the disk
  // checker is started only when it returns true.
  if (languageChanged) RefreshLabels();
  if (ok) StartDiskChecker();
}

void ConsolePage::RefreshLabels() {
  const std::string user = mHost.userName ? mHost.userName() : std::string();
  mButtons[kBtnUser]->setText(QString::fromStdString(LiveString(4012) + ":" + user));
  static constexpr std::pair<Button, int> kLabels[] = {
      {kBtnTest, 4003},     {kBtnSystem, 4000},   {kBtnRecordAll, 4001}, {kBtnRecordNone, 4002}, {kBtnPlayback, 4004},
      {kBtnDownload, 4057}, {kBtnSnapshot, 4005}, {kBtnLayout, 4006},    {kBtnLogin, 4007}};
  // Each pair ties a button to the id of its text, so a further button that is to follow the
  // language needs an entry in this table.
  for (const auto& [button, label] : kLabels) mPanel->SetText(mButtons[button], QString::fromStdString(LiveString(label)));
  mPanel->update();
  if (mDeviceTree) mDeviceTree->RetranslateRoot();
  if (mControlPane) mControlPane->Retranslate();
  if (mFrame) {
    for (int i = 0; i < mFrame->GetVideoWndCount(); ++i) {
      if (VideoWnd* pane = mFrame->GetVideoWndAt(i)) pane->RetranslateTitle();
    }
  }
}

void ConsolePage::OnRecordAll() {
  if (!HasRight("Auth.RecordControl", true)) return;
  // The disk is tested before anything changes, so a refusal leaves the grid state, the cameras
  // and the record-all flag as they were.
  if (mSettings.IsPoorDiskSpace()) {
    Alert(kStrPoorDisk);
    return;
  }
  SaveGridState();
  std::vector<TreeItemData_IPCam*> cameras;
  mDeviceTree->CollectItemsByKind(kTreeItemCamera, cameras);
  for (TreeItemData_IPCam* cam : cameras) StartRecord(cam, kRecordManual);
  // From here on KeepRecording does its work; while the flag is false it returns at once.
  RecordAllFlag() = true;
}

// Stops the manual recordings only. Recordings of another kind go on, and however many there are,
// the operator is told once at the end.
void ConsolePage::OnRecordNone() {
  if (!HasRight("Auth.RecordControl", true)) return;
  std::vector<TreeItemData_IPCam*> cameras;
  mDeviceTree->CollectItemsByKind(kTreeItemCamera, cameras);
  bool othersLeft = false;
  for (TreeItemData_IPCam* cam : cameras) {
    const bool mainRecords = cam->mMainDevice && cam->mMainDevice->IsRecording();
    // Read before the manual mark is cleared and the devices stop, since RecordingKind gives 0 as
    // soon as neither stream records.
    const int kind = RecordingKind(cam);
    if (mainRecords) ShowRecordIcon(cam, true);
    else if (kind == 0) ShowRecordIcon(cam, false);
    // Cleared for every camera, recording or not: KeepRecording starts a marked camera again when
    // it finds it idle.
    cam->mManualRecording = false;
    if (kind == kRecordManual) StopRecording(cam);
    else if (kind != 0) othersLeft = true;
  }
  if (othersLeft) Alert(kStrStopAllManual);
  RecordAllFlag() = false;
}

void ConsolePage::OnStartRecord() {
  if (!HasRight("Auth.RecordControl", true)) return;
  if (mSettings.IsPoorDiskSpace()) {
    Alert(kStrPoorDisk);
    return;
  }
  TreeItemData_IPCam* cam = GetPaneCamera();
  // A camera that records already is left alone, so a running recording of another kind is not
  // turned into a manual one.
  if (cam && !cam->IsRecording()) StartRecord(cam, kRecordManual);
}

void ConsolePage::OnStopRecord() {
  if (!HasRight("Auth.RecordControl", true)) return;
  TreeItemData_IPCam* cam = GetPaneCamera();
  if (!cam) return;
  const int kind = RecordingKind(cam);
  if (kind == 0) return;
  // Only a manual recording may be stopped by hand; for another kind the operator gets the reason.
  // The mark goes first, so that KeepRecording does not take the stop for a failure and start the
  // camera again.
  if (kind == kRecordManual) {
    cam->mManualRecording = false;
    StopRecording(cam);
  } else {
    Alert(kStrStopRecordFail);
  }
}

// Brings the record icons in line with the devices and restarts manual recordings that have ended
// by themselves. A camera whose main stream records gets its icon, and one that records only the
// sub stream is left untouched. With neither running the icon goes out, and the camera starts
// again only if its manual mark is still set.
void ConsolePage::KeepRecording() {
  if (!RecordAllFlag()) return;
  std::lock_guard<std::recursive_mutex> lock(mRecordingLock);
  // The cameras are collected once and kept for later runs; OnDeviceManage rebuilds the list after
  // the devices may have changed.
  if (mRecordAllList.empty()) mDeviceTree->CollectItemsByKind(kTreeItemCamera, mRecordAllList);
  for (TreeItemData_IPCam* cam : mRecordAllList) {
    if (cam->mMainDevice && cam->mMainDevice->IsRecording()) {
      ShowRecordIcon(cam, true);
    } else if (!(cam->mSubDevice && cam->mSubDevice->IsRecording())) {
      ShowRecordIcon(cam, false);
      if (cam->mManualRecording) StartRecord(cam, kRecordManual);
    }
  }
}

void ConsolePage::OnDeviceManage() {
  if (!HasRight("Auth.DeviceManage", true)) return;
  // The timer rests while devices are being added, so KeepRecording is not started by it in the
  // middle of the change.
  if (RecordAllFlag()) platform::KillTimer(mHwnd, console_timer::kKeepRecording);
  if (QTreeWidgetItem* root = mDeviceTree->GetRootItem()) mDeviceTree->SelectCaret(root);
  mDeviceTree->OnTreeCommand(tree_cmd::kAddDevice);
  if (RecordAllFlag()) {
    platform::SetTimer(mHwnd, console_timer::kKeepRecording, console_timer::kKeepRecordingMs);
    // Emptied and collected anew, so that the next check also covers cameras just added.
    mRecordAllList.clear();
    mDeviceTree->CollectItemsByKind(kTreeItemCamera, mRecordAllList);
  }
}

void ConsolePage::OnSnapshot() {
  if (!HasRight("Auth.SnapManage", true)) return;
  if (mSettings.IsPoorDiskSpace()) {
    Alert(kStrPoorDisk);
    return;
  }
  CameraDevice* device = GetPaneDevice();
  if (!device) {
    Alert(kStrNoPane);
    return;
  }
  // Panes count from 0, the number in the file name from 1: the first pane gives 1.
  const int n = mFrame->GetSelectedIndex() + 1;
  const RecordHooks& hooks = GetRecordHooks();
  // A picture is about to be written there: its folder is made now.
  const std::string folder = mSettings.MakeSnapDir();
  const std::string path = hooks.makeSnapshotFilePath ? hooks.makeSnapshotFilePath(folder, ".jpg", n)
                                                      : MakeSnapshotFilePath(folder, ".jpg", n);
  if (path.empty()) {
    CDT_TRACE(3)("no snapshot name in %s", folder.c_str());
    return;
  }
  device->Snap(path.c_str());
  SnapRow row;
  // A pane can have a device but no camera; its row then keeps the default channel.
  if (GetPaneCamera()) row.channel = n;
  row.filePath = path;
  row.time = static_cast<int64_t>(std::time(nullptr));
  // Without a database the picture is still taken, it only gets no row.
  if (mDB) mDB->AddSnap(row);
}

void ConsolePage::OnAudio() {
  // Everything is muted first, so that at most the selected pane's camera is heard afterwards.
  mDeviceTree->MuteAll();
  CameraDevice* d = GetPaneDevice();
  if (d) {
    // A second press on the device that is playing only clears the flag, as MuteAll has silenced
    // it already. A press on another device switches the sound over and leaves the flag true.
    if (d == mAudioDevice && MuteFlag()) {
      MuteFlag() = false;  // the audio stays off
    } else {
      d->EnablePlayAudio();
      MuteFlag() = true;
    }
    mAudioDevice = d;
    CDT_TRACE(5)("theApp.mMute = %d,curDev = %" PRIxPTR ",dev = %" PRIxPTR, MuteFlag() ? 1 : 0,
                 reinterpret_cast<uintptr_t>(d), reinterpret_cast<uintptr_t>(d));
  }
  UpdateAudioButton();
}

void ConsolePage::OnTalk() {
  mDeviceTree->StopAllTalk();
  CameraDevice* d = GetPaneDevice();
  if (!d) return;
  // Works like the sound button: a second press on the device last talked to ends the talk, and a
  // press on another device moves the talk there.
  if (d == mTalkDevice && TalkFlag()) {
    d->StopTalk();
    TalkFlag() = false;
  } else {
    d->StartTalk();
    TalkFlag() = true;
  }
  mTalkDevice = d;
  CDT_TRACE(5)("theApp.mMute = %d,curDev = %" PRIxPTR ",dev = %" PRIxPTR, TalkFlag() ? 1 : 0,
               reinterpret_cast<uintptr_t>(d), reinterpret_cast<uintptr_t>(d));
}

void ConsolePage::BuildMoreMenu(QMenu* menu) {
  using namespace console_cmd;
  menu->setObjectName(QStringLiteral("1046"));
  auto add = [](QMenu* m, int id, const char* text) {
    QAction* a = m->addAction(QString::fromLatin1(text));
    a->setObjectName(QString::number(id));
    // This is the value RunMenu returns for the entry, so it must be the command id and not 0.
    a->setData(id);
    return a;
  };
  add(menu, kSnapManage, "Snapshot Management");
  add(menu, kSystemLog, "System Log");
  QMenu* poll = menu->addMenu(QStringLiteral("Poll"));
  poll->setObjectName(QStringLiteral("|0"));
  QAction* p3 = add(poll, kPoll3, "3 Seconds");
  QAction* p10 = add(poll, kPoll10, "10 Seconds");
  QAction* stop = add(poll, kStopPoll, "Stop Poll");
  add(menu, kMp4Repair, "MP4 Repair");
  LiveLang().TranslateMenu(menu, "1046");
  for (QAction* a : {p3, p10, stop}) a->setCheckable(true);
  if (mPolling) {
    // Only 3 and 10 have an entry; with another interval in the settings no entry is ticked while
    // polling runs.
    p3->setChecked(mSettings.mPollInterval == 3);
    p10->setChecked(mSettings.mPollInterval == 10);
  } else {
    stop->setChecked(true);
  }
}

void ConsolePage::OnMoreMenu() {
  QMenu menu(this);
  BuildMoreMenu(&menu);
  // The choice goes back through OnCommand, so an entry meets the same right checks as a button
  // with that command.
  if (const int chosen = RunMenu(&menu)) OnCommand(chosen);
}

void ConsolePage::StartPolling(int interval) {
  mSettings.mPollInterval = interval;
  mPolling = 1;
  // The old timer goes first, so a change from 3 to 10 seconds starts a full new interval. The
  // timer counts in milliseconds: 3 becomes 3000.
  platform::KillTimer(mHwnd, console_timer::kPoll);
  platform::SetTimer(mHwnd, console_timer::kPoll, static_cast<uint32_t>(interval) * 1000u);
  mPollTimer = console_timer::kPoll;
}

void ConsolePage::OnMp4Repair() {
  const std::string path = mHost.chooseMp4File ? mHost.chooseMp4File(mSettings.GetRecordDir()) : std::string();
  // Empty when the host offers no file chooser or it returned no file; nothing is repaired then.
  if (path.empty()) return;
  if (mHost.repairMp4) mHost.repairMp4(path);
  UnplayableRecordSet::Instance().Remove(path);
}

// Keeps one mask per kind, with the kind as the end of the key: "x" would be stored under
// def_record_time_x.
bool ConsolePage::WriteDefaultRecordTime(const std::string& kind, const void* mask, int size) {
  // A size below 1 must stop here, since the cast to size_t below would turn -1 into a huge
  // length.
  if (!mask || size <= 0) return false;
  platform::Profile ini(mSettings.IniPath());
  return ini.WriteBinary("setting", "def_record_time_" + kind, mask, static_cast<size_t>(size));
}
