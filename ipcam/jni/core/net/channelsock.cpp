#include "channelsock.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "debugtrace.h"
#include "helperthread.h"
#include "iconnector.h"
#include "rtspclienthandler.h"
#include "shelltool.h"
#include "socktool.h"
#include "timer.h"

namespace {

// One throttle for the "no socket" trace of every channel in the process.
std::mutex g_invalidTraceLock;
CTimer g_invalidTraceTimer(CChannelSock::kInvalidTraceMs, false);

void TraceInvalidSocket() {
  std::lock_guard<std::mutex> lock(g_invalidTraceLock);
  if (g_invalidTraceTimer.IsTimeout()) CDT_TRACE(3)("m_sock = INVALID_SOCKET");
}

}  // namespace

CChannelSock::CChannelSock(SOCKET s) : m_sock(s) {
  m_sendBuf.SetName("CChannelSock.m_sendBuf");
  m_sendBuf.SetBufferSize(kSendBufInit, kSendBufMax);
}

CChannelSock::~CChannelSock() {
  std::lock_guard<std::recursive_mutex> pass(m_passLock);
  Close();
  m_pRtspClientHandler.reset();
}

int CChannelSock::Process() {
  std::lock_guard<std::recursive_mutex> pass(m_passLock);
  platform::SocketSet readSet, writeSet, exceptSet;
  SOCKET maxSock = 0;
  PrepareSelect(readSet, writeSet, exceptSet, maxSock);
  if (readSet.count == 0 && writeSet.count == 0) {
    // Nothing to wait on: keep the caller's pace without a failing select.
    CShellTool::Sleep(kSelectTimeoutMs);
  } else {
    timeval tv{};
    tv.tv_usec = kSelectTimeoutMs * 1000;
    if (platform::Select(static_cast<int>(maxSock) + 1, &readSet, &writeSet, &exceptSet, &tv) < 0) {
      const int err = errno;
      CDT_TRACE(3)("CChannelSock select fail,err=%d(%s)", err, strerror(err));
    }
  }
  PostSelect(readSet, writeSet, exceptSet);
  return 0;
}

int CChannelSock::ProcessReady() {
  std::lock_guard<std::recursive_mutex> pass(m_passLock);
  // As if a select had reported every armed event: a read or write that
  // finds nothing answers "would block", and the next wait looks again.
  platform::SocketSet readSet, writeSet, exceptSet;
  SOCKET maxSock = 0;
  PrepareSelect(readSet, writeSet, exceptSet, maxSock);
  PostSelect(readSet, writeSet, exceptSet);
  return 0;
}

int CChannelSock::PrepareSelect(platform::SocketSet& readSet, platform::SocketSet& writeSet,
                                platform::SocketSet& /*exceptSet*/, SOCKET& maxSock) {
  if (m_sock == INVALID_SOCKET) {
    TraceInvalidSocket();
    return 0;
  }
  platform::SocketSetAdd(&readSet, m_sock);
  if (!m_sendBuf.IsEmpty()) platform::SocketSetAdd(&writeSet, m_sock);
  if (m_sock > maxSock) maxSock = m_sock;
  return 0;
}

int CChannelSock::PostSelect(platform::SocketSet& readSet, platform::SocketSet& writeSet,
                             platform::SocketSet& /*exceptSet*/) {
  std::lock_guard<std::recursive_mutex> pass(m_passLock);
  m_inputWaiting = false;
  if (m_sock == INVALID_SOCKET) {
    TraceInvalidSocket();
    return 0;
  }
  if (m_bSendOverflow) {
    Fail("CChannelSock::Send", -1, platform::WSAENOBUFS);
    return 0;
  }
  if (platform::SocketSetIsSet(&readSet, m_sock)) OnRead();
  if (m_sock != INVALID_SOCKET && platform::SocketSetIsSet(&writeSet, m_sock)) OnWrite();
  return 0;
}

int CChannelSock::OnRead() {
  if (m_recvBuf == nullptr) m_recvBuf = std::make_unique<unsigned char[]>(kRecvBufSize);
  unsigned char* buf = m_recvBuf.get();
  const int64_t start = CShellTool::GetTickCount64();
  int taken = 0;
  while (m_sock != INVALID_SOCKET) {
    // Reading until the socket is empty never ends while the callback decodes
    // slower than the peer sends; the rest waits for the next pass.
    const int64_t before = CShellTool::GetTickCount64();
    if (taken >= kMaxPassReadBytes || before - start >= static_cast<int64_t>(kMaxPassReadMs)) {
      m_inputWaiting = true;
      return -1;
    }
    const int ret = CSockTool::Recv(m_sock, buf, kRecvBufSize - 1);
    if (ret > 0) {
      taken += ret;
      buf[ret] = 0;
      if (m_pcb != nullptr) m_pcb->OnRecv(this, buf, ret);
      // Read on after a short read when the callback took a while (it
      // decoded): what came meanwhile belongs to this pass, so a reader that
      // falls behind meets the pass's bound (IsInputWaiting) instead of
      // ending every pass early. After a quick one the socket was empty a
      // moment ago: the next wait looks, and no read answers "would block".
      if (ret < kRecvBufSize - 1 && CShellTool::GetTickCount64() == before) return -1;
      continue;
    }
    if (ret < 0 && CSockTool::IsWouldBlock()) return -1;
    if (ret < 0 && CSockTool::GetLastError() == platform::WSAEINTR) continue;
    Fail("CChannelSock::OnRead", ret, CSockTool::GetLastError());
    return 0;
  }
  return 0;
}

void CChannelSock::Fail(const char* where, int ret, int error) {
  IChannelCB* cb = m_pcb;
  // Closed first: the error is told once, and a callback that keeps the
  // channel sees a closed one.
  CSockTool::CLOSE_SOCKET(m_sock);
  if (cb == nullptr) return;
  CDT_TRACE(3)("              ");
  CDT_TRACE(3)("************************ socket error %s,ret = %d,GetLastError()=%d,this=0x%" PRIxPTR
               ",m_pcb=0x%" PRIxPTR,
               where, ret, error, reinterpret_cast<uintptr_t>(this), reinterpret_cast<uintptr_t>(cb));
  CDT_TRACE(3)("              ");
  cb->OnError(this, -1);
}

int CChannelSock::OnWrite() {
  if (m_sendBuf.IsEmpty()) return 0;
  const int ret = CSockTool::Send(m_sock, m_sendBuf.GetDataPointer(), m_sendBuf.GetActualDataLength());
  if (ret > 0) m_sendBuf.Eat(ret);
  return 0;
}

int CChannelSock::Send(const void* data, int length) {
  if (m_sock == INVALID_SOCKET) {
    CSockTool::SetLastError(5);  // ERROR_ACCESS_DENIED
    return -1;
  }
  if (data == nullptr || length <= 0) return 0;
  if (m_bSendOverflow) {
    CSockTool::SetLastError(platform::WSAENOBUFS);
    return -1;
  }
  if (static_cast<int64_t>(m_sendBuf.GetActualDataLength()) + length > kSendBufMax) {
    // The line buffer would drop everything it holds, possibly half of a
    // request already on the wire; the stream could never be parsed again.
    CDT_TRACE(3)("CChannelSock send buffer full,held=%d,cbData=%d", m_sendBuf.GetActualDataLength(), length);
    m_bSendOverflow = true;
    CSockTool::SetLastError(platform::WSAENOBUFS);
    return -1;
  }
  return m_sendBuf.Write(data, length);
}

int CChannelSock::Close() {
  m_pcb = nullptr;
  CSockTool::CLOSE_SOCKET(m_sock);
  return 0;
}

IRtspClientHandler* CChannelSock::GetRtspClientHandler(int kind) { return kind == 0 ? GetRtspClient() : nullptr; }

CRtspClientHandler* CChannelSock::GetRtspClient() {
  if (m_pRtspClientHandler == nullptr) m_pRtspClientHandler = std::make_unique<CRtspClientHandler>();
  return m_pRtspClientHandler.get();
}

IChannel* CChannelFactory::Create(IConnector* connector) {
  return connector != nullptr ? connector->CreateChannel() : nullptr;
}

void CChannelFactory::Destroy(IChannel*& channel) {
  if (channel == nullptr) return;
  channel->SetCB(nullptr);
  channel->Close();
  tagDestroyChannelPack pack;
  memset(&pack, 0, sizeof pack);
  pack.m_dwPackType = ePackType_DestroyChannel;
  pack.pChannel = channel;
  CHelperThread::Post(&pack, sizeof pack);
  channel = nullptr;
}
