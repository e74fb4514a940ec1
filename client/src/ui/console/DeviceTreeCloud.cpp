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
#include "ZelkoraPullStream.h"
#include "debugtrace.h"
#include "livehost.h"

namespace {
constexpr int kStrChannel = 142;
constexpr int kChannelInfoBytes = 4096;

DeviceTreeCloud& Cloud() {
  static DeviceTreeCloud cloud;
  return cloud;
}

// A record's text field up to its first NUL within the field.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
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

int DeviceTreeCtrl::LoadCloudDevices() {
  QTreeWidgetItem* root = GetRootItem();
  if (!root) return -1;
  auto findGroup = [root] {
    for (int i = 0; i < root->childCount(); ++i) {
      QTreeWidgetItem* child = root->child(i);
      if (ItemKind(child) == kTreeItemGroup && child->text(0) == QLatin1String(kCloudGroupName)) return child;
    }
    return static_cast<QTreeWidgetItem*>(nullptr);
  };
  QTreeWidgetItem* group = findGroup();
  if (!group) {
    SelectCaret(root);
    AddGroup(kCloudGroupName, false);
    group = findGroup();
  }
  if (!group) return -1;

  const DeviceTreeCloud& cloud = Cloud();
  const std::string user = cloud.loginUser ? cloud.loginUser() : std::string();
  const std::map<std::string, ZelkDeviceRecord>* devices = cloud.devices ? cloud.devices() : nullptr;
  const std::string channelWord = LiveString(kStrChannel);
  if (devices) {
    for (const auto& [key, record] : *devices) {
      SelectCaret(group);
      const std::string id = Field(record.id);
      std::string name = Utf8ToAnsi(Field(record.displayName).c_str()).c_str();
      if (name.empty()) name = Utf8ToAnsi(Field(record.altName).c_str()).c_str();
      if (Field(record.category) != "GATEWAY") {
        AddDevice(false, "p2p_ipc", id, -1, user, kCloudPasswordMarker, name, false, 0, true);
        continue;
      }
      AddDevice(false, "p2p_nvr", id, -1, user, kCloudPasswordMarker, name, false, 0, true);
      QTreeWidgetItem* nvr = FindItemByAddress(id, -1);
      if (!nvr) continue;
      SelectCaret(nvr);
      auto reply = std::make_unique<char[]>(kChannelInfoBytes);
      std::memset(reply.get(), 0, kChannelInfoBytes);
      Zelk_Stream_ThingService(id.c_str(), "ChannelInfo", "{}", reply.get(), kChannelInfoBytes - 1);
      const std::string channels = reply.get();
      auto list = std::make_unique<ZelkDeviceList>();
      std::memset(list.get(), 0, sizeof(ZelkDeviceList));
      Zelk_Stream_GetSubDeviceList(id.c_str(), list.get());
      const int count = std::clamp(list->count, 0, ZELK_DEVICE_LIST_MAX);
      for (int n = 1; n <= count; ++n) {
        std::string channelName;
        ParseChannelName(channels, n, &channelName);
        for (int i = 0; i < count; ++i) {
          const ZelkDeviceRecord& sub = list->devices[i];
          const std::string subName = Field(sub.name), subId = Field(sub.id);
          if (strcasecmp(subName.c_str(), channelName.c_str()) != 0) continue;
          CDT_TRACE(5)("channel = %d,dn = %s,device= %s,iotid = %s", n - 1, channelName.c_str(), subName.c_str(),
                       subId.c_str());
          char label[160];
          std::snprintf(label, sizeof label, "%s %d", channelWord.c_str(), n);
          AddDevice(false, "p2p_ipc", subId, -1, user, kCloudPasswordMarker, label, false, n, false);
        }
      }
    }
  }
  SelectCaret(group->parent() ? group->parent() : root);
  return 0;
}
