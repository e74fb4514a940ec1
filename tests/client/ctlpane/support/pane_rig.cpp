/*
 * Sets up the process-wide state a control pane test needs and takes down the live host and
 * profile path afterwards. It also joins a camera item to a recording device, so that commands can
 * be read back and replies fed in as device events.
 */
#include "pane_rig.h"

#include <cstdlib>
#include <filesystem>

#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/profile.h"
#include "platform/qt/qtwinmsg.h"

namespace panetest {

PaneWorld::PaneWorld() {
  EnsureQtApp();
  platform::qt::InstallMessagePump();
  const char* bin = std::getenv("VYR_BINARY_DIR");
  namespace fs = std::filesystem;
  for (const char* dir : {"red", "lang"}) {
    fs::create_directories(env_.res() + "/" + dir);
    std::error_code ec;
    // The error_code overload does not throw for a missing source folder; the test then runs
    // without those resources.
    fs::copy(fs::path(bin ? bin : ".") / "share/vyr" / dir, env_.res() + "/" + dir,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  }
  platform::SetAppProfilePath(env_.config() + "/profile.ini");
  ResetLiveHost();
  LiveHost live;
  // The callbacks point into this object, so the destructor resets the live host before the lists
  // go.
  live.showDesktopAlert = [this](const std::string& t) { alerts.push_back(t); };
  live.hasRight = [this](const std::string& r) { return refused.count(r) == 0; };
  SetLiveHost(live);
}

PaneWorld::~PaneWorld() {
  ResetLiveHost();
  platform::SetAppProfilePath("");
}

CameraRig::CameraRig(const std::string& type, int channel, int port, bool withDevice) {
  camera.row.deviceType = type;
  camera.row.subDeviceCount = channel;
  camera.row.devicePort = port;
  camera.row.deviceAddress = "127.0.0.1";
  camera.row.deviceUser = "admin";
  camera.row.devicePassword = "pw";
  if (withDevice) camera.mMainDevice = &device;
}

// The device is declared after the camera and destroyed first, so the pointer is cleared before
// then.
CameraRig::~CameraRig() { camera.mMainDevice = nullptr; }

std::vector<std::string> CameraRig::TakeCommands() {
  std::vector<std::string> out = device.QivCommands();
  device.ClearCalls();
  return out;
}

void CameraRig::Reply(const std::string& request, const std::string& ack) {
  camera.OnDeviceEvent(&device, ("event=EVT_QivCmd\r\nrequest=" + request + "\r\nack=" + ack + "\r\n\r\n").c_str());
}

}  // namespace panetest
