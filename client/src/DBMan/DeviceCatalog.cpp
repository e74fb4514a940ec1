/*
 * Passes changes of groups and devices to the database and repeats stored additions and edits to
 * the registered listeners. Each change checks an id against kFirstTemporaryId, then writes, then
 * tells, and a refusal or database error returns before the telling. Removals end at the database
 * and tell nobody.
 */
#include "DeviceCatalog.h"

#include <algorithm>

#include "DBMan.h"

DeviceCatalog::~DeviceCatalog() {
  Tell([](Listener* l) { l->OnCatalogGone(); });
}

void DeviceCatalog::AddListener(Listener* listener) {
  if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end()) mListeners.push_back(listener);
}

void DeviceCatalog::RemoveListener(Listener* listener) {
  mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

template <typename Fn>
void DeviceCatalog::Tell(Fn fn) {
  // A listener may come or go while it is told.
  const std::vector<Listener*> listeners = mListeners;
  // The loop walks the copy, so a callback may change mListeners without invalidating it. The
  // lookup in the live list skips a listener that an earlier callback removed; one added meanwhile
  // first hears of the next change.
  for (Listener* l : listeners)
    if (std::find(mListeners.begin(), mListeners.end(), l) != mListeners.end()) fn(l);
}

int DeviceCatalog::AddGroup(GroupRow& row) {
  if (row.parentGroupId >= kFirstTemporaryId) return -1;
  if (int rc = mDB.AddGroup(row)) return rc;
  Tell([&](Listener* l) { l->OnGroupAdded(row); });
  return 0;
}

int DeviceCatalog::RenameGroup(const GroupRow& row) {
  if (row.groupId >= kFirstTemporaryId) return -1;
  if (int rc = mDB.UpdateGroup(row)) return rc;
  Tell([&](Listener* l) { l->OnGroupRenamed(row); });
  return 0;
}

int DeviceCatalog::RemoveGroup(const GroupRow& row) {
  if (row.groupId >= kFirstTemporaryId) return -1;
  return mDB.DeleteGroup(row);
}

int DeviceCatalog::AddDevice(DeviceRow& row, bool underNvr) {
  // With underNvr the same field holds the NVR's id, so this one test covers both kinds of parent.
  if (row.groupId >= kFirstTemporaryId) return -1;
  if (int rc = mDB.AddDevice(row)) return rc;
  Tell([&](Listener* l) { l->OnDeviceAdded(row, underNvr); });
  return 0;
}

int DeviceCatalog::UpdateDevice(const DeviceRow& row) {
  if (row.deviceId >= kFirstTemporaryId) return -1;
  if (int rc = mDB.UpdateDevice(row)) return rc;
  Tell([&](Listener* l) { l->OnDeviceUpdated(row); });
  return 0;
}

int DeviceCatalog::RemoveDevice(const DeviceRow& row) {
  if (row.deviceId >= kFirstTemporaryId) return -1;
  return mDB.DeleteDevice(row);
}

int DeviceCatalog::FindDeviceId(const DeviceRow& row) { return mDB.FindDeviceIdByAddress(row); }
