#pragma once
// CRtspSessionBase: the operations every RTSP session offers its channels.
// The defaults do nothing and return 0, an empty text, 0.0 or -1 (OpenStream).
#include <string>

#include "kx_net/kx_net.h"

namespace kxnet {

// The connection record a channel fills (after clearing it) for Connect.
struct RTSP_CONNECT_INFO {
  int32_t transport;    // 0 interleaved on TCP, 1 UDP unicast, 2 UDP multicast
  int32_t port;         // RTSP port (16-bit value)
  char path[260];       // resource path, may be empty
  char address[260];    // dotted address or host name
  char userName[260];
  char password[260];
  char altHost[260];    // connected to instead of address when not empty
};
static_assert(sizeof(RTSP_CONNECT_INFO) == 8 + 5 * 260, "RTSP_CONNECT_INFO layout");

// Reply callback: the reply text, its CSeq, the context. Loop thread.
using RtspReplyCallback = void (*)(const char* reply, int cseq, void* context);

class CRtspSessionBase {
 public:
  virtual ~CRtspSessionBase() = default;
  virtual int Connect(RTSP_CONNECT_INFO* info) = 0;
  virtual int QxpLogin() = 0;
  virtual int Disconnect() { return 0; }
  virtual int Close() { return 0; }
  virtual int SendCMDRequest(const char* /*command*/, int* /*cseq*/) { return 0; }
  virtual int SendVodRequest(const char* /*method*/, const char* /*body*/, int* /*cseq*/) { return 0; }
  virtual int FindReplyBySeq(int /*cseq*/, std::string* /*reply*/) { return 0; }
  virtual std::string GetStreamName() { return std::string(); }
  virtual int GetNewPelcoFlag() { return 0; }
  virtual int GetVideoWidth() { return 0; }
  virtual int GetVideoHeight() { return 0; }
  virtual double GetHorizontalScale() { return 0.0; }
  virtual double GetVerticalScale() { return 0.0; }
  virtual std::string GetProtocolVersion() { return std::string(); }
  virtual double GetFrameRate() { return 0.0; }
  virtual void SetStreamName(const std::string& /*name*/) {}
  virtual void SetReplyCallback(RtspReplyCallback /*callback*/, void* /*context*/) {}
  virtual int SetStreamCallbacks(KX_HANDLE /*owner*/, KX_STREAM_CALLBACK /*data*/,
                                 KX_STREAM_CALLBACK /*alarm*/, void* /*context*/) {
    return 0;
  }
  virtual int SetStatusCallback(KX_HANDLE /*owner*/, KX_STATUS_CALLBACK /*callback*/, void* /*context*/) {
    return 0;
  }
  virtual int GetStreamInfo(KX_STREAM_INFO* /*info*/) { return 0; }
  virtual std::string GetChannelList() { return std::string(); }
  virtual int GetDuration(double* /*duration*/) { return 0; }
  virtual int IsRunning() { return 0; }
  virtual int OpenStream(const char* /*path*/) { return -1; }
  virtual int GetPtzFlag() { return 0; }
  virtual const int* GetCapabilityRecord() { return nullptr; }
};

}  // namespace kxnet
