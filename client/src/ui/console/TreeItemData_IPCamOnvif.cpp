// The ONVIF part of a camera item: stream paths from the camera's profiles,
// its clock set from the PC, and motion events from a pull-point
// subscription, raised like a LAN camera's alarm.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "KeyValueEx.h"
#include "OnvifLoginRefused.h"
#include "OnvifMan.h"
#include "OnvifNotifications.h"
#include "OnvifProfiles.h"
#include "RtspUrl.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "debugtrace.h"
#include "livehost.h"
#include "soapStub.h"

namespace {

constexpr int kDefaultRtspPort = 554;
constexpr int kStrAuthFail = 164;  // "Invalid User or Password "
constexpr char kMotionEvent[] = "event=EVT_QivAlarm\r\nmsg=TYPE=MOTIONDETECT;\r\n";

// Results of other listeners never reach a closing item: the Unsubscribe of a
// closing camera goes through this one, so that cancelling the camera's own
// requests cannot drop it.
class DetachedListener : public OnvifListener {
 public:
  void OnOnvifResult(std::string, KeyValueEx*, int, void*) override {}
};

DetachedListener& Detached() {
  static DetachedListener listener;
  return listener;
}

void Credentials(KeyValueEx& bag, const DeviceRow& row) {
  bag.SetString("user", row.deviceUser);
  bag.SetString("password", row.devicePassword);
}

// IsMotion at a position above 0, "/>" after it, and Value="true" between.
bool IsMotionTrue(const std::string& text) {
  const size_t at = text.find("IsMotion");
  if (at == std::string::npos || at == 0) return false;
  const size_t end = text.find("/>", at);
  if (end == std::string::npos) return false;
  return text.substr(at, end - at).find("Value=\"true\"") != std::string::npos;
}

void TraceFault(int result, const KeyValueEx* bag) {
  const std::string code = bag ? bag->GetString("__OnvifFaultCode", "") : "";
  const std::string text = bag ? bag->GetString("__OnvifFaultString", "") : "";
  CDT_TRACE(3)("soap error: %d, %s, %s\n", result, code.c_str(), text.c_str());
}

}  // namespace

void TreeItemData_IPCam::StartOnvif() {
  if (!IsOnvif()) return;
  mOnvifLoginRefused = false;
  mOnvifNode = OnvifMan::Node();
  mOnvifDeviceUrl = "http://" + row.deviceAddress + ":" + std::to_string(row.devicePort) + "/onvif/device_service";
  mOnvifEventUrl = "http://" + row.deviceAddress + ":" + std::to_string(row.devicePort) + "/onvif/device_event";
  if (!mOnvifNode) return;
  const struct {
    const char* command;
    const std::string& url;
  } starts[] = {{"GetProfiles", mOnvifDeviceUrl},
                {"GetSystemDateAndTime", mOnvifDeviceUrl},
                {"GetEventProperties", mOnvifEventUrl},
                {"CreatePullPointSubscription", mOnvifEventUrl}};
  for (const auto& s : starts) {
    KeyValueEx bag;
    Credentials(bag, row);
    mOnvifNode->Submit(this, s.url, s.command, bag);
  }
}

void TreeItemData_IPCam::PullOnvifEvents() {
  if (!IsOnvif()) return;
  mOnvifNode = OnvifMan::Node();
  mOnvifEventUrl = "http://" + row.deviceAddress + ":" + std::to_string(row.devicePort) + "/onvif/device_event";
  // A silent camera holds a pull for its whole time-out: the next one waits
  // for it and its Renew instead of queueing behind it.
  if (!mOnvifNode || mOnvifPullPending) return;
  KeyValueEx bag;
  if (mOnvifNode->Submit(this, mOnvifEventUrl, "PullMessages", bag) == 0) mOnvifPullPending = true;
}

void TreeItemData_IPCam::CloseOnvif() {
  OnvifRequestNode* node = OnvifMan::Node();
  if (IsOnvif() && mOnvifNode && node) {
    KeyValueEx bag;
    node->Submit(&Detached(), mOnvifEventUrl, "Unsubscribe", bag);
    node->Cancel(this);
  }
  mOnvifNode = nullptr;
  mOnvifPullPending = false;
}

void TreeItemData_IPCam::ShowOnvifLoginRefused() {
  // An empty title is a playing stream: nothing to explain.
  if (mOnvifLoginRefused && mPane && !mPane->GetTitle().isEmpty())
    mPane->SetTitle(QString::fromStdString(LiveString(kStrAuthFail)));
}

void TreeItemData_IPCam::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  // Without the camera's login nothing of it works: the pane says why
  // rather than what the stream made of it.
  if (IsOnvifLoginRefused(result, bag)) {
    mOnvifLoginRefused = true;
    ShowOnvifLoginRefused();
  }
  using Handler = void (TreeItemData_IPCam::*)(KeyValueEx*, int, void*);
  static const struct {
    const char* command;
    Handler handle;
  } kHandlers[] = {
      {"GetDeviceInformation", &TreeItemData_IPCam::OnOnvifDeviceInformation},
      {"GetCapabilities", &TreeItemData_IPCam::OnOnvifCapabilities},
      {"GetProfiles", &TreeItemData_IPCam::OnOnvifProfiles},
      {"GetStreamUri", &TreeItemData_IPCam::OnOnvifStreamUri},
      {"GetSystemDateAndTime", &TreeItemData_IPCam::OnOnvifClock},
      {"GetEventProperties", &TreeItemData_IPCam::OnOnvifEventProperties},
      {"CreatePullPointSubscription", &TreeItemData_IPCam::OnOnvifSubscription},
      {"PullMessages", &TreeItemData_IPCam::OnOnvifPull},
      {"Renew", &TreeItemData_IPCam::OnOnvifRenew},
  };
  for (const auto& h : kHandlers)
    if (command == h.command) return (this->*h.handle)(bag, result, response);
}

void TreeItemData_IPCam::OnOnvifDeviceInformation(KeyValueEx*, int result, void* response) {
  if (result != 0) {
    CDT_TRACE(3)("%s", "GetDeviceInformation failed");
  } else if (auto* r = static_cast<_tds__GetDeviceInformationResponse*>(response)) {
    CDT_TRACE(5)("FirmwareVersion=[%s],Model=[%s]", r->FirmwareVersion.c_str(), r->Model.c_str());
  }
}

void TreeItemData_IPCam::OnOnvifCapabilities(KeyValueEx*, int result, void* response) {
  if (result == 0) CDT_TRACE(5)("Capabilities =[%p]", response);
}

void TreeItemData_IPCam::OnOnvifProfiles(KeyValueEx*, int result, void* response) {
  auto* r = static_cast<_trt__GetProfilesResponse*>(response);
  if (result != 0 || !r) return;
  CDT_TRACE(5)("GetProfiles ack __sizeProfiles=%d", static_cast<int>(r->Profiles.size()));
  for (size_t i = 0; i < r->Profiles.size(); ++i) {
    const tt__Profile* profile = r->Profiles[i];
    const std::string token = profile ? profile->token : "";
    CDT_TRACE(5)("profile[%d].token=[%s]", static_cast<int>(i), token.c_str());
    const int kind = ClassifyOnvifProfile(r, static_cast<int>(i));
    if (kind != kOnvifProfileMain && kind != kOnvifProfileSub) continue;
    KeyValueEx next;
    Credentials(next, row);
    next.SetString("ProfileToken", token);
    next.SetInt("MainStream", kind == kOnvifProfileMain ? 1 : 0);
    if (OnvifRequestNode* node = OnvifMan::Node()) node->Submit(this, mOnvifDeviceUrl, "GetStreamUri", next);
  }
}

void TreeItemData_IPCam::OnOnvifStreamUri(KeyValueEx* bag, int result, void* response) {
  auto* r = static_cast<_trt__GetStreamUriResponse*>(response);
  if (result != 0 || !r || !r->MediaUri) return;
  const bool main = bag && bag->GetInt("MainStream", 0) != 0;
  const std::string& uri = r->MediaUri->Uri;
  int port = kDefaultRtspPort;
  if (ParseRtspUrl(uri.c_str(), nullptr, nullptr, nullptr, &port) == 1) mRtspPort = port;
  // The whole path with its query: cameras name their streams with several
  // segments and parameters.
  std::string path;
  if (RtspStreamPath(uri, &path)) SetStreamUrl(main, path.c_str());
  // Devices connected with another port would never play: re-create them
  // once with the learned one.
  if ((mMainDevice || mSubDevice) && mConnectedRtspPort != mRtspPort) {
    if (mRecreateDevices) mRecreateDevices();
    else CreateDevices();
  }
}

void TreeItemData_IPCam::OnOnvifClock(KeyValueEx*, int result, void* response) {
  auto* r = static_cast<_tds__GetSystemDateAndTimeResponse*>(response);
  if (result != 0 || !r) return;
  if (r->SystemDateAndTime && r->SystemDateAndTime->TimeZone) {
    char name[4] = {};
    int hours = 0;
    const int got = std::sscanf(r->SystemDateAndTime->TimeZone->TZ.c_str(), "%3s%d", name, &hours);
    if (got >= 1) mOnvifTzName = name;
    if (got == 2 && hours != 0) mOnvifTzHours = hours;
  }
  const time_t t = std::time(nullptr) + static_cast<time_t>(mOnvifTzHours) * 3600;
  struct tm tm {};
  if (t < 0 || !localtime_r(&t, &tm)) return;
  KeyValueEx next;
  Credentials(next, row);
  next.SetInt("Year", tm.tm_year + 1900);
  next.SetInt("Month", tm.tm_mon + 1);
  next.SetInt("Day", tm.tm_mday);
  next.SetInt("Hour", tm.tm_hour);
  next.SetInt("Minute", tm.tm_min);
  next.SetInt("Second", tm.tm_sec);
  next.SetString("TimeZone", mOnvifTzName + std::to_string(mOnvifTzHours));
  if (OnvifRequestNode* node = OnvifMan::Node()) node->Submit(this, mOnvifDeviceUrl, "SetSystemDateAndTime", next);
}

void TreeItemData_IPCam::OnOnvifEventProperties(KeyValueEx* bag, int result, void*) {
  if (result != 0) TraceFault(result, bag);
}

void TreeItemData_IPCam::OnOnvifSubscription(KeyValueEx* bag, int result, void*) {
  if (result != 0) TraceFault(result, bag);
  else CDT_TRACE(5)("%s", "ONVIF ok");
}

void TreeItemData_IPCam::OnOnvifPull(KeyValueEx* bag, int result, void*) {
  if (result == 0 && bag) {
    for (const std::string& text : GetNotificationMessages(*bag)) {
      CDT_TRACE(3)("***********************%s", text.c_str());
      if (!IsMotionTrue(text)) continue;
      // As the device in use, so that a pane showing the sub stream shows
      // the alarm too.
      CameraDevice* device = mPane ? GetActiveDevice() : nullptr;
      if (!device) device = mMainDevice ? mMainDevice : mSubDevice;
      OnDeviceEvent(device, CStringEx(kMotionEvent));
    }
  }
  KeyValueEx next;
  OnvifRequestNode* node = OnvifMan::Node();
  if (!node || node->Submit(this, mOnvifEventUrl, "Renew", next) != 0) mOnvifPullPending = false;
}

void TreeItemData_IPCam::OnOnvifRenew(KeyValueEx*, int, void*) {
  // The next tick may pull again, whether the Renew went through or not.
  mOnvifPullPending = false;
}
