#pragma once
// Listener of the device finders: each answer of a device on the network.
#include "stringex.h"

class DeviceFinderCB {
 public:
  virtual ~DeviceFinderCB() = default;
  // Cameras only.
  virtual void OnDeviceVersion(CStringEx name, CStringEx address, CStringEx id, CStringEx serverVersion,
                               CStringEx updateState) = 0;
  // protocol is "qiv" here; type "ipcam" or "nvr" (other finders: "onvif_ipc",
  // "p2p_ipc", "p2p_nvr").
  virtual void OnDeviceFound(CStringEx protocol, CStringEx type, CStringEx name, CStringEx address, int port,
                             CStringEx id) = 0;
};
