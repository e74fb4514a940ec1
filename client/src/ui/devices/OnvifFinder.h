#pragma once
// Finds ONVIF cameras by WS-Discovery for the add-device dialog. This build
// carries the interface only: the stand-in opens no socket and finds
// nothing; tests script their own finder behind it.
#include <vector>

class DeviceFinderCB;

class OnvifFinder {
 public:
  virtual ~OnvifFinder() = default;
  void SetListener(DeviceFinderCB* cb) { mListener = cb; }  // not owned
  // (Re)opens one socket per local IPv4 address; how many are open.
  virtual int OpenSockets() { return 0; }
  // Sends the probe on every open socket; 0 or -1.
  virtual int SendProbe() { return -1; }
  // One received datagram; a probe match reports the device to the listener.
  virtual int ParseProbeMatch(const char* text) {
    (void)text;
    return -1;
  }
  virtual std::vector<int> Sockets() const { return {}; }

 protected:
  DeviceFinderCB* mListener = nullptr;
};
