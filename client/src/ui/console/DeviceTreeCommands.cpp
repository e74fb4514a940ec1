// The device tree's commands: its context menu, the rights that enable each
// command, deletion, Connect All and Disconnect All, the remote
// configuration and the record times.
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

#include "DeviceConfig.h"
#include "DeviceTreeCtrl.h"
#include "EditRecordTimeDlg.h"
#include "LangMan.h"
#include "LiveMessages.h"
#include "RecordHooks.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/appdir.h"
#include "platform/qt/qtwinmsg.h"

namespace {

constexpr int kStrDeleteAsk = 123;
// Length of one record-time mask. A camera hands out its mask as a bare pointer, so this is the
// number of bytes copied from it.
constexpr size_t kMaskBytes = 42;

// When set, the hook gets the finished menu instead of it being shown, and returns the chosen
// command id, or 0 for none.
std::function<int(QMenu*)>& MenuHook() {
  static std::function<int(QMenu*)> hook;
  return hook;
}

struct MenuItem {
  int id;  // 0: separator
  const char* text;
};

// Menu 1005's pop-ups by item kind (English texts; the pack translates).
const std::vector<MenuItem>& PopupOf(int kind) {
  using namespace tree_cmd;
  // The lists are static because callers get a reference to them that must outlive the call.
  static const std::vector<MenuItem> kRoot = {{kNewGroup, "New Group"}, {kAddDevice, "Add Device"}, {0, nullptr},
                                              {kConnectAll, "Connect All"}, {kDisconnectAll, "Disconnect All"},
                                              {0, nullptr}, {kDelete, "Delete"}};
  static const std::vector<MenuItem> kGroup = {
      {kAddDevice, "Add Device"}, {0, nullptr}, {kNewGroup, "New Group"}, {0, nullptr},
      {kConnectAll, "Connect All"}, {kDisconnectAll, "Disconnect All"}, {0, nullptr}, {kEdit, "Edit"},
      {kDelete, "Delete"}, {kDeviceRefresh, "Device Refresh"}};
  static const std::vector<MenuItem> kCamera = {{kEdit, "Edit"}, {kDelete, "Delete"}, {0, nullptr},
                                                {kRecordTime, "Record Time"}, {0, nullptr},
                                                {kRemoteConfig, "Device Remote Config"}};
  static const std::vector<MenuItem> kNvr = {{kEdit, "Edit"}, {kDelete, "Delete"}, {0, nullptr},
                                             {kRemoteConfig, "Device Remote Config"}, {0, nullptr},
                                             {kConnectAll, "Connect All"}, {kDisconnectAll, "Disconnect All"}};
  static const std::vector<MenuItem> kNone;
  switch (kind) {
    case kTreeItemRoot: return kRoot;
    case kTreeItemGroup: return kGroup;
    case kTreeItemCamera: return kCamera;
    case kTreeItemNvr: return kNvr;
    default: return kNone;  // a cloud NVR has no pop-up
  }
}

}  // namespace

void DeviceTreeCtrl::SetMenuHook(std::function<int(QMenu*)> hook) { MenuHook() = std::move(hook); }

// Decides by the caret's kind and the user's rights. The menu greys its entries by it and
// OnTreeCommand asks it again, so both follow the same rules. No caret gives kind 0 and disables
// everything.
bool DeviceTreeCtrl::IsCommandEnabled(int id) {
  using namespace tree_cmd;
  QTreeWidgetItem* caret = currentItem();
  const int kind = ItemKind(caret);
  if (kind == 0) return false;
  const bool manage = LiveHasRight("Auth.DeviceManage");
  switch (id) {
    case kEdit: return manage && kind != kTreeItemRoot;
    // The root can be chosen for deletion only while it has children: DeleteSelected empties it
    // but keeps the root itself.
    case kDelete: return manage && (kind != kTreeItemRoot || caret->childCount() > 0);
    case kNewGroup:
    case kAddDevice: return manage && (kind == kTreeItemRoot || kind == kTreeItemGroup);
    case kConnectAll:
    case kDisconnectAll: return manage && (kind == kTreeItemRoot || kind == kTreeItemGroup || kind == kTreeItemNvr);
    case kRemoteConfig: return manage && (kind == kTreeItemCamera || kind == kTreeItemNvr);
    case kRecordTime: return LiveHasRight("Auth.RecordControl") && kind == kTreeItemCamera;
    // Needs no right and accepts any kind of item, though only the group pop-up offers it.
    case kDeviceRefresh: return true;
    default: return false;
  }
}

// Fills the menu for the caret's kind, translates it and then sets what is enabled. False means
// this kind has no pop-up, and the caller shows nothing.
bool DeviceTreeCtrl::BuildContextMenu(QMenu* menu) {
  const std::vector<MenuItem>& items = PopupOf(ItemKind(currentItem()));
  if (items.empty()) return false;
  menu->setObjectName(QStringLiteral("1005"));
  for (const MenuItem& item : items) {
    if (item.id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromLatin1(item.text));
    // The id is stored twice: the object name is in place before the menu is translated, and the
    // data is read back to enable the entry and to run the chosen command.
    a->setObjectName(QString::number(item.id));
    a->setData(item.id);
  }
  LiveLang().TranslateMenu(menu, "1005");
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) a->setEnabled(IsCommandEnabled(a->data().toInt()));
  return true;
}

void DeviceTreeCtrl::contextMenuEvent(QContextMenuEvent* e) {
  if (!mMenuEnabled || !currentItem()) return;
  QMenu menu(this);
  if (!BuildContextMenu(&menu)) return;
  int chosen = 0;
  if (MenuHook()) {
    chosen = MenuHook()(&menu);
  } else if (QAction* a = menu.exec(e->globalPos())) {
    chosen = a->data().toInt();
  }
  // 0 stands for a closed menu. It can't clash with a command, since separators are the entries
  // with id 0.
  if (chosen != 0) OnTreeCommand(chosen);
}

// The keys go through OnTreeCommand like the menu does, so F2 and Delete are held to the same
// rights and item kinds.
void DeviceTreeCtrl::keyReleaseEvent(QKeyEvent* e) {
  CTreeCtrlEx::keyReleaseEvent(e);
  if (e->key() == Qt::Key_F2) OnTreeCommand(tree_cmd::kEdit);
  if (e->key() == Qt::Key_Delete) OnTreeCommand(tree_cmd::kDelete);
}

namespace {
// Shared by all trees. An entry that is not set makes its command do nothing.
DeviceTreeDialogs& Dialogs() {
  static DeviceTreeDialogs dialogs;
  return dialogs;
}
}  // namespace

void SetDeviceTreeDialogs(DeviceTreeDialogs dialogs) { Dialogs() = std::move(dialogs); }

void DeviceTreeCtrl::OnTreeCommand(int id) {
  using namespace tree_cmd;
  // Commands check their right when they run, whatever sent them.
  if (id == kRecordTime && !LiveHasRight("Auth.RecordControl")) {
    // Record Time is the one command that tells the user about the missing right; the others are
    // dropped silently by the check below.
    LiveShowDesktopAlert(LiveString(116));
    return;
  }
  if (!IsCommandEnabled(id)) return;
  switch (id) {
    case kDelete: OnDelete(); break;
    case kConnectAll: OnConnectAll(); break;
    case kDisconnectAll: OnDisconnectAll(); break;
    case kRemoteConfig: OnRemoteConfig(); break;
    case kRecordTime: OnRecordTime(); break;
    case kAddDevice: OnAddDevice(); break;
    case kEdit:
      if (Dialogs().edit) Dialogs().edit(*this);
      break;
    case kNewGroup:
      if (Dialogs().newGroup) Dialogs().newGroup(*this);
      break;
    case kDeviceRefresh: OnRefreshCloudDevices(); break;
    default: break;
  }
}

// Asks first, then deletes from the database as well as the tree. The parent is told by a posted
// message, so it reacts after the deletion is finished.
void DeviceTreeCtrl::OnDelete() {
  if (!LiveMessageBox(LiveString(kStrDeleteAsk), true)) return;
  DeleteSelected(true);
  if (const HWND parentWnd = GetParentHwnd()) platform::PostMessage(parentWnd, kMsgTreeDevicesDeleted, 0, 0);
}

void DeviceTreeCtrl::OnAddDevice(bool autoAdd) {
  if (!Dialogs().addDevice) return;
  // The tree may be destroyed while the dialog runs. The QPointer turns null then, and no member
  // is touched afterwards.
  QPointer<DeviceTreeCtrl> alive(this);
  const bool play = Dialogs().addDevice(*this, autoAdd);
  if (alive && play) OnConnectAll();
}

// Collects from start onward: start itself, the siblings after it and everything below them, but
// not the siblings before it. With the caret on the third of five cameras, the third, fourth and
// fifth are taken. A parent comes before its children in out.
void DeviceTreeCtrl::CollectItemsFrom(int kind, std::vector<TreeItemData_IPCam*>& out, QTreeWidgetItem* start) {
  if (!start) return;
  QTreeWidgetItem* parent = start->parent();
  const int count = parent ? parent->childCount() : topLevelItemCount();
  for (int i = parent ? parent->indexOfChild(start) : indexOfTopLevelItem(start); i >= 0 && i < count; ++i) {
    QTreeWidgetItem* item = parent ? parent->child(i) : topLevelItem(i);
    if (kind == kTreeItemCamera && ItemKind(item) == kTreeItemCamera)
      if (TreeItemData_IPCam* cam = CameraData(item)) out.push_back(cam);
    CollectItemsByKind(kind, out, item);
  }
}

// Opens each collected camera that has no pane yet, using the main stream for window modes below
// 5. Once the panes run out, OpenVideo fails for the remaining cameras and the loop simply goes
// on.
void DeviceTreeCtrl::OnConnectAll() {
  QTreeWidgetItem* caret = currentItem();
  if (!caret) return;
  std::vector<TreeItemData_IPCam*> cameras;
  CollectItemsFrom(kTreeItemCamera, cameras, caret);
  const bool main = mFrame && mFrame->GetWindowMode() < 5;
  for (TreeItemData_IPCam* cam : cameras)
    if (!cam->IsShownInPane()) OpenVideo(cam, true, main);
  if (!mFrame) return;
  if (mFrame->GetWindowMode() < 64 && mFrame->GetSelectedVideoWnd()) {
    // The selected pane is remembered before the new layout and selected again after it.
    VideoWnd* selected = mFrame->GetSelectedVideoWnd();
    mFrame->LayoutVideoWnds();
    mFrame->SelectVideoWnd(selected);
  }
  mFrame->SaveState("Setting\\ConsolePage\\VideoWndFrame");
}

// The counterpart of OnConnectAll, covering the same range of items from the caret on. Cameras
// without a pane are left alone.
void DeviceTreeCtrl::OnDisconnectAll() {
  QTreeWidgetItem* caret = currentItem();
  if (!caret) return;
  std::vector<TreeItemData_IPCam*> cameras;
  CollectItemsFrom(kTreeItemCamera, cameras, caret);
  for (TreeItemData_IPCam* cam : cameras)
    if (cam->IsShownInPane()) CloseVideo(cam);
  if (!mFrame) return;
  mFrame->SaveState("Setting\\ConsolePage\\VideoWndFrame");
  if (VideoWnd* selected = mFrame->GetSelectedVideoWnd()) mFrame->SelectVideoWnd(selected);
}

void DeviceTreeCtrl::OnRemoteConfig() { RemoteConfigOf(currentItem()); }

// An NVR gets a sheet built from its item, a camera one built from its devices. A channel calls
// this again with its parent NVR, so the recursion goes one level at most.
void DeviceTreeCtrl::RemoteConfigOf(QTreeWidgetItem* item) {
  const int kind = ItemKind(item);
  if (kind == kTreeItemNvr || kind == kTreeItemCloudNvr) {
    DeviceConfig sheet(item);
    if (mRunDeviceConfig) mRunDeviceConfig(sheet);
    else sheet.exec();
    return;
  }
  TreeItemData_IPCam* cam = CameraData(item);
  if (!cam) return;
  if (cam->row.subDeviceCount >= 1 && cam->row.devicePort >= 1) {
    // A channel of an NVR: its NVR's sheet.
    QTreeWidgetItem* parent = item->parent();
    const int parentKind = ItemKind(parent);
    if (parentKind == kTreeItemNvr || parentKind == kTreeItemCloudNvr) RemoteConfigOf(parent);
    return;
  }
  // While this is false, OnDeviceEventRouted raises no alert for finished snapshots. The pictures
  // taken below are for the sheet, so the flag stays off until it closes.
  mSnapshotMessage = false;
  DeviceConfig sheet(cam->mMainDevice, cam, cam);
  // The motion-area page shows the camera's picture from this file.
  const std::string motion = platform::ProgramFolder() + "/motion.jpg";
  // Either device may be null, so each is tested before it is asked for a picture.
  for (CameraDevice* d : {cam->mMainDevice, cam->mSubDevice})
    if (d) d->Snap(motion.c_str());
  if (mRunDeviceConfig) mRunDeviceConfig(sheet);
  else sheet.exec();
  mSnapshotMessage = true;
}

// Edits the masks of the caret's camera and, once accepted, copies them to other cameras: all of
// them with mApplyToAll, otherwise the selected ones.
void DeviceTreeCtrl::OnRecordTime() {
  TreeItemData_IPCam* edited = CameraData(currentItem());
  if (!edited) return;
  const RecordHooks& hooks = GetRecordHooks();
  // The hook goes before the camera's own storage when it is set. A camera without a mask gives an
  // empty vector, which the callers recognise by its size.
  auto getMask = [&hooks](TreeItemData_IPCam* cam, int kind) {
    if (hooks.getRecordTimeMask) return hooks.getRecordTimeMask(cam, kind);
    const uint8_t* mask = cam->GetRecordTimeMask(kind);
    return mask ? std::vector<uint8_t>(mask, mask + kMaskBytes) : std::vector<uint8_t>();
  };
  auto setMask = [&hooks](TreeItemData_IPCam* cam, int kind, const std::vector<uint8_t>& mask) {
    if (hooks.setRecordTimeMask) hooks.setRecordTimeMask(cam, kind, mask);
    else cam->SetRecordTimeMask(kind, mask.data());
  };
  EditRecordTimeDlg dlg(
      edited,
      [&](int kind) {
        EditRecordTimeDlg::Mask out{};
        const std::vector<uint8_t> mask = getMask(edited, kind);
        // A mask of another size is not copied, so the dialog then starts from an all-zero mask.
        if (mask.size() == out.size()) std::copy(mask.begin(), mask.end(), out.begin());
        return out;
      },
      [&](int kind, const EditRecordTimeDlg::Mask& mask) {
        setMask(edited, kind, std::vector<uint8_t>(mask.begin(), mask.end()));
      },
      this);
  // A runner that is set stands in for exec and has to return the same result codes.
  const int rc = mRunRecordTimeDlg ? mRunRecordTimeDlg(dlg) : dlg.exec();
  if (rc != QDialog::Accepted) return;
  std::vector<TreeItemData_IPCam*> targets;
  if (dlg.mApplyToAll) {
    // Starting at the first top-level item covers the whole tree, because the collection runs on
    // to the last sibling.
    CollectItemsFrom(kTreeItemCamera, targets, topLevelItemCount() ? topLevelItem(0) : nullptr);
  } else {
    for (QTreeWidgetItem* it = GetFirstSelectedItem(); it; it = GetNextSelectedItem(it))
      if (TreeItemData_IPCam* cam = CameraData(it)) targets.push_back(cam);
  }
  // The masks are read back from the edited camera, which the dialog wrote through its callback,
  // so the other cameras get what was really stored.
  for (int kind : {2, 3, 4}) {
    const std::vector<uint8_t> mask = getMask(edited, kind);
    // A missing mask is skipped rather than copied, so it can't wipe the masks of the other
    // cameras.
    if (mask.size() != kMaskBytes) continue;
    for (TreeItemData_IPCam* cam : targets)
      if (cam != edited) setMask(cam, kind, mask);
  }
}

void DeviceTreeCtrl::StopAllRecording() {
  std::vector<TreeItemData_IPCam*> cameras;
  CollectItemsByKind(kTreeItemCamera, cameras);
  // What each camera records for stays (a manual recording included): the
  // disk page stops them for new settings, and they go on by themselves.
  for (TreeItemData_IPCam* cam : cameras) {
    // Main and sub stream record separately, so both devices are checked, and either can be null.
    for (CameraDevice* d : {cam->mMainDevice, cam->mSubDevice})
      if (d && d->IsRecording()) d->StopRecord();
  }
}

// Reaches every camera in the tree, with or without a pane. Devices already mute are not told
// again.
void DeviceTreeCtrl::MuteAll() {
  std::vector<TreeItemData_IPCam*> cameras;
  CollectItemsByKind(kTreeItemCamera, cameras);
  for (TreeItemData_IPCam* cam : cameras)
    for (CameraDevice* d : {cam->mMainDevice, cam->mSubDevice})
      if (d && !d->IsMute()) d->DisablePlayAudio();
}

// Ends talk on both devices of every camera, calling only those that have it running.
void DeviceTreeCtrl::StopAllTalk() {
  std::vector<TreeItemData_IPCam*> cameras;
  CollectItemsByKind(kTreeItemCamera, cameras);
  for (TreeItemData_IPCam* cam : cameras)
    for (CameraDevice* d : {cam->mMainDevice, cam->mSubDevice})
      if (d && d->IsStartTalk()) d->StopTalk();
}
