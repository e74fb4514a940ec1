#include "DeviceStateChanger.h"

#include "platform/netif.h"
#include "platform/spawn.h"

void DeviceStateChanger::EnumNetDevices(std::vector<NetDeviceEntry>& entries) {
  std::vector<platform::Adapter> adapters;
  platform::ListAdapters(&adapters);
  const std::vector<std::string> names = platform::InterfaceNames();
  for (size_t i = 0; i < names.size(); ++i) {
    bool up = false, loopback = names[i] == "lo";
    for (const platform::Adapter& a : adapters) {
      if (a.name != names[i]) continue;
      up = a.up;
      loopback = a.type == platform::kIfTypeLoopback;
    }
    if (!loopback) entries.push_back({static_cast<int>(i), names[i], !up, false});
  }
}

bool DeviceStateChanger::SetDeviceEnabled(NetDeviceEntry& entry, bool enable) {
  if (entry.disabled != enable) return false;
  platform::SpawnOptions wait;
  wait.wait = true;
  if (platform::Spawn({"ip", "link", "set", "dev", entry.name, enable ? "up" : "down"}, wait) != 0) return false;
  entry.disabled = !enable;
  return true;
}
