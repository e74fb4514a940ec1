#pragma once
// The eight calls of the device network library that the LAN record searches
// make. Real() forwards to the library; tests hand a device a scripted one.
// Results: 0 success, the library's codes otherwise.
#include "kx_net/kx_net.h"

class PlaybackLanApi {
 public:
  virtual ~PlaybackLanApi() = default;

  virtual int NvrInit() = 0;
  virtual int NvrLogin(KX_HANDLE* nvr, const NVR_LOGIN_INFO* info) = 0;
  virtual int NvrGetConfig(KX_HANDLE nvr, int code, void* request, int requestLength, void* reply, int replySize,
                           int* replyLength) = 0;
  virtual int NvrLogout(KX_HANDLE nvr) = 0;
  virtual int CameraInit() = 0;
  virtual int CameraLogin(KX_HANDLE* device, const KX_LOGIN_INFO* info) = 0;
  // length: the caller passes 0, the library writes the reply's size.
  virtual int CameraGetConfig(KX_HANDLE device, const char* channel, int id, void* buffer, int* length) = 0;
  virtual int CameraLogout(KX_HANDLE device) = 0;

  // The library itself; lives for the process.
  static PlaybackLanApi& Real();
};
