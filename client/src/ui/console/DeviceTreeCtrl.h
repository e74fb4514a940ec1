#pragma once
// The device tree: groups, cameras and NVRs. It draws the camera items of
// its ConsoleDevices (which owns them and routes their devices' events),
// observes their events, and opens cameras in the panes of the grid.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleDevices.h"
#include "DBRows.h"
#include "DeviceCatalog.h"
#include "RecordRowKeeper.h"
#include "VideoWndFrame.h"
#include "cameradevice.h"
#include "treectrlex.h"

namespace platform {
class ProfileSnapshot;
}

class AppConfig;
class QivNvrWnd;
class CDBMan;
class DeviceConfig;
class EditRecordTimeDlg;
class QMenu;
class TreeItemData_IPCam;
class VideoWnd;
struct ZelkDeviceRecord;

// Item kinds of the tree's item data.
inline constexpr int kTreeItemRoot = 1;
inline constexpr int kTreeItemGroup = 2;
inline constexpr int kTreeItemCamera = 3;
inline constexpr int kTreeItemNvr = 4;
inline constexpr int kTreeItemCloudNvr = 5;

inline constexpr uint32_t kDeviceTreeTimerId = 10;
inline constexpr uint32_t kDeviceTreeTickMs = 600;
inline constexpr uint32_t kMsgTreeDevicesDeleted = 1036;  // to the tree's parent

// The tree's commands (menu 1005, the F2 and Delete keys, the console).
namespace tree_cmd {
inline constexpr int kEdit = 33788, kDelete = 33790, kNewGroup = 33791, kAddDevice = 33792, kConnectAll = 33793,
                     kDisconnectAll = 33794, kRemoteConfig = 33804, kRecordTime = 33809, kDeviceRefresh = 33820;
}

class DeviceTreeCtrl;

// The dialogs of the Add Device, Edit and New Group commands live in a
// component above the tree's; the program hands them in at start-up.
struct DeviceTreeDialogs {
  // The add-device dialog; true when its automatic mode added devices.
  std::function<bool(DeviceTreeCtrl& tree, bool autoAdd)> addDevice;
  // The dialog for the caret's kind.
  std::function<void(DeviceTreeCtrl& tree)> edit;
  std::function<void(DeviceTreeCtrl& tree)> newGroup;
};
// Replaces the dialogs every tree uses; empty members do nothing.
void SetDeviceTreeDialogs(DeviceTreeDialogs dialogs);

// The cloud account the trees show, kept by the application object (its
// session code, login user and cloud device map). UI thread.
struct DeviceTreeCloud {
  // Not empty while a session is on.
  std::function<std::string()> sessionCode;
  std::function<std::string()> loginUser;
  // The account's devices by device name; null: none. Device Refresh adds
  // to it and updates it.
  std::function<std::map<std::string, ZelkDeviceRecord>*()> devices;
  // The cloud camera device's own start (its worker comes up before the
  // camera is shown); unset: the device starts when first shown.
  std::function<void(CameraDevice*)> startDevice;
};
// Replaces the binding every tree uses; empty members: no session, no devices.
void SetDeviceTreeCloud(DeviceTreeCloud cloud);
// True when the bound session code is not empty.
bool DeviceTreeCloudSessionOn();
// The bound account's devices by device name; null: none (or no binding).
const std::map<std::string, ZelkDeviceRecord>* DeviceTreeCloudDevices();

// The cloud group's label, and the password field of every cloud item (a
// marker: cloud devices authenticate through the cloud login).
inline constexpr char kCloudGroupName[] = "P2PRemote";
inline constexpr char kCloudPasswordMarker[] = "cloudev";

// Item icons by resource number: a device's normal and selected icons, and
// the normal icon of a cloud device that is online.
inline constexpr int kIconDevice = 802;
inline constexpr int kIconDeviceSelected = 803;
inline constexpr int kIconCloudOnline = 1086;

class DeviceTreeCtrl : public CTreeCtrlEx,
                       public VideoWndTree,
                       public DeviceCatalog::Listener,
                       public ConsoleDevices::Observer {
 public:
  explicit DeviceTreeCtrl(QWidget* parent = nullptr);
  ~DeviceTreeCtrl() override;

  // The cameras this tree draws (borrowed, the console's); null: the tree's
  // own. Set before any camera is added. When they go first, the tree closes
  // its items and falls back to its own.
  void SetDevices(ConsoleDevices* devices);
  ConsoleDevices& Devices() const { return *mDevices; }

  // Camera items (kind 3) below from (null: the root), in tree order.
  void CollectItemsByKind(int kind, std::vector<TreeItemData_IPCam*>& out, QTreeWidgetItem* from = nullptr);
  // The item of that device id below from (null: the root); null when none.
  QTreeWidgetItem* FindItemByDeviceId(int deviceId, QTreeWidgetItem* from = nullptr);
  // The camera or NVR item at that address and port below from (null: the
  // root); null when none.
  QTreeWidgetItem* FindItemByAddress(const std::string& address, int port, QTreeWidgetItem* from = nullptr);
  // Whether another camera below from (the whole tree) has the camera's
  // address (without regard to case) on another port.
  bool AddressShared(const TreeItemData_IPCam* camera, QTreeWidgetItem* from) const;
  // The control channel of a live tree's NVR item; null when none.
  QivNvrWnd* GetNvrWnd(int deviceId) const;
  // The item's kind (0 for null) and camera data (null unless kind 3).
  static int ItemKind(const QTreeWidgetItem* item);
  static TreeItemData_IPCam* CameraData(const QTreeWidgetItem* item);

  // Adds a camera item below parent (null: the top level). Borrowed data: it
  // must outlive the tree.
  QTreeWidgetItem* AddCameraItem(TreeItemData_IPCam* data, QTreeWidgetItem* parent = nullptr);
  // A live tree makes a camera item's devices and ticks it; the add-device
  // dialog's tree does not.
  void SetLive(bool live) { mLive = live; }
  bool IsLive() const { return mLive; }
  // Adds an owned camera item for the row; in a live tree its devices are
  // made and connected (later, while devices are held back).
  QTreeWidgetItem* AddCamera(const DeviceRow& row, QTreeWidgetItem* parent = nullptr);
  // While on, the cameras added get no devices yet: the program's start
  // shows its frame before 2 x cameras device threads start. A grid linked
  // while cameras are held back shows its panes' stored cameras once they
  // all have their devices.
  void HoldBackDevices(bool on) { mHoldDevices = on; }
  // Makes and connects the devices of up to `cameras` held-back cameras in
  // the order they were added and starts their ONVIF requests; once none
  // is left, shows the panes' stored cameras and answers true.
  bool CreateHeldBackDevices(size_t cameras = SIZE_MAX);

  // The database the tree loads from (borrowed); the tree follows its
  // device catalog's additions and edits from then on.
  void SetDatabase(CDBMan* db);
  CDBMan* Database() const { return mDB; }
  // The database's device catalog; null without a database.
  DeviceCatalog* Catalog() const;
  // Builds the root, the groups and the devices from the database: 0.
  int LoadTree();
  // The root's text from the pack in use (after a language switch).
  void RetranslateRoot();
  // The cloud group under the root (made, not stored, when missing) with
  // the bound account's cameras and NVRs, each NVR with the channels its
  // channel description names, all with temporary ids; online devices get
  // the online icon. With refresh, devices already shown only get their
  // icons and only missing ones are added; nothing is removed. The root is
  // the caret afterwards. 0; -1 when the group cannot be found or made. Asks
  // the cloud library for each NVR's channels (blocking).
  int LoadCloudDevices(bool refresh = false);
  // Device Refresh: reads the account's list again into the bound map (new
  // devices added, online states updated, nothing removed), shows the
  // library's text when that fails, then reloads the cloud group.
  void OnRefreshCloudDevices();
  // A cloud camera (port below 0) whose list record ("identity@name" equal
  // to its address) says offline; false when no record matches.
  static bool IsCloudCameraOffline(const DeviceRow& row);
  // The root's child group labelled text (any letter case); null when none.
  QTreeWidgetItem* FindTopItemByText(const std::string& text) const;
  // Sets an item's icons by resource number (kIcon*); ItemIcon answers them
  // back (0 when none).
  static void SetItemIcons(QTreeWidgetItem* item, int normal, int selected);
  static int ItemIcon(const QTreeWidgetItem* item, bool selected);
  // The DeviceName of channel n (above 0) in a channel description, a JSON
  // text of objects with ChannelNumber and, last, DeviceName: true and the
  // name; false (name unchanged) when not found.
  static bool ParseChannelName(const std::string& json, int channel, std::string* name);
  // A group below the item of parentGroupId: 0, -1 when that is not in the tree.
  int AddGroupItem(const GroupRow& row, bool expand);
  // A device below the item of its group: 0, -1 when that is not in the tree
  // or the type is unknown.
  int AddDeviceItem(const DeviceRow& row, bool expand, bool open);
  // id 0: the root; else the group or NVR of that id (kinds: only items of
  // kind group (2) or NVR (4, 5) when given).
  QTreeWidgetItem* FindGroupItem(int id, QTreeWidgetItem* from = nullptr, int kinds = 0);
  QTreeWidgetItem* GetRootItem() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }
  int NextTemporaryId() const { return mNextTempId; }

  // Where a new device goes under the caret: the root (0), a group or an
  // NVR (underNvr); false when the caret takes no device.
  bool CaretPlace(int* groupId, bool* underNvr) const;
  // Opens the camera item of that device id in a pane, as a double click.
  void OpenDevice(int deviceId);

  // Through the catalog (stored) or in this tree only (not stored: the cloud
  // list); stored changes reach this tree as the catalog's listener. Every
  // store is refused (-1) for ids at or above kFirstTemporaryId.
  // A group under the caret: 0, -1, or the database's error.
  int AddGroup(const std::string& name, bool store);
  int RenameGroup(QTreeWidgetItem* group, const std::string& name);
  // A device under the caret: 0, -1, or the database's error.
  int AddDevice(bool store, const std::string& deviceType, const std::string& deviceAddress, int devicePort,
                const std::string& deviceUser, const std::string& devicePassword, const std::string& deviceName,
                bool open, int subDeviceCount, bool expand);
  // Stores an edited device; its items follow.
  int UpdateDevice(const DeviceRow& row);

  // ---- DeviceCatalog::Listener
  void OnGroupAdded(const GroupRow& row) override;
  void OnGroupRenamed(const GroupRow& row) override;
  void OnDeviceAdded(const DeviceRow& row, bool underNvr) override;
  void OnDeviceUpdated(const DeviceRow& row) override;
  void OnCatalogGone() override;

  // The owner of the recordings' rows that the cameras' files and their
  // devices' events go to (borrowed, the console's; it must outlive the
  // tree's devices). Unset, no row is kept.
  // These five go to the tree's ConsoleDevices.
  void SetRecordRows(RecordRowKeeper* rows) { mDevices->SetRecordRows(rows); }
  RecordRowKeeper* RecordRows() const { return mDevices->RecordRows(); }
  // A recording whose file is open now: its row goes in (RecordRowKeeper::AddOpen).
  void AddRecordRow(const std::string& path, const RecordRow& row) { mDevices->AddRecordRow(path, row); }
  size_t OpenRecordCount() const { return mDevices->OpenRecordCount(); }
  // The paths of the recordings started and not yet stopped.
  std::vector<std::string> OpenRecordPaths() const { return mDevices->OpenRecordPaths(); }
  // The record settings every camera item follows (borrowed; null: none
  // records).
  void SetAppConfig(const AppConfig* config) { mDevices->SetAppConfig(config); }
  // Told when a camera's recording stops, or its start is refused, because
  // its file or folder cannot be written (errno, file).
  void SetRecordFaultHandler(std::function<void(int writeError, const std::string& path)> handler) {
    mDevices->SetRecordFaultHandler(std::move(handler));
  }
  // Show the snapshot-saved notice; off while the remote configuration is open.
  bool mSnapshotMessage = true;

  // Double-click on the caret: a shown camera closes, another opens (needs
  // "Auth.DeviceManage").
  void OnNMDblclk();
  // Message 1034: a shown LAN camera at the caret selects its pane and asks
  // for the stream the layout wants.
  void OnItemSelectChange();

  // (Re)makes the item's devices through the tree's ConsoleDevices
  // (ConsoleDevices::CreateDevices).
  void CreateItemDevices(TreeItemData_IPCam* item) { mDevices->CreateDevices(item); }
  // The item's devices leave the event registry (their events in flight are
  // dropped).
  void ReleaseItemDevices(TreeItemData_IPCam* item) { mDevices->ReleaseDevices(item); }

  // Listeners of a registered device's events (UI thread): 0, -1 when the
  // device is not registered or the listener already is.
  int AddDeviceListener(CameraDevice* device, CameraDeviceCB* listener) {
    return mDevices->AddListener(device, listener);
  }

  // ---- Commands (UI thread).
  void OnTreeCommand(int id);
  // Whether the command is enabled for the caret item.
  bool IsCommandEnabled(int id);
  // Fills menu 1005's pop-up for the caret's kind; false (nothing added) for
  // none, such as a cloud NVR.
  bool BuildContextMenu(QMenu* menu);
  void OnConnectAll();
  void OnDisconnectAll();
  void OnDelete();
  // The add-device dialog (automatic mode: the first start's offer); Connect
  // All follows when it added devices in that mode.
  void OnAddDevice(bool autoAdd = false);
  void OnRemoteConfig();
  void OnRecordTime();
  // Deletes the caret's children, then the caret unless it is the root.
  void DeleteSelected(bool db);
  // Deletes the item's children first, then the item unless its id is
  // temporary or its database row could not be deleted.
  void Delete(QTreeWidgetItem* item, bool db);
  // Items of kind from start on: start, its following siblings and all
  // their descendants, in tree order.
  void CollectItemsFrom(int kind, std::vector<TreeItemData_IPCam*>& out, QTreeWidgetItem* start);
  // Stops every recording of the tree's cameras; what each records for (its
  // manual flag, its masks) stays, so the next tick starts it anew.
  void StopAllRecording();
  // Audio off on every camera device; talk stopped on every one.
  void MuteAll();
  void StopAllTalk();
  // The NVR row of an NVR item; null for others.
  const DeviceRow* GetNvrRow(const QTreeWidgetItem* item) const;
  int ItemId(const QTreeWidgetItem* item) const;

  // Off in the add-device dialog's tree: no context menu.
  bool mMenuEnabled = true;
  // Tests: run instead of the context menu's exec (the chosen command, 0:
  // none), and instead of the dialogs' exec.
  static void SetMenuHook(std::function<int(QMenu*)> hook);
  std::function<int(EditRecordTimeDlg&)> mRunRecordTimeDlg;
  std::function<int(DeviceConfig&)> mRunDeviceConfig;

  // Shutdown: the tick stops, every camera item is closed (recording stopped,
  // devices destroyed) and deleted, and the items go.
  void CloseAllItems();

  void SetVideoWndFrame(VideoWndFrame* frame);
  VideoWndFrame* GetVideoWndFrame() const { return mFrame; }
  // Shows the camera in an idle pane: 0; -1 when shown already, when no pane
  // is idle or the camera has no device.
  int OpenVideo(TreeItemData_IPCam* item, bool selectPane, bool mainStream);
  void CloseVideo(TreeItemData_IPCam* item);

  // The settings the tree follows.
  bool mAutoSyncDeviceTime = true;

  // ---- ConsoleDevices::Observer (UI thread): a connected device plays (and
  // gets the time), a saved snapshot is told.
  void OnDeviceEventRouted(CameraDevice* device, const std::string& text) override;
  void OnDevicesGone() override;
  // ---- VideoWndTree
  bool SelectDeviceItem(int deviceId) override;
  HWND GetParentHwnd() override;

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;
  HWND GetSafeHwnd() const { return mHwnd; }

 private:
  // A device's parent: group ids and NVR device ids share one column, so a
  // channel looks for its NVR first and any other device for its group.
  QTreeWidgetItem* FindParentItem(const DeviceRow& row);
  // A live tree's NVR item (re)starts its control channel.
  void ConnectNvr(const DeviceRow& row);
  // Shows a device row below its group or NVR.
  int ShowDevice(const DeviceRow& row, bool underNvr, bool expand, bool open);
  // The cloud group's parts (the caret is the cloud group on entry).
  void LoadCloudCamera(QTreeWidgetItem* group, const ZelkDeviceRecord& record, bool refresh);
  void LoadCloudNvr(const ZelkDeviceRecord& record, bool refresh);
  static std::string CloudLabel(const ZelkDeviceRecord& record);
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void RemoteConfigOf(QTreeWidgetItem* item);
  void OnSelChanged(const NMTREEVIEW& nm) override;
  void OnTimer();
  // The grid's panes show the cameras their stored device ids name.
  void RestorePanes();

  HWND mHwnd = 0;
  CDBMan* mDB = nullptr;
  // How this tree's own stored additions show (the catalog tells it back).
  bool mShowExpanded = true;
  bool mShowOpened = false;
  int mNextTempId = kFirstTemporaryId;
  bool mLive = true;
  VideoWndFrame* mFrame = nullptr;
  std::unique_ptr<ConsoleDevices> mOwnDevices;  // when none is handed in
  ConsoleDevices* mDevices = nullptr;
  bool mHoldDevices = false;
  bool mPanesWaitForHeldBack = false;  // the grid's stored cameras wait for the held-back devices
  const platform::ProfileSnapshot* mLoadingIni = nullptr;  // vyr.ini read once while LoadTree runs
  std::map<int, DeviceRow> mNvrRows;  // NVR items by deviceId
  std::map<int, std::unique_ptr<QivNvrWnd>> mNvrWnds;  // live tree: each NVR item's control channel
};
