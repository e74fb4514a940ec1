#pragma once
// The PC's network devices in index order with their administrative state,
// and switching one up or down with `ip link`. Only adapters with hardware
// behind them are devices: loopback and the adapters the kernel makes up
// (bridge, veth, tunnel, tap, a container's link) are left out. UI thread.
#include <string>
#include <vector>

struct NetDeviceEntry {
  int index = 0;  // position in the interface list
  std::string name;
  bool disabled = false;  // administratively down
  bool reserved = false;
};

class DeviceStateChanger {
 public:
  static void EnumNetDevices(std::vector<NetDeviceEntry>& entries);
  // False when the device already is in that state or `ip` failed; else the
  // entry's flag follows.
  static bool SetDeviceEnabled(NetDeviceEntry& entry, bool enable);
};
