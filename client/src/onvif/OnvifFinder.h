#pragma once
// Finds ONVIF cameras by WS-Discovery for the add-device dialog: a Probe for
// network video transmitters from every local IPv4 address, each matching
// ProbeMatch reported as a device "onvif_ipc" with its address and port. The
// owner reads the datagrams (socket notices on its window) and hands them to
// ParseProbeMatch. UI thread only; the operations are virtual so a dialog's
// test can script a finder of its own.
#include <string>
#include <vector>

#include "platform/winmsg.h"

class DeviceFinderCB;

class OnvifFinder {
 public:
  static constexpr int kMaxSockets = 16;
  static constexpr uint32_t kMsgSocket = 1025;  // the owner's socket notice

  OnvifFinder();
  // Closes every socket.
  virtual ~OnvifFinder();
  OnvifFinder(const OnvifFinder&) = delete;
  OnvifFinder& operator=(const OnvifFinder&) = delete;

  void SetListener(DeviceFinderCB* cb) { mListener = cb; }  // borrowed; nullptr drops results
  // Where probes go: the discovery group and port unless the settings say otherwise.
  void SetProbeDestination(const std::string& address, int port);

  // The host's IPv4 addresses (up, not loopback), the first 16; true when any.
  bool LoadLocalAddresses();
  const std::vector<std::string>& LocalAddresses() const { return mAddresses; }
  // (Re)opens socket i for local address i, bound to it, member of the
  // discovery group, non-blocking. 0 (also with no address: nothing opened),
  // -1 when a socket option cannot be set.
  virtual int OpenSockets();
  // Asks for message 1025 at the window for read, write and close on every
  // open socket.
  void SelectSockets(HWND window);
  // Sends a new probe on every open socket; 0.
  virtual int SendProbe();
  // One received datagram (NUL-terminated). -1 when it is not an answer to a
  // current probe; 0 otherwise, whether or not it named a device.
  virtual int ParseProbeMatch(const char* text);
  // The open sockets.
  virtual std::vector<int> Sockets() const;

  // The probe sent on socket `index`, with a new id (kept as that slot's id).
  std::string BuildProbe(int index);
  const std::string& ProbeId(int index) const { return mProbeIds[index]; }

 protected:
  void ReportDevice(const std::string& type, const std::string& address, int port);

  DeviceFinderCB* mListener = nullptr;

 private:
  int mSockets[kMaxSockets];
  std::string mProbeIds[kMaxSockets];
  std::vector<std::string> mAddresses;
  std::string mGroup = "239.255.255.250";
  int mPort = 3702;
};
