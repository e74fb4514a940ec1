#pragma once
// CChannelSock: the connected, non-blocking socket of one camera connection.
// The device thread drives it with Process (one select pass of at most 10 ms):
// received bytes go to IChannelCB::OnRecv in pieces of at most
// kRecvBufSize - 1 bytes (a zero byte behind them; a piece holds a whole
// picture of most streams, where 4 kB pieces took a read and an
// acknowledgement of the peer per 4 kB), at most kMaxPassReadBytes or
// kMaxPassReadMs per pass, so that the thread serves its messages between passes however fast
// the peer sends; Send only appends to a send buffer that the next pass
// writes out. The channel owns the connection's RTSP client. It is
// deleted on the helper thread (CChannelFactory::Destroy).
#include <cstdint>
#include <memory>
#include <mutex>

#include "StrivoExport.h"
#include "ichannel.h"
#include "linebuffer.h"
#include "platform/wsa.h"

class CRtspClientHandler;
class IConnector;

class STRIVO_API CChannelSock : public IChannel {
 public:
  static constexpr int kRecvBufSize = 64 * 1024;  // one read takes at most 65,535 bytes
  static constexpr int kSendBufInit = 0x20000;
  static constexpr int kSendBufMax = 0x80000;
  static constexpr int kSelectTimeoutMs = 10;
  static constexpr int kInvalidTraceMs = 3000;
  static constexpr int kMaxPassReadBytes = 256 * 1024;
  static constexpr uint64_t kMaxPassReadMs = 50;

  // Takes ownership of a connected socket (INVALID_SOCKET: a closed channel).
  explicit CChannelSock(SOCKET s = INVALID_SOCKET);
  // Waits until no pass runs on the device thread, closes the socket and
  // deletes the RTSP client.
  ~CChannelSock() override;
  CChannelSock(const CChannelSock&) = delete;
  CChannelSock& operator=(const CChannelSock&) = delete;

  // Device thread. One select pass: reads (OnRecv, or OnError(-1) once when
  // the peer closed or the socket failed, after which the socket is closed),
  // then writes what the send buffer holds. 0.
  int Process() override;
  // The same pass without the select, once the socket's watch reported it.
  int ProcessReady() override;
  int PrepareSelect(platform::SocketSet& readSet, platform::SocketSet& writeSet, platform::SocketSet& exceptSet,
                    SOCKET& maxSock) override;
  int PostSelect(platform::SocketSet& readSet, platform::SocketSet& writeSet,
                 platform::SocketSet& exceptSet) override;
  // Kind 0: the connection's RTSP client, made on the first call; any other
  // kind: null.
  IRtspClientHandler* GetRtspClientHandler(int kind) override;
  // The connection's RTSP client, made on the first call.
  CRtspClientHandler* GetRtspClient() override;
  // Appends to the send buffer; the bytes taken, or -1: no socket (socket
  // error 5), or the buffer would pass 512 KB (socket error WSAENOBUFS; the
  // channel then fails with OnError(-1) in the next pass, as on a broken
  // connection, so a request is never cut off half-sent).
  int Send(const void* data, int length) override;
  // Drops the callback and closes the socket. 0.
  int Close() override;

  bool IsInputWaiting() override { return m_inputWaiting; }

  SOCKET GetSocket() const { return m_sock; }
  int GetPendingSendBytes() const { return m_sendBuf.GetActualDataLength(); }

 protected:
  // -1 when the socket has nothing more to read now or the pass reached its
  // bound (m_inputWaiting), 0 after an error.
  int OnRead();
  int OnWrite();
  // Closes the socket and tells the callback once.
  void Fail(const char* where, int ret, int error);

  SOCKET m_sock = INVALID_SOCKET;
  std::unique_ptr<CRtspClientHandler> m_pRtspClientHandler;
  CLineBuffer m_sendBuf;
  bool m_bSendOverflow = false;  // reported as a channel error in the next pass
  bool m_inputWaiting = false;   // the last pass stopped at its read bound
  std::unique_ptr<unsigned char[]> m_recvBuf;  // kRecvBufSize, made at the first read
  // Held by the device thread for a whole pass; the helper thread's delete
  // takes it too, so a channel destroyed from inside its own callback is
  // freed only after that callback returned.
  std::recursive_mutex m_passLock;
};

class STRIVO_API CChannelFactory {
 public:
  // The connector's channel (CreateChannel), or null for a null connector.
  static IChannel* Create(IConnector* connector);
  // Clears the callback, closes the channel, hands it to the helper thread for
  // deletion and nulls the caller's pointer.
  static void Destroy(IChannel*& channel);
};
