#pragma once
// CNvr: the session behind an NVR handle. It keeps a copy of the caller's
// login record, owns the control channel through which the NVR is logged in
// and configured, and owns the streams opened from the NVR's channels (RTSP
// stream channels, driven for recorded playback with PAUSE, PLAY,
// GET_PARAMETER and SET_PARAMETER). A stream handle is the stream channel's
// id, never an address.
//
// Virtual so that tests can stand in a session of their own.
#include <map>
#include <memory>
#include <mutex>

#include "kx_net/kx_net.h"
#include "ncpcontrolchannel.h"
#include "streammediachannel.h"

namespace kxnet {

class CNvr {
 public:
  CNvr();
  virtual ~CNvr();
  CNvr(const CNvr&) = delete;
  CNvr& operator=(const CNvr&) = delete;

  // 0, -3 null record, -22 connectMode set, or the channel's Connect code.
  virtual int Login(const NVR_LOGIN_INFO* info);
  // Closes the channel (a login in progress fails): 0, or -1 without one.
  // Any thread, also while Login runs.
  virtual int CancelLogin();
  // The channel's result, or -1001 when no login ever made a channel.
  virtual int GetNvrConfig(int code, void* request, int requestLength, void* reply, int replySize,
                           int* replyLength);
  virtual int SetNvrConfig(int code, void* data, int dataLength, void* reply, int replySize,
                           int* replyLength);
  // -3 null out pointer or channel text, -22 connectMode set, -12 when the
  // stream cannot be opened.
  virtual int StartStream(KX_HANDLE* stream, uint16_t rtspPort, const char* channel, int kind,
                          KX_STREAM_INFO* param, KX_STREAM_CALLBACK dataCallback,
                          KX_STREAM_CALLBACK alarmCallback, void* userContext);
  virtual int StopStream(KX_HANDLE stream);  // 0, or -1001 for a stream not in the map
  virtual int VodPause(KX_HANDLE stream);    // -1 for an unknown stream
  virtual int VodPlay(KX_HANDLE stream);
  virtual int VodGetPlayPos(KX_HANDLE stream, double* position);
  virtual int VodSetPlayPos(KX_HANDLE stream, double position);
  virtual int VodSetSpeed(KX_HANDLE stream, int step);
  virtual int VodSetBackSpeed(KX_HANDLE stream, int step);

  // The channel, or null before the first login. Tests tune its time-outs.
  std::shared_ptr<CNcpControlChannel> Channel();

 private:
  // The stream's playback request with the reply; -1 for a stream not in the map.
  int VodCommandLocked(KX_HANDLE stream, const char* command, const char* param, std::string* reply);

  std::mutex m_lock;  // login, the stream map and every playback request
  std::map<KX_HANDLE, std::unique_ptr<CStreamMediaChannel>> m_streams;  // guarded by m_lock
  NVR_LOGIN_INFO m_info;  // guarded by m_lock
  std::mutex m_channelLock;  // guards the pointer only, so CancelLogin never waits for Login
  std::shared_ptr<CNcpControlChannel> m_channel;
};

}  // namespace kxnet
