/*
 * Opens a TCP connection on a work item while the owning thread polls for the outcome. Start makes
 * the socket and queues ConnectThread, which looks up a host name if it needs to, connects and
 * publishes the outcome through atomics; Process then reports it and CreateChannel hands the
 * socket on. From queueing until the final status is stored, m_sock belongs to the work item, so
 * Stop raises m_bStop and waits before it closes anything. The factory's Destroy leaves that wait
 * to the helper thread.
 */
#include "connectorsock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "channelsock.h"
#include "ddnsparser.h"
#include "debugtrace.h"
#include "helperthread.h"
#include "platform/clock.h"
#include "shelltool.h"
#include "socktool.h"

CConnectorSock::CConnectorSock() = default;

// Waits for the work item before the members go, since ConnectThread reaches them through a raw
// pointer.
CConnectorSock::~CConnectorSock() { Stop(); }

int CConnectorSock::Init(const IParamSet* params) {
  if (m_threadRunning.load() != 0) {
    CDT_ASSERT(m_threadRunning.load() == 0);
    return -1;
  }
  if (m_sock != INVALID_SOCKET) {
    CDT_TRACE(3)("CConnectorSock busying,m_sock=%d", static_cast<int>(m_sock));
    return -1;
  }
  if (params == nullptr) return -1;
  m_addr = params->GetString("addr", "");
  m_port = params->GetInt("port", 0);
  return 0;
}

void CConnectorSock::SetStatusBoth(eIConnectorStatus status) {
  m_atomicStatus.store(status);
  SetStatus(status);
}

int CConnectorSock::Start() {
  if (m_threadRunning.load() != 0) {
    CDT_TRACE(3)("fail start,m_threadRunning=%d", m_threadRunning.load());
    CDT_ASSERT(m_threadRunning.load() == 0);
    return -1;
  }
  CDT_ASSERT(m_sock == INVALID_SOCKET);
  CSockTool::CLOSE_SOCKET(m_sock);
  m_sock = CSockTool::SocketEx(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (m_sock == INVALID_SOCKET) {
    CDT_TRACE(3)("fail start,m_sock=%d", static_cast<int>(m_sock));
    return -1;
  }
  SetStatusBoth(eIConnectorStatus_Connecting);
  m_bStop = 0;
  // Set before queueing: the work item clears it as its last act, and a later store of 1 here
  // could overwrite that and leave Stop waiting for good.
  m_threadRunning = 1;
  if (CShellTool::QueueUserWorkItem(&CConnectorSock::ConnectThreadCB, this, 0) == 0) {
    m_threadRunning = 0;
    SetStatusBoth(eIConnectorStatus_Failed);
    CDT_TRACE(3)("fail create thread");
    return -1;
  }
  return 0;
}

unsigned long CConnectorSock::ConnectThreadCB(void* self) {
  static_cast<CConnectorSock*>(self)->ConnectThread();
  return 0;
}

// The name is posted even when the cache already holds it, so a cached answer is used at once
// while the new look-up refreshes it for later attempts. The polling has no time limit: it ends on
// an answer or on m_bStop.
CStringEx CConnectorSock::ResolveAddr() {
  CDT_TRACE(5)("parse ddns(%s)", m_addr.c_str());
  if (m_addr.IsEmpty()) return CStringEx();
  CDdnsParser* parser = CDdnsParser::GetInstance();
  if (parser == nullptr) return CStringEx();
  tagParseDdnsPack pack;
  CDdnsParser::FillPack(pack, m_addr.c_str());
  parser->PostPack(&pack, sizeof pack);
  // The first look at the cache is immediate: a name seen before connects at once.
  int sinceAsk = kParsePollMs;
  // With 10 ms sleeps and a 100 ms poll the cache is read on turns 1, 11, 21 and so on, while
  // m_bStop is read on each turn.
  while (m_bStop.load() == 0) {
    if (sinceAsk >= kParsePollMs) {
      sinceAsk = 0;
      CStringEx ip;
      if (parser->GetParseResult(m_addr, ip) == 0) {
        CDT_TRACE(5)("parse ddns(%s)=%s", m_addr.c_str(), ip.c_str());
        return ip;
      }
    }
    CShellTool::Sleep(kStopPollMs);
    sinceAsk += kStopPollMs;
  }
  return CStringEx();
}

int CConnectorSock::ConnectSocket(SOCKET s, const CStringEx& ip) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(m_port));
  if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) {
    CSockTool::SetLastError(5);
    return -1;
  }
  CSockTool::SetAsync(s, 1);
  if (platform::Connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    CSockTool::SetAsync(s, 0);
    return 0;
  }
  if (!CSockTool::IsWouldBlock()) return -1;
  // Waits in short slices so that Stop never has to close a socket this
  // thread is still waiting on.
  const uint64_t deadline = platform::NowMs() + kConnectTimeoutMs;
  while (m_bStop.load() == 0) {
    const uint64_t now = platform::NowMs();
    if (now >= deadline) {
      CSockTool::SetLastError(platform::WSAETIMEDOUT);
      return -1;
    }
    // Cannot wrap, since now is below deadline here. With 4 ms left the slice is 4,000 us, with
    // 300 ms left it is 10,000 us.
    const uint64_t left = deadline - now;
    timeval tv{};
    tv.tv_usec = static_cast<suseconds_t>((left < kStopPollMs ? left : kStopPollMs) * 1000);
    platform::SocketSet writeSet;
    platform::SocketSet exceptSet;
    platform::SocketSetAdd(&writeSet, s);
    platform::SocketSetAdd(&exceptSet, s);
    const int rc = platform::Select(0, nullptr, &writeSet, &exceptSet, &tv);
    if (rc < 0) return -1;
    if (rc == 0) continue;
    // A refused connect is writable too: the pending error tells them apart.
    const int err = platform::TakeSocketError(s);
    if (err != 0) {
      if (err > 0) CSockTool::SetLastError(platform::WsaErrorFromErrno(err));
      return -1;
    }
    CSockTool::SetAsync(s, 0);
    return 0;
  }
  return -1;
}

void CConnectorSock::ConnectThread() {
  int result = -1;
  CStringEx ip;
  if (CSockTool::IsValidIP(m_addr.c_str())) {
    ip = m_addr;
  } else {
    ip = ResolveAddr();
  }
  if (m_bStop.load() == 0 && CSockTool::IsValidIP(ip.c_str())) result = ConnectSocket(m_sock, ip);
  if (result == 0) {
    m_bConnected = 1;
  } else {
    CSockTool::CLOSE_SOCKET(m_sock);
  }
  // Stored before the status, because Process loads the status first and then takes this result as
  // belonging to it.
  m_nConnectResult = result;
  // When the stop came after the connect succeeded, m_sock is still open here and Stop closes it
  // after its wait.
  if (m_bStop.load() != 0) {
    // A stopped attempt is never reported.
    SetStatusBoth(eIConnectorStatus_Idle);
  } else {
    SetStatusBoth(m_bConnected.load() != 0 ? eIConnectorStatus_Connected : eIConnectorStatus_Failed);
  }
  // Last touch of this object: Stop may delete it from here on.
  m_threadRunning = 0;
}

int CConnectorSock::Stop() {
  m_bStop = 1;
  int waited = 0;
  while (m_threadRunning.load() != 0) {
    CShellTool::Sleep(kStopPollMs);
    waited += kStopPollMs;
    if (waited % 3000 == 0) CDT_TRACE(3)("wait too long");
  }
  CSockTool::CLOSE_SOCKET(m_sock);
  SetStatusBoth(eIConnectorStatus_Idle);
  return 0;
}

int CConnectorSock::Process() {
  if (m_bAcked != 0) return -1;
  const eIConnectorStatus status = m_atomicStatus.load();
  if (status == eIConnectorStatus_Connected || status == eIConnectorStatus_Failed) {
    // Set before the callback, which may destroy the connector or call Process again; for the same
    // reason nothing of this object is touched after it returns.
    m_bAcked = 1;
    if (IConnectorCB* cb = GetCB()) cb->OnConnectorAck(this, m_nConnectResult.load());
  }
  return 0;
}

IChannel* CConnectorSock::CreateChannel() {
  if (m_atomicStatus.load() != eIConnectorStatus_Connected || m_bChannelCreated != 0) return nullptr;
  m_bChannelCreated = 1;
  CSockTool::SetAsync(m_sock, 1);
  CChannelSock* channel = new CChannelSock(m_sock);
  // The channel now holds the descriptor; left in m_sock, it would be closed by Stop while the
  // channel uses it.
  m_sock = INVALID_SOCKET;
  return channel;
}

IConnector* CConnectorFactory::Create(const IParamSet* params) {
  if (params == nullptr) return nullptr;
  CConnectorSock* connector = new CConnectorSock();
  if (connector->Init(params) != 0) {
    delete connector;
    return nullptr;
  }
  return connector;
}

void CConnectorFactory::Destroy(IConnector*& connector) {
  if (connector == nullptr) return;
  tagDestroyConnectorPack pack;
  memset(&pack, 0, sizeof pack);
  pack.m_dwPackType = ePackType_DestroyConnector;
  pack.pConnector = connector;
  CHelperThread::Post(&pack, sizeof pack);
  connector = nullptr;
}
