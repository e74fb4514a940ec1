#pragma once
// What the control pane's tests share: a private world with the built
// pictures and language packs, the application's alert and rights scripted
// through the live host, and a camera item of a chosen kind whose active
// device records the text commands it gets.
#include <set>
#include <string>
#include <vector>

#include "TreeItemData_IPCam.h"
#include "client/console/support/tree_fakes.h"
#include "client/support/client_env.h"

namespace panetest {

// The world of one test: ClientEnv, resources, a profile of its own, the
// live host (alerts kept, rights refused when listed) and the message pump.
class PaneWorld {
 public:
  PaneWorld();
  ~PaneWorld();
  std::vector<std::string> alerts;
  std::set<std::string> refused;
  const ClientEnv& env() const { return env_; }

 private:
  ClientEnv env_;
};

// A camera item of the type ("ipcam", "onvif_ipc", "p2p_ipc"), channel
// (subDeviceCount) and port, shown by a recording device unless noDevice.
class CameraRig {
 public:
  CameraRig(const std::string& type, int channel, int port, bool withDevice = true);
  ~CameraRig();
  // "SubmitQivCmd(...)" calls of the device, in order, then forgotten.
  std::vector<std::string> TakeCommands();
  // The camera's reply to a command, as the device reports it.
  void Reply(const std::string& request, const std::string& ack);

  TreeItemData_IPCam camera;
  RecordingDevice device;
};

}  // namespace panetest
