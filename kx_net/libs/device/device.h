#pragma once
// CDevice: the session behind a camera handle. It keeps the login values,
// owns the text-command protocol object whose channel is the RTSP connection
// made at login, and runs the streams and PTZ control. The first stream runs
// on the login channel; later ones get stream channels of their own. Stream
// handles are the channels' 32-bit ids. Configuration and playback control
// run through the id tables of CConfigDispatch.
//
// m_lock serialises login, stream start, the removal of a second or later
// stream and PTZ; CancelLogin and the first stream's stop run without it.
// Virtual so that tests can stand in a session.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kx_net/kx_net.h"
#include "qxpprotocol.h"
#include "streammediachannel.h"

namespace kxnet {

class CDevice {
 public:
  static constexpr int kPtzNotConnected = -51;
  static constexpr int kPtzUnknownCommand = -100;

  CDevice();
  virtual ~CDevice();
  CDevice(const CDevice&) = delete;
  CDevice& operator=(const CDevice&) = delete;

  // 0, -3 null record, -22 connectMode set, -12 the login failed.
  virtual int Login(const KX_LOGIN_INFO* info);
  // The login channel's cancel, or -1 without one. Any thread, also while
  // Login runs.
  virtual int CancelLogin();
  // 0, -3 null argument, -22 connectMode set, -1 without a login, -12 the
  // stream did not start.
  virtual int StartStream(KX_HANDLE* stream, const char* channel, int kind, KX_STREAM_INFO* param,
                          KX_STREAM_CALLBACK dataCallback, KX_STREAM_CALLBACK alarmCallback,
                          void* userContext);
  // 0, -1 for a stream not of this session.
  virtual int StopStream(KX_HANDLE stream);
  // Configuration by id (kx_net/kx_config.h), under m_lock: -1 without a
  // login or when the operation failed, -3 null buffer (or length),
  // -100 unknown id; some ids pass the operation's own result on.
  virtual int SetServerConfig(const char* channel, int id, void* buffer, int length);
  virtual int GetServerConfig(const char* channel, int id, void* buffer, int* length);
  // The protocol's result, -1 without a login, -3 null record, -51 the
  // connection is down, -100 unknown command.
  virtual int PTZControl(int command, KX_PTZ_PARAM* param);
  virtual int PTZDirectTo(int a, int b, int c, int d, int e, int f, int g);
  // Playback control of a recorded stream of this session; -1 for a handle
  // that is no stream of it (nothing sent). Pause (nonzero) or resume: the RTSP
  // request's result, without m_lock. The others hold m_lock while they wait.
  virtual int VodPause(KX_HANDLE stream, int pause);
  // The stream's duration query; the value stays when the frame rate is 0.
  virtual int VodGetDuration(KX_HANDLE stream, double* duration);
  // 0 and the position in seconds, -1 (the value untouched) without a reply,
  // without "videoframeno:" or at frame rate 0.
  virtual int VodGetPlayPos(KX_HANDLE stream, double* seconds);
  // 0 when the camera answered "200 OK", else -1.
  virtual int VodSetPlayPos(KX_HANDLE stream, double seconds);
  virtual int VodSetSpeed(KX_HANDLE stream, int step);

  std::string GetAddress();
  // The registry's handle of this session, named in status reports.
  void SetHandle(KX_HANDLE handle) { m_handle = handle; }
  // Tests: the count of running streams and the channel text of the last.
  unsigned StreamCount() const { return m_streamCount.load(); }
  std::string LastChannel();
  // The login channel, or null before the first login.
  CQxpChannelOverRtsp* LoginChannel();

 private:
  // The channel of a stream handle of this session, or null. The caller
  // holds m_lock when it asks for a later stream.
  std::shared_ptr<CStreamMediaChannel> FindStreamLocked(KX_HANDLE stream);
  // The protocol object, or null before the first login. It lives until the
  // session goes.
  CQxpProtocol* Protocol();
  // The login channel exists and its connection is down. m_lock held.
  bool LoginChannelDownLocked();

  KX_HANDLE m_handle = 0;
  std::atomic<unsigned> m_streamCount{0};
  // Shared: a pause or resume, which runs without m_lock, keeps its stream
  // alive through a stop.
  std::map<KX_HANDLE, std::shared_ptr<CStreamMediaChannel>> m_streams;  // guarded by m_lock
  std::mutex m_lock;
  std::string m_channel;  // guarded by m_lock
  std::string m_user;
  std::string m_password;
  std::string m_address;  // guarded by m_lock
  uint16_t m_port = 0;
  int m_connectMode = 0;
  int m_transport = 0;
  int m_reserved2 = 0;
  KX_STATUS_CALLBACK m_statusCallback = nullptr;
  // The pointer has its own lock so that CancelLogin never waits for Login.
  std::mutex m_protocolLock;
  std::unique_ptr<CQxpProtocol> m_protocol;  // guarded by m_protocolLock (the pointer)
};

}  // namespace kxnet
