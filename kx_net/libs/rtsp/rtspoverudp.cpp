/*
 * Adds UDP media sockets to an RTSP session. Connect in the base class calls SetClientPorts to
 * create both sockets, then AttachRtspToSockev registers them with the event loop. The set-up
 * steps bind the same descriptors later through InitUnicastUdp or InitMulticastUdp. The loop
 * thread reads them in OnReadSockets: video passes through m_reorder and returns through
 * DeliverVideo, while audio goes directly to OnRecvData.
 */
#include "rtspoverudp.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "kxtrace.h"
#include "sockev.h"

namespace kxnet {

namespace {

void CloseUdp(SOCKET* s) {
  if (*s != INVALID_SOCKET) platform::CloseSocket(*s);
  *s = INVALID_SOCKET;
}

int LastError() { return platform::WSAGetLastError(); }

}  // namespace

CRtspOverUdp::CRtspOverUdp() { KX_TRACE(kTraceInfo)("UDP mode\n"); }

// The loop thread uses m_reorder and m_audioBuf, so it is stopped here, while they still exist;
// the base destructor runs after they are destroyed.
CRtspOverUdp::~CRtspOverUdp() {
  DisConnect();
  StopLoop();
}

int CRtspOverUdp::DisConnect() {
  int r = CRTSPProtocol::DisConnect();
  // The loop may still be ending when a callback disconnected; it reads the
  // reorder buffer, so that is emptied only once the loop is gone.
  if (!OnLoopThread()) m_reorder.Clear();
  return r;
}

// Both sockets are made whatever the transport, and the port numbers stay unknown until they are
// bound. Closing the old pair first keeps a reconnect from leaking descriptors.
void CRtspOverUdp::SetClientPorts() {
  CloseUdp(&m_videoSocket);
  CloseUdp(&m_audioSocket);
  m_videoSocket = platform::Socket(AF_INET, SOCK_DGRAM, 0);
  m_audioSocket = platform::Socket(AF_INET, SOCK_DGRAM, 0);
}

// The system picks the video port and audio must then get the one two above it: if video is given
// 40000, audio binds 40002, and the call fails if that port is taken. Other transports return true
// untouched.
bool CRtspOverUdp::InitUnicastUdp() {
  if (m_transport != 1) return true;
  if (m_socket.load() == INVALID_SOCKET) {
    KX_TRACE(kTraceWarn)("InitUnicastUdp Invalid RTSP Socket");
    return false;
  }
  auto prepare = [](SOCKET* s, int port) {
    if (*s == INVALID_SOCKET) {
      KX_TRACE(kTraceWarn)("InitUnicastUdp Create Socket Failed. nErr = %d", LastError());
      return -1;
    }
    int size = kUnicastRcvBuf;
    const char* failed = nullptr;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (platform::SetSockOpt(*s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
      failed = "InitUnicastUdp setsockopt SO_RCVBUF Failed. nErr = %d";
    } else if (platform::Bind(*s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      failed = "InitUnicastUdp bind Socket Failed. nErr = %d";
    } else if (platform::GetSockName(*s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      failed = "InitUnicastUdp getsockname Failed. nErr = %d";
    }
    if (failed != nullptr) {
      // LastError is read before CloseUdp, whose own calls could replace the code.
      KX_TRACE(kTraceWarn)(failed, LastError());
      CloseUdp(s);
      return -1;
    }
    // GetSockName has filled sa, so for port 0 this is the port the system chose.
    return static_cast<int>(ntohs(sa.sin_port));
  };
  int p = prepare(&m_videoSocket, 0);
  if (p < 0) return false;
  m_clientPort = p;
  m_clientPort2 = p + 2;
  return prepare(&m_audioSocket, p + 2) >= 0;
}

// Binds the server's port on any local address and joins m_multicastSource, which HandleSetupInfo
// must have stored before. Except for address reuse, a failed step closes the socket and sets it
// to INVALID_SOCKET.
bool CRtspOverUdp::PrepareMulticast(SOCKET* s, int port, bool video) {
  if (*s == INVALID_SOCKET) {
    KX_TRACE(kTraceWarn)(video ? "InitMulticastUdp Create Video Socket Failed. nErr = %d"
                               : "InitMulticastUdp Create Audio Socket Failed. nErr = %d",
                         LastError());
    return false;
  }
  int size = kMulticastRcvBuf;
  if (platform::SetSockOpt(*s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
    KX_TRACE(kTraceWarn)(video ? "InitMulticastUdp setsockopt SO_RCVBUF Video Failed. nErr = %d"
                               : "InitMulticastUdp setsockopt SO_RCVBUF Audio Failed. nErr = %d",
                         LastError());
    CloseUdp(s);
    return false;
  }
  int on = 1;
  if (platform::SetSockOpt(*s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    KX_TRACE(kTraceWarn)(video ? "Set Video Address Reuse Failed. Err = %d" : "Set Audio Address Reuse Failed. Err = %d",
                         LastError());
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (platform::Bind(*s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    KX_TRACE(kTraceWarn)(video ? "InitMulticastUdp bind Video Failed. Err = %d" : "InitMulticastUdp bind Audio Failed. Err = %d",
                         LastError());
    CloseUdp(s);
    return false;
  }
  ip_mreq mreq{};
  inet_pton(AF_INET, m_multicastSource.c_str(), &mreq.imr_multiaddr);
  mreq.imr_interface.s_addr = htonl(INADDR_ANY);
  if (platform::SetSockOpt(*s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
    KX_TRACE(kTraceWarn)(video ? "setsockopt IP_ADD_MEMBERSHIP Video Failed. Err = %d"
                               : "setsockopt IP_ADD_MEMBERSHIP Audio Failed. Err = %d",
                         LastError());
    CloseUdp(s);
    return false;
  }
  return true;
}

bool CRtspOverUdp::InitMulticastUdp() {
  if (m_socket.load() == INVALID_SOCKET) {
    KX_TRACE(kTraceWarn)("InitMulticastUdp Invalid RTSP Socket");
    return false;
  }
  if (m_transport != 2) return true;
  return PrepareMulticast(&m_videoSocket, m_videoServerPort, true) &&
         PrepareMulticast(&m_audioSocket, m_audioServerPort, false);
}

// The base call frees the old events and creates m_base, so it has to succeed first. It takes
// sockev_lock itself, and that plain mutex cannot be locked twice by one thread, so it is taken
// here only afterwards.
int CRtspOverUdp::AttachRtspToSockev() {
  if (CRTSPProtocol::AttachRtspToSockev() == 0) return 0;
  std::lock_guard<std::mutex> hold(sockev_lock());
  if (m_videoSocket != INVALID_SOCKET) sockev_new(m_base, m_videoSocket, &m_videoEvent, &OnSockevRead, this);
  if (m_audioSocket != INVALID_SOCKET) sockev_new(m_base, m_audioSocket, &m_audioEvent, &OnSockevRead, this);
  return 1;
}

// Compares the address but not the port. A peer address that does not parse as IPv4 rejects the
// packet.
bool CRtspOverUdp::FromPeer(const sockaddr_in& from) const {
  if (m_transport != 1) return true;
  in_addr peer{};
  return inet_pton(AF_INET, m_peerAddress.c_str(), &peer) == 1 && peer.s_addr == from.sin_addr.s_addr;
}

void CRtspOverUdp::DeliverVideo(uint8_t* data, int length, int kind, void* owner) {
  static_cast<CRtspOverUdp*>(owner)->OnRecvData(data, length, kind);
}

void CRtspOverUdp::OnReadSockets(SOCKET s) {
  // Returns at once for a media descriptor, as it reads only the RTSP socket.
  CRTSPProtocol::OnReadSockets(s);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  if (s == m_videoSocket && s != INVALID_SOCKET) {
    if (m_reorder.TotalPackets() == 0) {
      m_reorder.SetCallback(&DeliverVideo, this);
      if (!m_reorder.Init(kPacketSize, 1)) return;
    }
    uint8_t* packet = m_reorder.GetPacket();
    if (packet == nullptr) return;
    ssize_t n = recvfrom(static_cast<int>(s), packet, kPacketSize, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // A packet taken with GetPacket is either pushed or returned; one that is neither would stay
    // out of the buffer's hands.
    if (n > 0 && FromPeer(from)) {
      m_reorder.Push(packet, static_cast<uint16_t>(n));
    } else {
      m_reorder.ReturnPacket(packet);
    }
  } else if (s == m_audioSocket && s != INVALID_SOCKET) {
    if (!m_audioBuf) m_audioBuf.reset(new uint8_t[kRecvSize]);
    ssize_t n = recvfrom(static_cast<int>(s), m_audioBuf.get(), kRecvSize, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n > 0 && FromPeer(from)) OnRecvData(m_audioBuf.get(), static_cast<int>(n), 0);
  }
}

}  // namespace kxnet
