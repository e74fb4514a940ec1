/*
 * Lists the PC's hardware network adapters and switches one through the `ip` command, waiting for
 * its exit code.
 */
#include "DeviceStateChanger.h"

#include "platform/netif.h"
#include "platform/spawn.h"

void DeviceStateChanger::EnumNetDevices(std::vector<NetDeviceEntry>& entries) {
  // The adapter list is in interface order already.
  std::vector<platform::Adapter> adapters;
  platform::ListAdapters(&adapters);
  for (size_t i = 0; i < adapters.size(); ++i) {
    const platform::Adapter& a = adapters[i];
    // The index counts skipped adapters too: with loopback at 0, the next adapter gets 1.
    if (a.type != platform::kIfTypeLoopback && !a.software)
      entries.push_back({static_cast<int>(i), a.name, !a.up, false});
  }
}

bool DeviceStateChanger::SetDeviceEnabled(NetDeviceEntry& entry, bool enable) {
  // Equal flags mean a change is due: disabled and enable both true.
  if (entry.disabled != enable) return false;
  platform::SpawnOptions wait;
  wait.wait = true;
  if (platform::Spawn({"ip", "link", "set", "dev", entry.name, enable ? "up" : "down"}, wait) != 0) return false;
  entry.disabled = !enable;
  return true;
}
