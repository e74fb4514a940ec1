#include "OnvifSession.h"

#include <cstring>
#include <ctime>

#include "OnvifClock.h"
#include "OnvifMan.h"
#include "debugtrace.h"
#include "soapStub.h"

namespace {

using Service = OnvifSession::Service;

constexpr const char* kOpenKey = "__OnvifSessionOpen";

const struct {
  Service service;
  const char* ns;
} kNamespaces[] = {
    {Service::kDevice, "http://www.onvif.org/ver10/device/wsdl"},
    {Service::kMedia, "http://www.onvif.org/ver10/media/wsdl"},
    {Service::kPtz, "http://www.onvif.org/ver20/ptz/wsdl"},
    {Service::kImaging, "http://www.onvif.org/ver20/imaging/wsdl"},
    {Service::kAnalytics, "http://www.onvif.org/ver20/analytics/wsdl"},
    {Service::kEvents, "http://www.onvif.org/ver10/events/wsdl"},
};

const struct {
  const char* command;
  Service service;
} kCommandServices[] = {
    {"GetStreamUri", Service::kMedia},         {"GetProfiles", Service::kMedia},
    {"GetOSDs", Service::kMedia},              {"SetOSDTime", Service::kMedia},
    {"SetOSDName", Service::kMedia},           {"ContinuousMove", Service::kPtz},
    {"GetConfiguration", Service::kPtz},       {"Stop", Service::kPtz},
    {"GetImagingSettings", Service::kImaging}, {"SetImagingSettings", Service::kImaging},
    {"GetOptions", Service::kImaging},         {"GetRules", Service::kAnalytics},
    {"ModifyRules", Service::kAnalytics},      {"GetAnalyticsModules", Service::kAnalytics},
    {"ModifyAnalyticsModules", Service::kAnalytics}, {"GetEventProperties", Service::kEvents},
    {"CreatePullPointSubscription", Service::kEvents},
};

size_t Index(Service s) { return static_cast<size_t>(s); }

}  // namespace

OnvifSession::OnvifSession(std::string deviceUrl, std::string user, std::string password)
    : mDeviceUrl(std::move(deviceUrl)), mUser(std::move(user)), mPassword(std::move(password)) {}

OnvifSession::~OnvifSession() {
  mHeld.clear();
  if (OnvifRequestNode* node = OnvifMan::Node()) node->Cancel(this);
}

OnvifSession::Service OnvifSession::ServiceOf(const std::string& command) {
  for (const auto& c : kCommandServices)
    if (command == c.command) return c.service;
  return Service::kDevice;
}

std::string OnvifSession::Address(Service service) const {
  const std::string& a = mAddress[Index(service)];
  return a.empty() ? mDeviceUrl : a;
}

bool OnvifSession::Offers(Service service) const {
  return !mListed || service == Service::kDevice || !mAddress[Index(service)].empty();
}

bool OnvifSession::LearnServices(const _tds__GetServicesResponse* reply) {
  if (!reply) return false;
  bool any = false;
  for (const tds__Service* s : reply->Service) {
    if (!s || s->XAddr.empty()) continue;
    for (const auto& n : kNamespaces) {
      if (s->Namespace != n.ns) continue;
      mAddress[Index(n.service)] = s->XAddr;
      any = true;
    }
  }
  mListed = mListed || any;
  return any;
}

bool OnvifSession::LearnCapabilities(const _tds__GetCapabilitiesResponse* reply) {
  const tt__Capabilities* c = reply ? reply->Capabilities : nullptr;
  if (!c) return false;
  const std::pair<Service, const std::string*> found[] = {
      {Service::kDevice, c->Device ? &c->Device->XAddr : nullptr},
      {Service::kMedia, c->Media ? &c->Media->XAddr : nullptr},
      {Service::kPtz, c->PTZ ? &c->PTZ->XAddr : nullptr},
      {Service::kImaging, c->Imaging ? &c->Imaging->XAddr : nullptr},
      {Service::kAnalytics, c->Analytics ? &c->Analytics->XAddr : nullptr},
      {Service::kEvents, c->Events ? &c->Events->XAddr : nullptr},
  };
  bool any = false;
  for (const auto& [service, address] : found) {
    if (!address || address->empty()) continue;
    mAddress[Index(service)] = *address;
    any = true;
  }
  mListed = mListed || any;
  return any;
}

void OnvifSession::Open(bool setClock) {
  ++mOpen;
  mSetClock = setClock;
  if (!OnvifMan::Node()) {
    mReady = mClockDone = mServicesDone = true;
    return;
  }
  mReady = mClockDone = mServicesDone = false;
  KeyValueEx bag;
  SubmitOwn("GetSystemDateAndTime", bag);
  SubmitOwn("GetServices", bag);
}

void OnvifSession::SubmitOwn(const char* command, KeyValueEx& bag) {
  bag.SetInt(kOpenKey, mOpen);
  if (SubmitNow(this, mDeviceUrl, command, bag) == 0) return;
  // Nothing will answer: the camera is taken as it is.
  mClockDone = mServicesDone = true;
  MaybeReady();
}

int OnvifSession::SubmitNow(OnvifListener* listener, const std::string& url, const std::string& command,
                            KeyValueEx& bag) {
  OnvifRequestNode* node = OnvifMan::Node();
  if (!node) return -1;
  bag.SetString("user", mUser);
  bag.SetString("password", mPassword);
  bag.SetInt(kClockOffsetKey, static_cast<int32_t>(mClockOffsetSec));
  return node->Submit(listener, url, command, bag);
}

int OnvifSession::Submit(OnvifListener* listener, const std::string& command, KeyValueEx& bag) {
  if (mReady) return SubmitNow(listener, Address(ServiceOf(command)), command, bag);
  if (!OnvifMan::Node() || !listener) return -1;
  auto held = std::make_shared<KeyValueEx>();
  held->TakeFrom(bag);
  mHeld.push_back({listener, [this, listener, command, held] { Submit(listener, command, *held); }});
  return 0;
}

int OnvifSession::SubmitTo(OnvifListener* listener, const std::string& url, const std::string& command,
                           KeyValueEx& bag) {
  if (mReady) return SubmitNow(listener, url, command, bag);
  if (!OnvifMan::Node() || !listener) return -1;
  auto held = std::make_shared<KeyValueEx>();
  held->TakeFrom(bag);
  mHeld.push_back({listener, [this, listener, url, command, held] { SubmitNow(listener, url, command, *held); }});
  return 0;
}

void OnvifSession::WhenReady(OnvifListener* listener, std::function<void()> fn) {
  if (mReady) return fn();
  mHeld.push_back({listener, std::move(fn)});
}

void OnvifSession::Forget(OnvifListener* listener) {
  std::erase_if(mHeld, [listener](const Held& h) { return h.listener == listener; });
}

void OnvifSession::Cancel(OnvifListener* listener) {
  Forget(listener);
  if (OnvifRequestNode* node = OnvifMan::Node()) node->Cancel(listener);
}

void OnvifSession::SetCameraClock() {
  // The camera keeps UTC; its zone is the PC's, daylight-saving rule and all,
  // or stays as it is when the PC's cannot be told.
  KeyValueEx bag;
  if (!SystemDateAndTimeBag(std::time(nullptr), &bag)) {
    mClockDone = true;
    return;
  }
  SubmitOwn("SetSystemDateAndTime", bag);
}

void OnvifSession::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  if (!bag || bag->GetInt(kOpenKey, -1) != mOpen || mReady) return;
  if (command == "GetSystemDateAndTime") {
    auto* r = static_cast<_tds__GetSystemDateAndTimeResponse*>(response);
    int64_t offset = 0;
    const bool known = result == 0 && r && CameraClockOffset(r->SystemDateAndTime, std::time(nullptr), &offset);
    if (known) mClockOffsetSec = offset;
    if (known && mSetClock) SetCameraClock();
    else mClockDone = true;
  } else if (command == "SetSystemDateAndTime") {
    if (result == 0) mClockOffsetSec = 0;
    else CDT_TRACE(3)("SetSystemDateAndTime failed: %d %s", result, bag->GetString("__OnvifFaultCode").c_str());
    mClockDone = true;
  } else if (command == "GetServices") {
    if (result == 0 && LearnServices(static_cast<_tds__GetServicesResponse*>(response))) {
      mServicesDone = true;
    } else {
      KeyValueEx next;
      SubmitOwn("GetCapabilities", next);
    }
  } else if (command == "GetCapabilities") {
    if (result == 0) LearnCapabilities(static_cast<_tds__GetCapabilitiesResponse*>(response));
    mServicesDone = true;
  }
  MaybeReady();
}

void OnvifSession::MaybeReady() {
  if (mReady || !mClockDone || !mServicesDone) return;
  mReady = true;
  // Held requests may hold further ones (a listener's chain): run a copy.
  std::vector<Held> held;
  held.swap(mHeld);
  for (Held& h : held) h.run();
}
