#pragma once
// CRtspOverUdp: the RTSP session whose media come as RTP over UDP, unicast
// (transport 1) or multicast (transport 2): one socket for video RTP through
// the reorder buffer, one for audio RTP straight to frame assembly. No RTCP.
// Unicast packets are taken only from the RTSP peer's address.
#include <netinet/in.h>

#include <memory>

#include "preview.h"
#include "udpbuffer.h"

namespace kxnet {

class CRtspOverUdp : public CPreview {
 public:
  static constexpr int kUnicastRcvBuf = 8388608;
  static constexpr int kMulticastRcvBuf = 524288;
  static constexpr int kPacketSize = 2048;

  CRtspOverUdp();
  ~CRtspOverUdp() override;

  int DisConnect() override;
  void SetClientPorts() override;
  bool InitUnicastUdp() override;
  bool InitMulticastUdp() override;
  void OnReadSockets(SOCKET s) override;
  int AttachRtspToSockev() override;

  int ClientVideoPort() const { return m_clientPort; }
  int ClientAudioPort() const { return m_clientPort2; }

 private:
  static void DeliverVideo(uint8_t* data, int length, int kind, void* owner);
  bool FromPeer(const sockaddr_in& from) const;
  bool PrepareMulticast(SOCKET* s, int port, bool video);

  CUdpBuffer m_reorder;
  std::unique_ptr<uint8_t[]> m_audioBuf;
};

}  // namespace kxnet
