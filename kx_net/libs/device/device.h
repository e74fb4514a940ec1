#pragma once
// CDevice: the session behind a camera handle. The camera session (RTSP
// connection, configuration dispatch, playback control) is not part of this
// library yet: this one checks its arguments and then reports that the
// camera could not be reached. Virtual so that tests can stand in a session.
#include "kx_net/kx_net.h"

namespace kxnet {

class CDevice {
 public:
  CDevice() = default;
  virtual ~CDevice() = default;
  CDevice(const CDevice&) = delete;
  CDevice& operator=(const CDevice&) = delete;

  // -3 null record, -22 connectMode set, -12 the connection refused the login.
  virtual int Login(const KX_LOGIN_INFO* info);
  virtual int CancelLogin();
  virtual int StartStream(KX_HANDLE* stream, const char* channel, int kind, KX_STREAM_INFO* param,
                          KX_STREAM_CALLBACK dataCallback, KX_STREAM_CALLBACK alarmCallback,
                          void* userContext);
  virtual int StopStream(KX_HANDLE stream);
  virtual int SetServerConfig(const char* channel, int id, void* buffer, int length);
  virtual int GetServerConfig(const char* channel, int id, void* buffer, int* length);
  virtual int PTZControl(int command, KX_PTZ_PARAM* param);
  virtual int PTZDirectTo(int a, int b, int c, int d, int e, int f, int g);
  virtual int VodPause(KX_HANDLE stream, int pause);
  virtual int VodGetDuration(KX_HANDLE stream, double* duration);
  virtual int VodGetPlayPos(KX_HANDLE stream, double* seconds);
  virtual int VodSetPlayPos(KX_HANDLE stream, double seconds);
  virtual int VodSetSpeed(KX_HANDLE stream, int step);
};

}  // namespace kxnet
