// What an ONVIF device answers the request manager's operations: the first
// byte picks the operation, the rest is its HTTP reply, read by the generated
// SOAP reader of that operation's response (as the worker's calls read it
// after their request went out). A profile list is classified as the live
// view does.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "OnvifProfiles.h"
#include "soapDeviceBindingProxy.h"
#include "soapImagingBindingProxy.h"
#include "soapMediaBindingProxy.h"
#include "soapPTZBindingProxy.h"
#include "soapPullPointSubscriptionBindingProxy.h"
#include "soapRuleEngineBindingProxy.h"

namespace {

struct Clients {
  DeviceBindingProxy device;
  MediaBindingProxy media;
  PTZBindingProxy ptz;
  ImagingBindingProxy imaging;
  RuleEngineBindingProxy analytics;
  PullPointSubscriptionBindingProxy events;

  Clients() {
    for (soap* s : {device.soap, media.soap, ptz.soap, imaging.soap, analytics.soap, events.soap}) {
      soap_set_namespaces(s, namespaces);
      soap_set_mode(s, SOAP_C_UTFSTRING);  // as the worker reads texts
    }
  }
};

template <class Response>
void Inspect(const Response&) {}

void Inspect(const _trt__GetProfilesResponse& r) {
  for (size_t i = 0; i <= r.Profiles.size(); ++i) (void)ClassifyOnvifProfile(&r, static_cast<int>(i));
}

// Reads one response from `in` on the context `s` with the proxy's reader,
// then frees what it made.
template <class Response, class Recv>
int Read(soap* s, std::istream& in, Recv recv) {
  s->is = &in;
  Response response;
  const int result = recv(response);
  if (result == SOAP_OK) Inspect(response);
  s->is = nullptr;
  soap_destroy(s);
  soap_end(s);
  return result;
}

#define OP(client, Name)                                                                                   \
  [](Clients& c, std::istream& in) {                                                                       \
    return Read<decltype(Name##Tag(c.client))>(c.client.soap, in,                                         \
                                               [&](auto& r) { return c.client.recv_##Name(r); });          \
  }

// The response type of each operation, named once.
_tds__GetCapabilitiesResponse GetCapabilitiesTag(DeviceBindingProxy&);
_tds__GetDeviceInformationResponse GetDeviceInformationTag(DeviceBindingProxy&);
_tds__GetNetworkInterfacesResponse GetNetworkInterfacesTag(DeviceBindingProxy&);
_tds__GetSystemDateAndTimeResponse GetSystemDateAndTimeTag(DeviceBindingProxy&);
_tds__SetSystemDateAndTimeResponse SetSystemDateAndTimeTag(DeviceBindingProxy&);
_trt__GetStreamUriResponse GetStreamUriTag(MediaBindingProxy&);
_trt__GetProfilesResponse GetProfilesTag(MediaBindingProxy&);
_trt__GetOSDsResponse GetOSDsTag(MediaBindingProxy&);
_trt__SetOSDResponse SetOSDTag(MediaBindingProxy&);
_tptz__ContinuousMoveResponse ContinuousMoveTag(PTZBindingProxy&);
_tptz__GetConfigurationResponse GetConfigurationTag(PTZBindingProxy&);
_tptz__StopResponse StopTag(PTZBindingProxy&);
_timg__GetImagingSettingsResponse GetImagingSettingsTag(ImagingBindingProxy&);
_timg__SetImagingSettingsResponse SetImagingSettingsTag(ImagingBindingProxy&);
_timg__GetOptionsResponse GetOptionsTag(ImagingBindingProxy&);
_tan__GetRulesResponse GetRulesTag(RuleEngineBindingProxy&);
_tan__ModifyRulesResponse ModifyRulesTag(RuleEngineBindingProxy&);
_tan__GetAnalyticsModulesResponse GetAnalyticsModulesTag(RuleEngineBindingProxy&);
_tan__ModifyAnalyticsModulesResponse ModifyAnalyticsModulesTag(RuleEngineBindingProxy&);
_tev__GetEventPropertiesResponse GetEventPropertiesTag(PullPointSubscriptionBindingProxy&);
_tev__CreatePullPointSubscriptionResponse CreatePullPointSubscriptionTag(PullPointSubscriptionBindingProxy&);
_tev__PullMessagesResponse PullMessagesTag(PullPointSubscriptionBindingProxy&);
_wsnt__RenewResponse RenewTag(PullPointSubscriptionBindingProxy&);
_wsnt__UnsubscribeResponse UnsubscribeTag(PullPointSubscriptionBindingProxy&);

using Op = int (*)(Clients&, std::istream&);
// In the order of the seed files' first byte.
const Op kOps[] = {
    OP(device, GetCapabilities),      OP(device, GetDeviceInformation),   OP(device, GetNetworkInterfaces),
    OP(device, GetSystemDateAndTime), OP(device, SetSystemDateAndTime),   OP(media, GetStreamUri),
    OP(media, GetProfiles),           OP(media, GetOSDs),                 OP(media, SetOSD),
    OP(ptz, ContinuousMove),          OP(ptz, GetConfiguration),          OP(ptz, Stop),
    OP(imaging, GetImagingSettings),  OP(imaging, SetImagingSettings),    OP(imaging, GetOptions),
    OP(analytics, GetRules),          OP(analytics, ModifyRules),         OP(analytics, GetAnalyticsModules),
    OP(analytics, ModifyAnalyticsModules), OP(events, GetEventProperties), OP(events, CreatePullPointSubscription),
    OP(events, PullMessages),         OP(events, Renew),                  OP(events, Unsubscribe),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Clients clients;  // contexts are reused: each read ends with its memory freed
  const Op op = kOps[data[0] % (sizeof kOps / sizeof kOps[0])];
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  op(clients, in);
  return 0;
}
