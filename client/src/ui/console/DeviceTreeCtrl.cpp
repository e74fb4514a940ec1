/*
 * Keeps a tree of groups, NVRs and cameras in step with the device catalog and drives each
 * camera's devices and panes. LoadTree reads groups before devices, because an item is placed by
 * finding its parent's id among the items already there. Items carry their kind and id in data
 * roles, while camera objects belong to the ConsoleDevices and NVR rows and control channels sit
 * in maps keyed by device id. Stored additions, renames and edits go to the catalog and show
 * through its listener callbacks; unstored devices are shown directly.
 */
#include "DeviceTreeCtrl.h"

#include <QSignalBlocker>
#include <QIcon>
#include <QPointer>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <strings.h>

#include <sqlite3.h>
#include <unordered_map>

#include "AppTools.h"
#include "LiveMessages.h"
#include "PumpMessages.h"
#include "QivNvrWnd.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "DBMan.h"
#include "DeviceConfig.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/profile.h"
#include "platform/qt/qtwinmsg.h"
#include "platform/resdir.h"
#include "textprotocol.h"

namespace {
// Everything an item knows is kept in column 0 under these roles, so each needs its own number.
constexpr int kKindRole = Qt::UserRole + 1;
// A plain pointer to the camera object, which the ConsoleDevices owns. The item must be gone
// before that object is freed.
constexpr int kDataRole = Qt::UserRole + 2;
constexpr int kIdRole = Qt::UserRole + 3;      // groupId of a group, deviceId of an NVR
constexpr int kParentRole = Qt::UserRole + 4;  // parentGroupId of a group
constexpr int kIconRole = Qt::UserRole + 5;    // resource numbers of the normal and selected icons
constexpr int kSelIconRole = Qt::UserRole + 6;
constexpr int kStrRoot = 4008;  // the root's text

// Our pictures of the icon resources, normal and selected, read once found.
QIcon IconOf(int normal, int selected) {
  static auto* icons = new std::map<std::pair<int, int>, QIcon>;  // outlives the application object
  if (auto it = icons->find({normal, selected}); it != icons->end()) return it->second;
  auto path = [](int res) {
    return QString::fromStdString(platform::ResourcePath("icon/tree_" + std::to_string(res) + ".png"));
  };
  QIcon icon;
  icon.addFile(path(normal), QSize(), QIcon::Normal);
  icon.addFile(path(selected), QSize(), QIcon::Selected);
  // No sizes means no picture was loaded. Such an icon is not kept, so the files are tried again
  // next time.
  if (!icon.availableSizes().isEmpty()) (*icons)[{normal, selected}] = icon;
  return icon;
}

// Steps through "SELECT * FROM <table>"; a database error is traced and ends the walk.
template <typename Fn>
void ForEachRow(sqlite3* db, const char* table, Fn fn) {
  // Without a database the walk visits nothing, and LoadTree shows the bare root.
  if (!db) return;
  std::string sql = "SELECT * FROM ";
  sql += table;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    fn(stmt);
    // Set back to SQLITE_OK so that the loop condition steps again after a row. The walk then ends
    // with SQLITE_DONE, or with the error that is traced below.
    rc = SQLITE_OK;
  }
  if (rc != SQLITE_DONE) CDT_TRACE(3)("[%s]", sqlite3_errmsg(db));
  // Also reached when the prepare failed; finalizing a null statement does nothing.
  sqlite3_finalize(stmt);
}

// Columns are found by name, whatever their order in the table. -1 means the column is absent, and
// the row's field keeps its default.
int ColumnIndex(sqlite3_stmt* stmt, const char* name) {
  for (int i = 0; i < sqlite3_column_count(stmt); ++i)
    if (strcasecmp(sqlite3_column_name(stmt, i), name) == 0) return i;
  return -1;
}

}  // namespace

// Starts with its own ConsoleDevices, so mDevices is not null even if SetDevices is never called.
// The timer set here arrives through OnWindowMessage and drives OnTimer.
DeviceTreeCtrl::DeviceTreeCtrl(QWidget* parent)
    : CTreeCtrlEx(parent), mOwnDevices(std::make_unique<ConsoleDevices>()), mDevices(mOwnDevices.get()) {
  mDevices->SetObserver(this);
  setHeaderHidden(true);
  setObjectName(QStringLiteral("DeviceTreeCtrl"));
  platform::qt::SetWidgetHandler(this, this);
  mHwnd = platform::qt::WindowFor(this);
  platform::SetTimer(mHwnd, kDeviceTreeTimerId, kDeviceTreeTickMs);
  // The configuration sheet reaches an NVR item's row and the cloud list
  // through the trees.
  DeviceConfig::SetNvrRowSource([](QTreeWidgetItem* item) -> const DeviceRow* {
    auto* tree = dynamic_cast<DeviceTreeCtrl*>(item->treeWidget());
    return tree ? tree->GetNvrRow(item) : nullptr;
  });
  DeviceConfig::SetCloudDeviceSource([] { return DeviceTreeCloudDevices(); });
}

DeviceTreeCtrl::~DeviceTreeCtrl() {
  if (DeviceCatalog* catalog = Catalog()) catalog->RemoveListener(this);
  {
    // Emptying a tree on its way out is no selection change: whoever listens
    // may be going too (a dialog deletes its tree from its base class's
    // destructor, after its own part is gone).
    const QSignalBlocker quiet(this);
    CloseAllItems();
  }
  // Another tree may have become the observer of the same devices by now, and it must not be cut
  // off.
  if (mDevices->GetObserver() == this) mDevices->SetObserver(nullptr);
  platform::qt::ReleaseWindowFor(this);
}

// Changes the camera store the tree works on; null means back to its own. The old store is
// released only if this tree is still its observer. Items are not moved, so the items shown keep
// pointing at cameras of the old store.
void DeviceTreeCtrl::SetDevices(ConsoleDevices* devices) {
  if (!devices) devices = mOwnDevices.get();
  if (devices == mDevices) return;
  if (mDevices->GetObserver() == this) mDevices->SetObserver(nullptr);
  mDevices = devices;
  mDevices->SetObserver(this);
}

// Called when the store in use goes away. The items are emptied while it can still be used, and
// only then does the tree turn to its own store.
void DeviceTreeCtrl::OnDevicesGone() {
  {
    const QSignalBlocker quiet(this);
    CloseAllItems();
  }
  mDevices = mOwnDevices.get();
  mDevices->SetObserver(this);
}

// The order matters: the timer stops so that no tick reaches a camera, the cameras close, the
// items with their plain pointers go, and only then are the camera objects freed.
void DeviceTreeCtrl::CloseAllItems() {
  platform::KillTimer(mHwnd, kDeviceTreeTimerId);
  mDevices->CloseAll();
  clear();
  mDevices->Clear();
  mNvrWnds.clear();
}

// Opens the control channel of a LAN NVR, replacing any earlier one under the same id. A failure
// is only traced: the entry stays in the map, and so does the item in the tree.
void DeviceTreeCtrl::ConnectNvr(const DeviceRow& row) {
  if (!mLive) return;
  auto& wnd = mNvrWnds[row.deviceId];
  // An edited NVR logs in again with its new record.
  wnd = std::make_unique<QivNvrWnd>();
  if (!wnd->Create() || wnd->Connect(row.deviceAddress, row.devicePort, row.deviceUser, row.devicePassword) != 0)
    CDT_TRACE(3)("nvr %s:%d: control channel not started", row.deviceAddress.c_str(), row.devicePort);
}

// Null for a cloud NVR, for an unknown id and for a tree that is not live, since none of these
// gets a control channel.
QivNvrWnd* DeviceTreeCtrl::GetNvrWnd(int deviceId) const {
  auto it = mNvrWnds.find(deviceId);
  return it == mNvrWnds.end() ? nullptr : it->second.get();
}

// The old catalog has to be left before mDB changes, because Catalog() finds it through mDB.
void DeviceTreeCtrl::SetDatabase(CDBMan* db) {
  if (DeviceCatalog* old = Catalog()) old->RemoveListener(this);
  mDB = db;
  if (DeviceCatalog* catalog = Catalog()) catalog->AddListener(this);
}

// Dropping the pointer is enough to make Catalog() return null, so later calls don't reach the
// catalog that went away.
void DeviceTreeCtrl::OnCatalogGone() {
  mDB = nullptr;
}

DeviceCatalog* DeviceTreeCtrl::Catalog() const { return mDB ? &mDB->Devices() : nullptr; }

void DeviceTreeCtrl::RetranslateRoot() {
  if (QTreeWidgetItem* root = GetRootItem()) root->setText(0, QString::fromStdString(LiveString(kStrRoot)));
}

// Builds the whole tree: the root, then the groups, then the devices. Rows whose parent is not
// found are traced and skipped, and the result is 0 even then.
int DeviceTreeCtrl::LoadTree() {
  auto* root = new QTreeWidgetItem(this);
  root->setData(0, kKindRole, kTreeItemRoot);
  root->setData(0, kIdRole, 0);
  root->setText(0, QString::fromStdString(LiveString(kStrRoot)));
  // Temporary ids start above the stored ones, and comparing with kFirstTemporaryId is how the
  // rest of the code tells the two apart.
  mNextTempId = kFirstTemporaryId;
  sqlite3* db = mDB ? mDB->Connection() : nullptr;
  // A group needs its parent item to exist already, so a row that comes before its parent's row is
  // skipped.
  ForEachRow(db, "GroupTable", [this](sqlite3_stmt* stmt) {
    GroupRow row;
    const int id = ColumnIndex(stmt, "groupId"), parent = ColumnIndex(stmt, "parentGroupId"),
              name = ColumnIndex(stmt, "groupName");
    if (id >= 0) row.groupId = sqlite3_column_int(stmt, id);
    if (parent >= 0) row.parentGroupId = sqlite3_column_int(stmt, parent);
    // A NULL column gives a null pointer, from which a std::string must not be built.
    if (name >= 0 && sqlite3_column_text(stmt, name))
      row.groupName = reinterpret_cast<const char*>(sqlite3_column_text(stmt, name));
    AddGroupItem(row, false);
  });
  // Every camera's record-time masks from one reading of vyr.ini, not three
  // readings of the whole file per camera.
  const platform::ProfileSnapshot ini(GetIniPath());
  // Points at a local object and is valid only during the walk below. AddCamera reads the masks
  // from it while it is set, and it is cleared before the snapshot is gone.
  mLoadingIni = &ini;
  ForEachRow(db, "DeviceTable", [this](sqlite3_stmt* stmt) {
    DeviceRow row;
    CDBMan::ReadDeviceRow(stmt, row);
    // Cloud devices come from the cloud list.
    if (strcasecmp(row.deviceType.c_str(), "p2p_ipc") == 0 || strcasecmp(row.deviceType.c_str(), "p2p_nvr") == 0) return;
    AddDeviceItem(row, false, false);
  });
  mLoadingIni = nullptr;
  root->setExpanded(true);
  SelectCaret(root);
  return 0;
}

// Group ids and NVR device ids can coincide. A row with groupId 3 and subDeviceCount 2 is a
// channel, so NVR 3 is tried first and group 3 next; with subDeviceCount 0 it is the other way
// round.
QTreeWidgetItem* DeviceTreeCtrl::FindParentItem(const DeviceRow& row) {
  const int first = row.subDeviceCount > 0 ? kTreeItemNvr : kTreeItemGroup;
  if (QTreeWidgetItem* item = FindGroupItem(row.groupId, nullptr, first)) return item;
  return FindGroupItem(row.groupId, nullptr, first == kTreeItemNvr ? kTreeItemGroup : kTreeItemNvr);
}

// Searches depth first. kinds 0 accepts groups and NVRs, kTreeItemGroup only groups, and any other
// value both LAN and cloud NVRs. Id 0 means the root, whatever kinds says.
QTreeWidgetItem* DeviceTreeCtrl::FindGroupItem(int id, QTreeWidgetItem* from, int kinds) {
  if (id == 0) return GetRootItem();
  const int count = from ? from->childCount() : topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = from ? from->child(i) : topLevelItem(i);
    const int kind = ItemKind(child);
    const bool wanted = kinds == 0 ? (kind == kTreeItemGroup || kind == kTreeItemNvr || kind == kTreeItemCloudNvr)
                        : kinds == kTreeItemGroup ? kind == kTreeItemGroup
                                                  : (kind == kTreeItemNvr || kind == kTreeItemCloudNvr);
    if (wanted && child->data(0, kIdRole).toInt() == id) return child;
    if (QTreeWidgetItem* found = FindGroupItem(id, child, kinds)) return found;
  }
  return nullptr;
}

// Makes the item only and touches no database. Returns -1 when the parent group is not in the
// tree.
int DeviceTreeCtrl::AddGroupItem(const GroupRow& row, bool expand) {
  QTreeWidgetItem* parent = FindGroupItem(row.parentGroupId);
  if (!parent) {
    CDT_TRACE(3)("no find parentGroupId(%d),skip load %s(%d)", row.parentGroupId, row.groupName.c_str(), row.groupId);
    return -1;
  }
  auto* item = new QTreeWidgetItem(parent);
  item->setData(0, kKindRole, kTreeItemGroup);
  item->setData(0, kIdRole, row.groupId);
  item->setData(0, kParentRole, row.parentGroupId);
  item->setText(0, QString::fromStdString(row.groupName));
  if (expand) {
    parent->setExpanded(true);
    scrollToItem(item);
  }
  return 0;
}

// Shows one device under the parent its row names, as an NVR or a camera by deviceType, ignoring
// case. -1 means that the parent was not found or the type is unknown.
int DeviceTreeCtrl::AddDeviceItem(const DeviceRow& row, bool expand, bool open) {
  QTreeWidgetItem* parent = FindParentItem(row);
  if (!parent) {
    CDT_TRACE(3)("no find groupId(%d),skip load devie %s(%d)", row.groupId, row.deviceAddress.c_str(), row.deviceId);
    return -1;
  }
  const char* type = row.deviceType.c_str();
  QTreeWidgetItem* item = nullptr;
  if (strcasecmp(type, "nvr") == 0 || strcasecmp(type, "p2p_nvr") == 0) {
    const bool cloud = strcasecmp(type, "p2p_nvr") == 0;
    item = new QTreeWidgetItem(parent);
    item->setData(0, kKindRole, cloud ? kTreeItemCloudNvr : kTreeItemNvr);
    item->setData(0, kIdRole, row.deviceId);
    item->setText(0, QString::fromStdString(row.deviceName.empty() ? row.deviceAddress : row.deviceName));
    SetItemIcons(item, kIconDevice, kIconDeviceSelected);
    // The item itself holds only the id, so GetNvrRow and Delete take the full row from here.
    mNvrRows[row.deviceId] = row;
    // A LAN NVR's control channel comes with its client; a cloud NVR has none.
    if (!cloud) ConnectNvr(row);
  } else if (strcasecmp(type, "ipcam") == 0 || strcasecmp(type, "onvif_ipc") == 0 || strcasecmp(type, "p2p_ipc") == 0) {
    item = AddCamera(row, parent);
  } else {
    // Unknown types stay in the database but get no item.
    CDT_TRACE(3)("unknown deviceType(%s),skip load %s(%d)", type, row.deviceAddress.c_str(), row.deviceId);
    return -1;
  }
  if (expand) {
    parent->setExpanded(true);
    scrollToItem(item);
  }
  // For an NVR CameraData gives null, and OpenVideo turns that away, so open has no effect there.
  if (open) OpenVideo(CameraData(item), true, mFrame && mFrame->GetWindowMode() < 5);
  return 0;
}

// 0 for a null item and for one without the role, so callers can pass a lookup's result unchecked.
int DeviceTreeCtrl::ItemKind(const QTreeWidgetItem* item) { return item ? item->data(0, kKindRole).toInt() : 0; }

// The kind is tested before the cast, because only camera items hold this pointer. Any other item,
// or null, gives null.
TreeItemData_IPCam* DeviceTreeCtrl::CameraData(const QTreeWidgetItem* item) {
  if (ItemKind(item) != kTreeItemCamera) return nullptr;
  return static_cast<TreeItemData_IPCam*>(item->data(0, kDataRole).value<void*>());
}

QTreeWidgetItem* DeviceTreeCtrl::AddCameraItem(TreeItemData_IPCam* data, QTreeWidgetItem* parent) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setData(0, kKindRole, kTreeItemCamera);
  item->setData(0, kDataRole, QVariant::fromValue(static_cast<void*>(data)));
  item->setText(0, QString::fromStdString(data->GetName()));
  SetItemIcons(item, kIconDevice, kIconDeviceSelected);
  return item;
}

// Does nothing when both numbers are already set, so repeated online updates don't load or set the
// icon again.
void DeviceTreeCtrl::SetItemIcons(QTreeWidgetItem* item, int normal, int selected) {
  if (!item || (ItemIcon(item, false) == normal && ItemIcon(item, true) == selected)) return;
  item->setData(0, kIconRole, normal);
  item->setData(0, kSelIconRole, selected);
  item->setIcon(0, IconOf(normal, selected));
}

int DeviceTreeCtrl::ItemIcon(const QTreeWidgetItem* item, bool selected) {
  return item ? item->data(0, selected ? kSelIconRole : kIconRole).toInt() : 0;
}

// The store takes ownership of the new camera and the item keeps a plain pointer. Only a live tree
// loads masks and creates devices; otherwise the camera is just an entry.
QTreeWidgetItem* DeviceTreeCtrl::AddCamera(const DeviceRow& row, QTreeWidgetItem* parent) {
  TreeItemData_IPCam* data = mDevices->Add(std::make_unique<TreeItemData_IPCam>(row));
  data->mAddAlarmLog = [this](const std::string& text) {
    if (!mDB) return;
    LogRow log;
    log.type = "ALARM";
    log.log = text;
    log.time = static_cast<int64_t>(std::time(nullptr));
    mDB->AddLog(log);
  };
  data->mAddressShared = [this](const TreeItemData_IPCam* camera) { return AddressShared(camera, nullptr); };
  // The callback is kept inside the camera it captures, so data is valid for as long as the
  // callback exists.
  data->mRecreateDevices = [this, data] {
    CreateItemDevices(data);
    // The new devices show in the camera's pane as the old ones did.
    if (VideoWnd* pane = data->GetVideoWnd()) data->ShowInVideoWnd(pane, data->mShowMainStream);
  };
  QTreeWidgetItem* item = AddCameraItem(data, parent);
  if (mLive) {
    // During LoadTree the shared snapshot is used. A camera added later reads its masks by itself.
    if (mLoadingIni) data->LoadRecordTimeMasks(*mLoadingIni);
    else data->LoadRecordTimeMasks();
    // With mHoldDevices set, the camera is only put on the held-back list; CreateHeldBackDevices
    // makes its devices later.
    if (mHoldDevices) {
      mDevices->HoldBack(data);
    } else {
      CreateItemDevices(data);
      data->StartOnvif();
    }
  }
  return item;
}

// Creates devices for at most the given number of held-back cameras and returns true once none is
// left. With 10 waiting and 4 per call, the calls handle 4, 4 and 2, and the third returns true.
bool DeviceTreeCtrl::CreateHeldBackDevices(size_t cameras) {
  // One at a time off the list: an item deleted meanwhile has left it.
  for (size_t n = 0; n < cameras && mDevices->HasHeldBack(); ++n) {
    TreeItemData_IPCam* item = mDevices->NextHeldBack();
    CreateItemDevices(item);
    item->StartOnvif();
  }
  if (mDevices->HasHeldBack()) return false;
  // Panes that waited for the held-back cameras are filled once, when the last one has its
  // devices.
  if (mPanesWaitForHeldBack) {
    mPanesWaitForHeldBack = false;
    RestorePanes();
  }
  return true;
}

// The text is a list of key=value entries. A device that reports it is connected starts playing
// and, if so set, gets this computer's time.
void DeviceTreeCtrl::OnDeviceEventRouted(CameraDevice* device, const std::string& text) {
  CTextProtocol msg(text.c_str(), '=');
  const std::string event = msg.GetString("event", "").c_str();
  if (event == "EVT_DeviceStatusChanged") {
    const std::string status = msg.GetString("status", "").c_str();
    if (status == "deviceStatus_Connected") {
      device->Play();
      if (mAutoSyncDeviceTime) {
        char cmd[64];
        // Sends whole seconds, for example "timecfg -act set -time 1700000000".
        std::snprintf(cmd, sizeof cmd, "timecfg -act set -time %" PRId64, static_cast<int64_t>(std::time(nullptr)));
        device->SubmitQivCmd(cmd);
      }
    }
  }
  // -1 is the default, so an answer without an error field doesn't pass for a successful snapshot.
  const int error = msg.GetInt("error", -1);
  if (event == "EVT_SnapAck" && error == 0 && mSnapshotMessage) {
    LiveShowDesktopAlert(LiveString(120) + "\r\n" + msg.GetString("filePath", "").c_str());
  }
}

// Takes the selection message and the tree's own timer; everything else goes to the base class.
int64_t DeviceTreeCtrl::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == kMsgSelChanged) {
    OnItemSelectChange();
    return 0;
  }
  if (msg.message == platform::WM_TIMER && msg.wparam == kDeviceTreeTimerId) {
    OnTimer();
    return 0;
  }
  return CTreeCtrlEx::OnWindowMessage(msg);
}

// Ticks each camera and then takes over its name, which may have changed. The item is looked up by
// device id, and its text is set only when it differs.
void DeviceTreeCtrl::OnTimer() {
  if (!mLive) return;
  std::vector<TreeItemData_IPCam*> cameras;
  CollectItemsByKind(kTreeItemCamera, cameras);
  for (TreeItemData_IPCam* camera : cameras) {
    camera->Tick();
    if (QTreeWidgetItem* item = FindItemByDeviceId(camera->mDeviceId)) {
      const QString name = QString::fromStdString(camera->GetName());
      if (item->text(0) != name) item->setText(0, name);
    }
  }
}

// Appends to out and doesn't clear it, going down the whole subtree with parents before children.
// Only kTreeItemCamera yields results; another kind leaves out unchanged.
void DeviceTreeCtrl::CollectItemsByKind(int kind, std::vector<TreeItemData_IPCam*>& out, QTreeWidgetItem* from) {
  const int count = from ? from->childCount() : topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = from ? from->child(i) : topLevelItem(i);
    if (ItemKind(child) == kind && kind == kTreeItemCamera) {
      if (TreeItemData_IPCam* data = CameraData(child)) out.push_back(data);
    }
    CollectItemsByKind(kind, out, child);
  }
}

// Finds cameras only. An NVR's device id is not matched, since its item has no camera data.
QTreeWidgetItem* DeviceTreeCtrl::FindItemByDeviceId(int deviceId, QTreeWidgetItem* from) {
  const int count = from ? from->childCount() : topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = from ? from->child(i) : topLevelItem(i);
    TreeItemData_IPCam* data = CameraData(child);
    if (data && data->mDeviceId == deviceId) return child;
    if (QTreeWidgetItem* found = FindItemByDeviceId(deviceId, child)) return found;
  }
  return nullptr;
}

// Matches NVRs as well as cameras. The address is compared exactly, including case, and the port
// has to be equal too, -1 for cloud devices.
QTreeWidgetItem* DeviceTreeCtrl::FindItemByAddress(const std::string& address, int port, QTreeWidgetItem* from) {
  const int count = from ? from->childCount() : topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = from ? from->child(i) : topLevelItem(i);
    const DeviceRow* row = GetNvrRow(child);
    if (const TreeItemData_IPCam* data = CameraData(child)) row = &data->row;
    if (row && row->deviceAddress == address && row->devicePort == port) return child;
    if (QTreeWidgetItem* found = FindItemByAddress(address, port, child)) return found;
  }
  return nullptr;
}

// True when another camera has the same address, ignoring case, but a different port. Two cameras
// at one address on ports 80 and 81 share it; two entries with the same port don't count.
bool DeviceTreeCtrl::AddressShared(const TreeItemData_IPCam* camera, QTreeWidgetItem* from) const {
  const int count = from ? from->childCount() : topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = from ? from->child(i) : topLevelItem(i);
    const TreeItemData_IPCam* other = CameraData(child);
    if (other && other != camera && other->row.devicePort != camera->row.devicePort &&
        strcasecmp(other->row.deviceAddress.c_str(), camera->row.deviceAddress.c_str()) == 0)
      return true;
    if (AddressShared(camera, child)) return true;
  }
  return false;
}

// Attaches the pane frame. If cameras are still held back, the panes are restored later by
// CreateHeldBackDevices. Null only detaches.
void DeviceTreeCtrl::SetVideoWndFrame(VideoWndFrame* frame) {
  mFrame = frame;
  if (!frame) return;
  frame->SetTree(this);
  // Held-back cameras have no devices to show yet: their panes keep the ids.
  mPanesWaitForHeldBack = mDevices->HasHeldBack();
  if (!mPanesWaitForHeldBack) RestorePanes();
}

// Each pane holds the id of the camera it showed, or -1 for none. A pane whose camera is gone or
// can't be shown is set to -1, so the id is not tried again.
void DeviceTreeCtrl::RestorePanes() {
  VideoWndFrame* frame = mFrame;
  if (!frame) return;
  for (int i = 0; i < frame->GetVideoWndCount(); ++i) {
    VideoWnd* pane = frame->GetVideoWndAt(i);
    const int id = pane->GetValue(0);
    if (id == -1) continue;
    TreeItemData_IPCam* camera = CameraData(FindItemByDeviceId(id));
    if (!camera || !camera->CanShow()) {
      CDT_TRACE(3)("remove invalid deviceId=%d", id);
      pane->SetDeviceId(-1);
      continue;
    }
    camera->ShowInVideoWnd(pane, frame->GetWindowMode() < 5);
  }
}

// Shows the camera in an idle pane. 0 also covers an offline cloud camera, which is left closed on
// purpose; -1 means there is no frame or free pane, or the camera is already shown or can't be.
int DeviceTreeCtrl::OpenVideo(TreeItemData_IPCam* item, bool selectPane, bool mainStream) {
  if (!item || !mFrame || item->IsShownInPane()) return -1;
  // An offline cloud camera has nothing to show: it stays closed.
  if (IsCloudCameraOffline(item->row)) return 0;
  if (!item->CanShow()) return -1;
  VideoWnd* pane = mFrame->GetIdleVideoWnd(selectPane ? 1 : 0);
  if (!pane) {
    CDT_TRACE(3)("no idel VideoWnd,can not show video");
    return -1;
  }
  item->ShowInVideoWnd(pane, mainStream);
  pane->SetDeviceId(item->mDeviceId);
  const HWND parentWnd = GetParentHwnd();
  // Posted, so the parent reacts after the camera and the pane both know of each other.
  if (parentWnd) platform::PostMessage(parentWnd, kMsgSelChanged, 0, 0);
  if (parentWnd) platform::PostMessage(parentWnd, kMsgLayoutChanged, 0, 0);
  return 0;
}

void DeviceTreeCtrl::CloseVideo(TreeItemData_IPCam* item) {
  if (!item) return;
  // Read before the camera is taken out of its pane, because the pane's id has to be cleared at
  // the end.
  VideoWnd* pane = item->GetVideoWnd();
  for (CameraDevice* d : {item->mMainDevice, item->mSubDevice}) {
    if (d && d->IsRecording()) d->StopRecord();
  }
  item->ShowInVideoWnd(nullptr, true);
  for (CameraDevice* d : {item->mMainDevice, item->mSubDevice}) {
    if (!d) continue;
    d->CloseVideo();
    // Nobody watches the camera now: its sessions end instead of staying
    // paused, where a camera that serves few sessions would keep them from
    // other viewers. Opened again, the stream is set up anew.
    d->Teardown();
  }
  if (pane) pane->SetDeviceId(-1);
}

bool DeviceTreeCtrl::SelectDeviceItem(int deviceId) {
  QTreeWidgetItem* item = FindItemByDeviceId(deviceId);
  if (!item) return false;
  SelectCaret(item);
  scrollToItem(item);
  return true;
}

HWND DeviceTreeCtrl::GetParentHwnd() { return parentWidget() ? platform::qt::WindowFor(parentWidget()) : 0; }

// Adds a group under the caret. -1 is returned for no caret, a child of the same name in any case,
// a caret that is neither root nor group, and the places refused below. With store set, the item
// appears through OnGroupAdded.
int DeviceTreeCtrl::AddGroup(const std::string& name, bool store) {
  QTreeWidgetItem* caret = currentItem();
  if (!caret) return -1;
  for (int i = 0; i < caret->childCount(); ++i)
    if (caret->child(i)->text(0).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return -1;
  const int kind = ItemKind(caret);
  if (kind != kTreeItemRoot && caret->text(0).compare(QStringLiteral("P2PRemote"), Qt::CaseInsensitive) == 0) return -1;
  int parentId = 0;
  if (kind == kTreeItemGroup) {
    parentId = caret->data(0, kIdRole).toInt();
    if (parentId == -1) return -1;
  } else if (kind != kTreeItemRoot) {
    return -1;
  }
  GroupRow row;
  row.parentGroupId = parentId;
  row.groupName = name;
  if (store) {
    DeviceCatalog* catalog = Catalog();
    return catalog ? catalog->AddGroup(row) : -1;
  }
  // The first unstored item under the root after LoadTree gets kFirstTemporaryId, the next one the
  // number after it.
  row.groupId = (parentId == 0 || parentId >= kFirstTemporaryId) ? mNextTempId++ : 0;
  return AddGroupItem(row, true);
}

void DeviceTreeCtrl::OnGroupAdded(const GroupRow& row) { AddGroupItem(row, true); }

void DeviceTreeCtrl::OnGroupRenamed(const GroupRow& row) {
  // Asks for groups only, so an NVR with the same id is not renamed.
  if (QTreeWidgetItem* group = FindGroupItem(row.groupId, nullptr, kTreeItemGroup))
    group->setText(0, QString::fromStdString(row.groupName));
}

// Goes through the catalog, and the item's text changes in OnGroupRenamed. An unchanged name
// returns 0 without touching the database, while a change of case alone counts as a change.
int DeviceTreeCtrl::RenameGroup(QTreeWidgetItem* group, const std::string& name) {
  if (ItemKind(group) != kTreeItemGroup) return -1;
  if (group->text(0).toStdString() == name) return 0;
  GroupRow row;
  row.groupId = group->data(0, kIdRole).toInt();
  row.parentGroupId = group->data(0, kParentRole).toInt();
  row.groupName = name;
  DeviceCatalog* catalog = Catalog();
  return catalog ? catalog->RenameGroup(row) : -1;
}

// Tells where a new device would go: 0 for the root, otherwise the id of the caret's group or NVR.
// False for a camera, for no caret and for a group or NVR with id -1; nothing can be added there.
bool DeviceTreeCtrl::CaretPlace(int* groupId, bool* underNvr) const {
  QTreeWidgetItem* caret = currentItem();
  const int kind = ItemKind(caret);
  *groupId = 0;
  *underNvr = kind == kTreeItemNvr || kind == kTreeItemCloudNvr;
  if (kind == kTreeItemGroup || *underNvr) {
    *groupId = caret->data(0, kIdRole).toInt();
    return *groupId != -1;
  }
  return kind == kTreeItemRoot;
}

// Adds a device at the caret's place. A stored one goes to the catalog and appears through
// OnDeviceAdded, an unstored one is shown at once.
int DeviceTreeCtrl::AddDevice(bool store, const std::string& deviceType, const std::string& deviceAddress,
                              int devicePort, const std::string& deviceUser, const std::string& devicePassword,
                              const std::string& deviceName, bool open, int subDeviceCount, bool expand) {
  DeviceRow row;
  bool underNvr = false;
  if (!CaretPlace(&row.groupId, &underNvr)) return -1;
  row.deviceType = deviceType;
  row.deviceAddress = deviceAddress;
  row.devicePort = devicePort;
  row.deviceUser = deviceUser;
  row.devicePassword = devicePassword;
  row.deviceName = deviceName;
  row.subDeviceCount = subDeviceCount;
  DeviceCatalog* catalog = Catalog();
  if (store) {
    if (!catalog) return -1;
    // OnDeviceAdded has no room for these two wishes, so they are passed in members while the
    // catalog call runs. Afterwards they go back to the defaults that additions made elsewhere
    // get: expanded and not opened.
    mShowExpanded = expand;
    mShowOpened = open;
    const int rc = catalog->AddDevice(row, underNvr);
    mShowExpanded = true;
    mShowOpened = false;
    return rc;
  }
  // Under a temporary parent, or without a catalog, the device gets a temporary id, which Delete
  // refuses to look for in the database. Under a stored parent the id comes from the catalog.
  row.deviceId = (row.groupId < kFirstTemporaryId && catalog) ? catalog->FindDeviceId(row) : mNextTempId++;
  return ShowDevice(row, underNvr, expand, open);
}

void DeviceTreeCtrl::OnDeviceAdded(const DeviceRow& row, bool underNvr) {
  ShowDevice(row, underNvr, mShowExpanded, mShowOpened);
}

// Channels of an NVR are placed here directly; everything else goes through AddDeviceItem, which
// picks the parent from the row.
int DeviceTreeCtrl::ShowDevice(const DeviceRow& row, bool underNvr, bool expand, bool open) {
  // A camera under an NVR is its channel: it must land there, not in a group
  // of the same id.
  const char* t = row.deviceType.c_str();
  const bool camera = strcasecmp(t, "ipcam") == 0 || strcasecmp(t, "onvif_ipc") == 0 || strcasecmp(t, "p2p_ipc") == 0;
  if (underNvr && camera) {
    QTreeWidgetItem* nvr = FindGroupItem(row.groupId, nullptr, kTreeItemNvr);
    if (!nvr) return -1;
    QTreeWidgetItem* item = AddCamera(row, nvr);
    if (expand) nvr->setExpanded(true);
    if (open) OpenVideo(CameraData(item), true, mFrame && mFrame->GetWindowMode() < 5);
    return 0;
  }
  return AddDeviceItem(row, expand, open);
}

void DeviceTreeCtrl::OpenDevice(int deviceId) {
  if (TreeItemData_IPCam* cam = CameraData(FindItemByDeviceId(deviceId)))
    OpenVideo(cam, true, mFrame && mFrame->GetWindowMode() < 5);
}

int DeviceTreeCtrl::UpdateDevice(const DeviceRow& row) {
  DeviceCatalog* catalog = Catalog();
  return catalog ? catalog->UpdateDevice(row) : -1;
}

// Brings the shown item up to date after the catalog stored an edit. An id that is not in the tree
// is ignored.
void DeviceTreeCtrl::OnDeviceUpdated(const DeviceRow& row) {
  if (row.deviceType == "nvr") {
    QTreeWidgetItem* nvr = FindGroupItem(row.deviceId, nullptr, kTreeItemNvr);
    // The lookup returns the root for id 0 and also accepts cloud NVRs, so the kind is checked
    // before a control channel is opened.
    if (ItemKind(nvr) == kTreeItemNvr) {
      mNvrRows[row.deviceId] = row;
      ConnectNvr(row);
      nvr->setText(0, QString::fromStdString(row.deviceName.empty() ? row.deviceAddress : row.deviceName));
    }
    return;
  }
  QTreeWidgetItem* item = FindItemByDeviceId(row.deviceId);
  TreeItemData_IPCam* cam = CameraData(item);
  if (!cam) return;
  cam->row = row;
  // For this type the device port is also the RTSP port, so the camera's copy has to follow the
  // edit.
  if (strcasecmp(row.deviceType.c_str(), "ipcam") == 0) cam->mRtspPort = row.devicePort;
  if (mLive) {
    cam->LoadRecordTimeMasks();
    CreateItemDevices(cam);
    // The camera's address or login may have changed: it is opened anew,
    // and names its streams for the new address.
    cam->StartOnvif();
  }
  if (cam->IsShownInPane() && mFrame && mFrame->GetSelectedVideoWnd()) {
    if (CameraDevice* d = cam->GetActiveDevice())
      d->SetVideoWindow(static_cast<long>(mFrame->GetSelectedVideoWnd()->GetSafeHwnd()));
  }
  item->setText(0, QString::fromStdString(cam->GetName()));
}

void DeviceTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
  CTreeCtrlEx::mouseDoubleClickEvent(e);
  OnNMDblclk();
}

// A double click closes a camera that has a pane and opens one that has none. It needs the device
// management right, and the pane state is saved afterwards.
void DeviceTreeCtrl::OnNMDblclk() {
  if (!LiveHasRight("Auth.DeviceManage")) {
    CDT_TRACE(3)("no right %s", "Auth.DeviceManage");
    return;
  }
  TreeItemData_IPCam* cam = CameraData(currentItem());
  if (cam) {
    if (cam->IsShownInPane()) {
      CloseVideo(cam);
    } else if (mFrame) {
      const bool main = mFrame->GetWindowMode() < 5;
      // A channel of an NVR gets its stream addresses worked out and set again before it is
      // opened.
      if (cam->row.subDeviceCount > 0) {
        cam->ApplyChannelUrls();
        cam->SetStreamUrl(true, cam->GetStreamUrl(true).c_str());
        cam->SetStreamUrl(false, cam->GetStreamUrl(false).c_str());
      }
      cam->StartOnvif();
      OpenVideo(cam, true, main);
    }
  }
  if (mFrame) mFrame->SaveState("Setting\\ConsolePage\\VideoWndFrame");
}

void DeviceTreeCtrl::OnSelChanged(const NMTREEVIEW&) {
  CDT_TRACE(3)("%s", "DeviceTreeCtrl::OnTvnSelchanged");
  OnItemSelectChange();
  if (const HWND parentWnd = GetParentHwnd()) platform::PostMessage(parentWnd, kMsgSelChanged, 0, 0);
}

// Selects the pane of the caret's camera and asks for the main stream in window modes below 5, the
// sub stream otherwise. Cameras without a pane, and cloud cameras with their port of -1, are left
// alone.
void DeviceTreeCtrl::OnItemSelectChange() {
  CDT_TRACE(5)("%s", "DeviceTreeCtrl::OnItemSelectChange");
  TreeItemData_IPCam* cam = CameraData(currentItem());
  if (!cam || !mFrame || !cam->GetVideoWnd() || cam->row.devicePort <= 0) return;
  mFrame->SelectVideoWnd(cam->GetVideoWnd());
  cam->RequestStreamSwitch(mFrame->GetWindowMode() < 5);
  if (const HWND parentWnd = GetParentHwnd()) platform::PostMessage(parentWnd, kMsgSelChanged, 0, 0);
}

// A camera's id is in its object, that of the others in the item's role. Null gives -1, the root
// 0.
int DeviceTreeCtrl::ItemId(const QTreeWidgetItem* item) const {
  if (!item) return -1;
  if (TreeItemData_IPCam* cam = CameraData(item)) return cam->mDeviceId;
  return item->data(0, kIdRole).toInt();
}

// The pointer leads into mNvrRows, so it must not be kept once the NVR may have been deleted.
const DeviceRow* DeviceTreeCtrl::GetNvrRow(const QTreeWidgetItem* item) const {
  const int kind = ItemKind(item);
  if (kind != kTreeItemNvr && kind != kTreeItemCloudNvr) return nullptr;
  auto it = mNvrRows.find(item->data(0, kIdRole).toInt());
  return it == mNvrRows.end() ? nullptr : &it->second;
}

// Removes an item and all below it. With db set the catalog row has to go first, and an item stays
// when its row can't be removed or it belongs to the cloud group.
void DeviceTreeCtrl::Delete(QTreeWidgetItem* item, bool db) {
  if (!item) return;
  // Children first; the next one is taken before each deletion.
  for (int i = 0; i < item->childCount();) {
    QTreeWidgetItem* child = item->child(i);
    Delete(child, db);
    // If the children are A, B and C and B stays, A goes at index 0, B moves the index to 1, and C
    // is deleted there.
    if (i < item->childCount() && item->child(i) == child) ++i;  // it stayed
  }
  CDT_TRACE(5)("%s", "DeviceTreeCtrl::Delete");
  const int kind = ItemKind(item);
  if (kind == kTreeItemGroup) {
    GroupRow row;
    row.groupId = item->data(0, kIdRole).toInt();
    if (row.groupId >= kFirstTemporaryId) return;  // the cloud group stays
    if (db && (!Catalog() || Catalog()->RemoveGroup(row) != 0)) return;
    delete item;
  } else if (kind == kTreeItemCamera) {
    TreeItemData_IPCam* cam = CameraData(item);
    // Tested before anything is taken apart, so a camera whose row can't be removed goes on
    // working.
    if (db && (cam->mDeviceId >= kFirstTemporaryId || !Catalog() || Catalog()->RemoveDevice(cam->row) != 0)) return;
    // No devices are made for it any more, and it is no longer one of the
    // console's cameras; it is held here until the messages below ran.
    std::unique_ptr<TreeItemData_IPCam> owned = mDevices->Take(cam);
    ReleaseItemDevices(cam);
    if (VideoWnd* pane = cam->GetVideoWnd()) {
      // Done while the camera still exists, so that the pane no longer refers to it when it is
      // freed.
      cam->ShowInVideoWnd(nullptr, true);
      pane->SetDeviceId(-1);
      pane->update();
    }
    // The item goes before the camera object, because it holds a plain pointer to it.
    delete item;
    cam->Close();
    // Messages that still name the camera run while it exists.
    PumpNonInputMessages();
    owned.reset();
  } else if (kind == kTreeItemNvr || kind == kTreeItemCloudNvr) {
    auto it = mNvrRows.find(item->data(0, kIdRole).toInt());
    // A copy, because the map entry is erased below while the row's ids are still needed.
    DeviceRow row = it != mNvrRows.end() ? it->second : DeviceRow{};
    row.deviceId = item->data(0, kIdRole).toInt();
    if (db && (row.deviceId >= kFirstTemporaryId || !Catalog() || Catalog()->RemoveDevice(row) != 0)) return;
    if (row.groupId >= kFirstTemporaryId) return;  // a cloud NVR under the cloud group
    if (it != mNvrRows.end()) mNvrRows.erase(it);
    // Destroys the NVR's control channel, if it had one.
    mNvrWnds.erase(row.deviceId);
    delete item;
  }
}

// Deletes the caret's children and then the caret itself, except for the root, which is only
// emptied. Items that refuse to go are stepped over, as in Delete.
void DeviceTreeCtrl::DeleteSelected(bool db) {
  QTreeWidgetItem* caret = currentItem();
  if (!caret) return;
  for (int i = 0; i < caret->childCount();) {
    QTreeWidgetItem* child = caret->child(i);
    Delete(child, db);
    if (i < caret->childCount() && caret->child(i) == child) ++i;
  }
  if (ItemKind(caret) != kTreeItemRoot) Delete(caret, db);
}
