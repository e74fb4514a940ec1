#include "device.h"

namespace kxnet {

int CDevice::Login(const KX_LOGIN_INFO* info) {
  if (info == nullptr) return -3;
  if (info->connectMode != 0) return -22;
  return -12;
}

int CDevice::CancelLogin() { return 0; }

int CDevice::StartStream(KX_HANDLE* stream, const char* channel, int /*kind*/, KX_STREAM_INFO* /*param*/,
                         KX_STREAM_CALLBACK /*dataCallback*/, KX_STREAM_CALLBACK /*alarmCallback*/,
                         void* /*userContext*/) {
  if (stream == nullptr || channel == nullptr) return -3;
  return -12;
}

int CDevice::StopStream(KX_HANDLE /*stream*/) { return -1; }

int CDevice::SetServerConfig(const char* /*channel*/, int /*id*/, void* buffer, int /*length*/) {
  return buffer == nullptr ? -3 : -1;
}

int CDevice::GetServerConfig(const char* /*channel*/, int /*id*/, void* buffer, int* length) {
  return buffer == nullptr || length == nullptr ? -3 : -1;
}

int CDevice::PTZControl(int /*command*/, KX_PTZ_PARAM* /*param*/) { return -51; }

int CDevice::PTZDirectTo(int, int, int, int, int, int, int) { return -51; }

int CDevice::VodPause(KX_HANDLE /*stream*/, int /*pause*/) { return -1; }
int CDevice::VodGetDuration(KX_HANDLE /*stream*/, double* /*duration*/) { return -1; }
int CDevice::VodGetPlayPos(KX_HANDLE /*stream*/, double* /*seconds*/) { return -1; }
int CDevice::VodSetPlayPos(KX_HANDLE /*stream*/, double /*seconds*/) { return -1; }
int CDevice::VodSetSpeed(KX_HANDLE /*stream*/, int /*step*/) { return -1; }

}  // namespace kxnet
