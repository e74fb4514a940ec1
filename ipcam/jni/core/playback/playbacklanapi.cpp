#include "playbacklanapi.h"

namespace {

class KxNetLanApi final : public PlaybackLanApi {
 public:
  int NvrInit() override { return NVR_NET_Init(); }
  int NvrLogin(KX_HANDLE* nvr, const NVR_LOGIN_INFO* info) override { return NVR_NET_Login(nvr, info); }
  int NvrGetConfig(KX_HANDLE nvr, int code, void* request, int requestLength, void* reply, int replySize,
                   int* replyLength) override {
    return NVR_NET_GetNvrConfig(nvr, code, request, requestLength, reply, replySize, replyLength);
  }
  int NvrLogout(KX_HANDLE nvr) override { return NVR_NET_Logout(nvr); }
  int CameraInit() override { return KX_NET_Init(); }
  int CameraLogin(KX_HANDLE* device, const KX_LOGIN_INFO* info) override { return KX_NET_Login(device, info); }
  int CameraGetConfig(KX_HANDLE device, const char* channel, int id, void* buffer, int* length) override {
    return KX_NET_GetServerConfig(device, channel, id, buffer, length);
  }
  int CameraLogout(KX_HANDLE device) override { return KX_NET_Logout(device); }
};

}  // namespace

// The static is built on the first call, and C++ lets one thread do it while others wait, so
// devices created on different threads share one object.
PlaybackLanApi& PlaybackLanApi::Real() {
  // Never destroyed: a device may still search while the process exits.
  static KxNetLanApi* api = new KxNetLanApi;
  return *api;
}
