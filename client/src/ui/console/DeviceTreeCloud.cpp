// The cloud group of the device tree: the cameras and NVRs of the logged-in
// cloud account, shown but never stored.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "DeviceConfig.h"
#include "DeviceTreeCtrl.h"
#include "QivTextProtocol.h"
#include "TreeItemData_IPCam.h"
#include "ZelkoraPullStream.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/resdir.h"

namespace {
constexpr int kStrChannel = 142;
// Size of the buffer for the NVR's channel reply. The call is told one byte less, so the last byte
// keeps its zero and the text stays terminated.
constexpr int kChannelInfoBytes = 4096;

// One set of callbacks, built on first use and shared by all trees. Until SetDeviceTreeCloud runs
// each callback is empty, and calling an empty std::function throws, so callers test it first.
DeviceTreeCloud& Cloud() {
  static DeviceTreeCloud cloud;
  return cloud;
}

// A record's text field up to its first NUL within the field.
template <size_t N>
std::string Field(const char (&field)[N]) {
  // strnlen stops at N, so a field filled to its last byte without a NUL is still read within its
  // bounds.
  return std::string(field, strnlen(field, N));
}

// The writable view of the account's map, which the refresh needs to add records. Null means no
// source is set or the source has no map, and callers then show no cloud devices.
std::map<std::string, ZelkDeviceRecord>* CloudDevices() { return Cloud().devices ? Cloud().devices() : nullptr; }

// Zeroed so that a call which fills in nothing leaves a count of 0 and an empty message rather
// than random bytes.
std::unique_ptr<ZelkDeviceList> EmptyList() {
  auto list = std::make_unique<ZelkDeviceList>();
  std::memset(list.get(), 0, sizeof(ZelkDeviceList));
  return list;
}

// The number of records a list holds, whatever its count says.
int ListCount(const ZelkDeviceList& list) { return std::clamp(list.count, 0, ZELK_DEVICE_LIST_MAX); }

// Accepts null because callers pass the result of a lookup made right after an add, and that add
// may have been refused.
void SetOnlineIcons(QTreeWidgetItem* item, bool online) {
  if (item) DeviceTreeCtrl::SetItemIcons(item, online ? kIconCloudOnline : kIconDevice, kIconDeviceSelected);
}
}  // namespace

void SetDeviceTreeCloud(DeviceTreeCloud cloud) {
  Cloud() = std::move(cloud);
  // The configuration sheet's cloud pages look devices up in the same list.
  DeviceConfig::SetCloudDeviceSource([] { return DeviceTreeCloudDevices(); });
}

bool DeviceTreeCloudSessionOn() { return Cloud().sessionCode && !Cloud().sessionCode().empty(); }

const std::map<std::string, ZelkDeviceRecord>* DeviceTreeCloudDevices() {
  return Cloud().devices ? Cloud().devices() : nullptr;
}

// Plain text search, not a JSON parser: it relies on there being no blanks after the colons and on
// DeviceName being the last member of its object. For channel 2,
// {"ChannelNumber":2,"DeviceName":"Door"} gives Door. On false, *name is left as it was.
bool DeviceTreeCtrl::ParseChannelName(const std::string& json, int channel, std::string* name) {
  if (channel <= 0) return false;
  const std::string key = "\"ChannelNumber\":" + std::to_string(channel);
  // Channel 1 must not take the entry of channel 12.
  auto digitAfter = [&](size_t at) {
    return at + key.size() < json.size() && std::isdigit(static_cast<unsigned char>(json[at + key.size()]));
  };
  size_t at = json.find(key);
  while (at != std::string::npos && digitAfter(at)) at = json.find(key, at + 1);
  if (at == std::string::npos) return false;
  const size_t from = at + key.size();
  const std::string nameKey = "\"DeviceName\":";
  const size_t nameAt = json.find(nameKey, from);
  const size_t end = json.find("\"}", from);
  if (nameAt == std::string::npos || end == std::string::npos) return false;
  const size_t start = nameAt + nameKey.size() + 1;  // past the value's opening quote
  // A DeviceName of a later object: this channel has none.
  if (end < start) return false;
  *name = json.substr(start, end - start);
  return true;
}

// Looks only at direct children of the root and only at groups, so a device or a nested group of
// the same name is not taken. Case is ignored.
QTreeWidgetItem* DeviceTreeCtrl::FindTopItemByText(const std::string& text) const {
  QTreeWidgetItem* root = GetRootItem();
  if (!root) return nullptr;
  const QString wanted = QString::fromStdString(text);
  for (int i = 0; i < root->childCount(); ++i) {
    QTreeWidgetItem* child = root->child(i);
    if (ItemKind(child) == kTreeItemGroup && child->text(0).compare(wanted, Qt::CaseInsensitive) == 0) return child;
  }
  return nullptr;
}

// With refresh set, items already shown get new icons and only unknown devices are added; without
// it every record is added. The result is -1 when there is no root or the group can't be made.
int DeviceTreeCtrl::LoadCloudDevices(bool refresh) {
  QTreeWidgetItem* root = GetRootItem();
  if (!root) return -1;
  QTreeWidgetItem* group = FindTopItemByText(kCloudGroupName);
  if (!group) {
    // AddGroup and AddDevice place the new item under the caret, so the caret is moved before each
    // of them.
    SelectCaret(root);
    AddGroup(kCloudGroupName, false);
    group = FindTopItemByText(kCloudGroupName);
    // First under the root whatever was stored before it, so that the tree
    // keeps one order from start to start.
    if (group) root->insertChild(0, root->takeChild(root->indexOfChild(group)));
  }
  if (!group) return -1;

  if (const std::map<std::string, ZelkDeviceRecord>* devices = CloudDevices()) {
    for (const auto& [key, record] : *devices) {
      // Set again for every record, because LoadCloudNvr leaves the caret on its NVR and the next
      // camera would otherwise land under it.
      SelectCaret(group);
      if (Field(record.category) == "GATEWAY") LoadCloudNvr(record, refresh);
      else LoadCloudCamera(group, record, refresh);
    }
  }
  SelectCaret(group->parent() ? group->parent() : root);
  return 0;
}

// The alternative name is used only when the display name is empty; the result may still be empty.
std::string DeviceTreeCtrl::CloudLabel(const ZelkDeviceRecord& record) {
  std::string name = Utf8ToAnsi(Field(record.displayName).c_str()).c_str();
  if (name.empty()) name = Utf8ToAnsi(Field(record.altName).c_str()).c_str();
  return name;
}

void DeviceTreeCtrl::LoadCloudCamera(QTreeWidgetItem* group, const ZelkDeviceRecord& record, bool refresh) {
  const std::string id = Field(record.id);
  const bool online = record.online == 1;
  if (refresh) {
    // Cloud rows are stored with port -1, so the id together with -1 finds them and no LAN device.
    if (QTreeWidgetItem* shown = FindItemByAddress(id, -1, group)) {
      SetOnlineIcons(shown, online);
      return;
    }
  }
  const std::string user = Cloud().loginUser ? Cloud().loginUser() : std::string();
  AddDevice(false, "p2p_ipc", id, -1, user, kCloudPasswordMarker, CloudLabel(record), false, 0, true);
  if (!online) return;
  QTreeWidgetItem* item = FindItemByAddress(id, -1, group);
  SetOnlineIcons(item, true);
  // A camera first seen during a refresh gets its item and icon, but its worker is not started
  // here.
  if (refresh) return;
  // An online camera's worker comes up at once, before it is shown.
  TreeItemData_IPCam* cam = CameraData(item);
  if (cam && cam->mSubDevice && Cloud().startDevice) Cloud().startDevice(cam->mSubDevice);
}

void DeviceTreeCtrl::LoadCloudNvr(const ZelkDeviceRecord& record, bool refresh) {
  const std::string id = Field(record.id);
  QTreeWidgetItem* nvr = refresh ? FindItemByAddress(id, -1) : nullptr;
  if (!nvr) {
    const std::string user = Cloud().loginUser ? Cloud().loginUser() : std::string();
    AddDevice(false, "p2p_nvr", id, -1, user, kCloudPasswordMarker, CloudLabel(record), false, 0, true);
    // AddDevice returns a status and not the item, so the new item is looked up again.
    nvr = FindItemByAddress(id, -1);
  }
  if (!nvr) return;
  SetOnlineIcons(nvr, record.online == 1);
  // The channels added below go under the caret, which has to be this NVR.
  SelectCaret(nvr);

  auto reply = std::make_unique<char[]>(kChannelInfoBytes);
  std::memset(reply.get(), 0, kChannelInfoBytes);
  Zelk_Stream_ThingService(id.c_str(), "ChannelInfo", "{}", reply.get(), kChannelInfoBytes - 1);
  const std::string channels(reply.get(), strnlen(reply.get(), kChannelInfoBytes));
  std::unique_ptr<ZelkDeviceList> list = EmptyList();
  Zelk_Stream_GetSubDeviceList(id.c_str(), list.get());
  const int count = ListCount(*list);
  const std::string channelWord = LiveString(kStrChannel);
  const std::string user = Cloud().loginUser ? Cloud().loginUser() : std::string();
  // Channels are matched to records by name, so the order of the list doesn't matter. If channel 2
  // is named Door and the first record is Door, that camera gets the label number 2 and a
  // subDeviceCount of 2.
  for (int n = 1; n <= count; ++n) {
    std::string channelName;
    ParseChannelName(channels, n, &channelName);
    for (int i = 0; i < count; ++i) {
      const ZelkDeviceRecord& sub = list->devices[i];
      const std::string subName = Field(sub.name), subId = Field(sub.id);
      if (strcasecmp(subName.c_str(), channelName.c_str()) != 0) continue;
      CDT_TRACE(5)("channel = %d,dn = %s,device= %s,iotid = %s", n - 1, channelName.c_str(), subName.c_str(),
                   subId.c_str());
      const bool online = sub.online == 1;
      if (refresh) {
        // The search is limited to this NVR, so the same camera shown elsewhere in the tree
        // doesn't count as this channel.
        if (QTreeWidgetItem* shown = FindItemByAddress(subId, -1, nvr)) {
          SetOnlineIcons(shown, online);
          continue;
        }
      }
      char label[160];
      std::snprintf(label, sizeof label, "%s %d", channelWord.c_str(), n);
      SelectCaret(nvr);
      AddDevice(false, "p2p_ipc", subId, -1, user, kCloudPasswordMarker, label, false, n, false);
      if (online) SetOnlineIcons(FindItemByAddress(subId, -1, nvr), true);
    }
  }
}

// Merges a newly fetched list into the account's map and then redraws from the map. On failure the
// service's message is shown and the map stays as it was.
void DeviceTreeCtrl::OnRefreshCloudDevices() {
  std::unique_ptr<ZelkDeviceList> list = EmptyList();
  if (Zelk_Stream_GetDeviceList(list.get())) {
    if (std::map<std::string, ZelkDeviceRecord>* devices = CloudDevices()) {
      // Unlike the login, the refresh keeps wired devices.
      for (int i = 0; i < ListCount(*list); ++i) {
        const ZelkDeviceRecord& listed = list->devices[i];
        // try_emplace leaves a known record untouched, so only its online state is taken from the
        // new list. Devices missing from the new list stay in the map.
        auto [entry, added] = devices->try_emplace(Field(listed.name), listed);
        entry->second.online = listed.online;
      }
    }
  } else {
    LiveMessageBox(Field(list->message), false);
  }
  LoadCloudDevices(true);
}

// True only for a cloud row whose record is found and not online. A LAN row, having a port of 0 or
// more, and an address not in the map both give false, so OpenVideo goes on with them.
bool DeviceTreeCtrl::IsCloudCameraOffline(const DeviceRow& row) {
  if (row.devicePort >= 0) return false;
  const std::map<std::string, ZelkDeviceRecord>* devices = CloudDevices();
  if (!devices) return false;
  for (const auto& [key, record] : *devices) {
    const std::string text = Field(record.identity) + "@" + Field(record.name);
    if (text != row.deviceAddress) continue;
    if (record.online == 1) return false;
    CDT_TRACE(5)("%s", "VumoIPC OffLine，不必连接");
    return true;
  }
  return false;
}
