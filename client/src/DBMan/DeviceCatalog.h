#pragma once
// The stored device list: the groups and devices of the database. Every
// change of them goes through here, with explicit ids (a group's parent, a
// device's group or NVR), and the device trees follow the additions and edits
// as listeners. Rows with ids at or above kFirstTemporaryId are never stored
// (the cloud account's list): a change that names one is refused. A tree that
// removes rows drops its own items. UI thread.
#include <vector>

#include "DBRows.h"

class CDBMan;

inline constexpr int kFirstTemporaryId = 0x70000000;  // ids at or above: not in the database

class DeviceCatalog {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnGroupAdded(const GroupRow& row) = 0;
    virtual void OnGroupRenamed(const GroupRow& row) = 0;
    // underNvr: row.groupId names an NVR (the device is its channel, or was
    // added below it), not a group.
    virtual void OnDeviceAdded(const DeviceRow& row, bool underNvr) = 0;
    // Address, port, user, password and name changed.
    virtual void OnDeviceUpdated(const DeviceRow& row) = 0;
    // The database goes: the listener must forget it.
    virtual void OnCatalogGone() = 0;
  };

  explicit DeviceCatalog(CDBMan& db) : mDB(db) {}
  ~DeviceCatalog();
  DeviceCatalog(const DeviceCatalog&) = delete;
  DeviceCatalog& operator=(const DeviceCatalog&) = delete;

  // Listeners are told in the order they came; each one once.
  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);

  // Each answers 0, -1 (refused: temporary id) or the database's error; the
  // listeners hear of a change only once it is stored.
  // Stores the group below row.parentGroupId (0: the root); sets row.groupId.
  int AddGroup(GroupRow& row);
  int RenameGroup(const GroupRow& row);
  int RemoveGroup(const GroupRow& row);
  // Stores the device below row.groupId; sets row.deviceId.
  int AddDevice(DeviceRow& row, bool underNvr = false);
  int UpdateDevice(const DeviceRow& row);
  int RemoveDevice(const DeviceRow& row);
  // The lowest stored id of a device at row's address; -1 when none.
  int FindDeviceId(const DeviceRow& row);

 private:
  template <typename Fn>
  void Tell(Fn fn);

  CDBMan& mDB;
  std::vector<Listener*> mListeners;
};
