/*
 * Runs a message loop on a pool work item, fed through a socket pair: senders write packs to
 * m_sock[1] and the loop selects on m_sock[0]. Run alternates the timer hook, a select and
 * PostSelect, where OnRead takes one pack and passes it to ProcessPack. Types that IsNeedAck marks
 * are echoed back after processing and SendPack blocks for the echo, while PostPack returns once
 * the pack is written. m_sendLock covers a whole exchange, so an echo reaches its own sender.
 * Start comes before sending, and Stop, from another thread, before destruction.
 */
#include "msgthread.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "debugtrace.h"
#include "shelltool.h"
#include "socktool.h"

CMsgThread::CMsgThread() : m_timer(kTimerMs, true), m_name("CMsgThread") { m_timer.SetInterval(kTimerMs); }

CMsgThread::~CMsgThread() {
  CDT_ASSERT(m_bRunning.load() == 0);
  CSockTool::CLOSE_SOCKET(m_sock[0]);
  CSockTool::CLOSE_SOCKET(m_sock[1]);
}

int CMsgThread::Start() {
  CDT_TRACE(5)("%s::%s", m_name.c_str(), "CMsgThread::Start");
  CDT_ASSERT(m_bRunning.load() == 0);
  if (m_bRunning.load() != 0) return -1;
  {
    CAutoLock lock(&m_sendLock);
    CSockTool::CLOSE_SOCKET(m_sock[0]);
    CSockTool::CLOSE_SOCKET(m_sock[1]);
    if (CSockTool::socketpair(m_sock[0], m_sock[1]) != 0) {
      CDT_TRACE(3)("fail CSockTool::socketpair");
      return -1;
    }
    CSockTool::SetTimeOut(m_sock[0], kSocketTimeoutSeconds, kSocketTimeoutSeconds);
    CSockTool::SetTimeOut(m_sock[1], kSocketTimeoutSeconds, kSocketTimeoutSeconds);
    CSockTool::SetNoDelay(m_sock[0]);
    CSockTool::SetNoDelay(m_sock[1]);
  }
  m_bQuit = 0;
  // Set before queueing, so that a Stop arriving before the work item begins waits for it instead
  // of returning and letting the owner delete the object.
  m_bRunning = 1;
  if (CShellTool::QueueUserWorkItem(&CMsgThread::WorkThreadCB, this, 0) == 0) {
    m_bRunning = 0;
    CDT_ASSERT(!"QueueUserWorkItem");
    return -1;
  }
  return 0;
}

unsigned long CMsgThread::WorkThreadCB(void* arg) {
  CMsgThread* self = static_cast<CMsgThread*>(arg);
  CDT_TRACE(5)("%s", "CMsgThread::_WorkThreadCB");
  self->m_loopThreadId = CShellTool::GetCurrentThreadId();
  self->m_bRunning = 1;
  int ret = self->InitInstance();
  if (ret != 0) {
    CDT_TRACE(3)("fail CMsgThread::InitInstance()");
  } else {
    ret = self->WorkThread();
  }
  // Runs after a failed InitInstance too, so an override must cope with a half-made state.
  self->ExitInstance();
  self->m_loopThreadId = 0;
  // Stop may return and the owner delete the object from here on.
  self->m_bRunning = 0;
  return static_cast<unsigned long>(ret);
}

int CMsgThread::WorkThread() {
  Run();
  return 0;
}

int CMsgThread::Stop() {
  // A loop that ended by itself, as after a failed InitInstance, keeps its sockets open until the
  // next Start or the destructor.
  if (m_bRunning.load() == 0) return 0;
  if (m_loopThreadId.load() == CShellTool::GetCurrentThreadId()) {
    CDT_ASSERT(!"CMsgThread::Stop on its own loop");
    return 0;
  }
  // The flag goes first: the quit pack only wakes the select, and a loop woken before the flag was
  // set would go back to sleep. Packs still unread when the loop sees the flag are not processed.
  m_bQuit = 1;
  tagMsgPack quit = {ePackType_Quit};
  PostPack(&quit, sizeof quit);
  int waited = 0;
  while (m_bRunning.load() != 0) {
    CShellTool::Sleep(10);
    waited += 10;
    if (waited % 3000 == 0) CDT_TRACE(3)("wait too long");
  }
  CAutoLock lock(&m_sendLock);
  CSockTool::CLOSE_SOCKET(m_sock[0]);
  CSockTool::CLOSE_SOCKET(m_sock[1]);
  return 0;
}

int CMsgThread::Run() {
  CDT_TRACE(5)("%s,threadId=%d", "CMsgThread::Run", static_cast<int>(CShellTool::GetCurrentThreadId()));
  while (m_bQuit.load() == 0) {
    if (m_timer.IsTimeout()) OnTimer();
    platform::SocketSet readSet, writeSet, exceptSet;
    SOCKET maxSock = 0;
    PrepareSelect(readSet, writeSet, exceptSet, maxSock);
    // Packs wake the loop by themselves, so the select need not end before
    // the timer hook is due: a shorter time-out only spins (the resolver's
    // 5 ms would wake it 200 times a second for a hook due once a second).
    const uint64_t selectUs = static_cast<uint64_t>(m_nSelectSec) * 1000000u + static_cast<uint64_t>(m_nSelectUsec);
    // The longer wait wins: a 5 ms select time-out with the hook due in 400 ms waits 400,000 us,
    // while a 5 s time-out waits the full 5 s and the hook runs late unless a pack wakes the loop.
    const uint64_t waitUs = std::max<uint64_t>(selectUs, static_cast<uint64_t>(m_timer.MsUntilTimeout()) * 1000u);
    timeval timeout;
    timeout.tv_sec = static_cast<time_t>(waitUs / 1000000u);
    timeout.tv_usec = static_cast<suseconds_t>(waitUs % 1000000u);
    const int ret = platform::Select(static_cast<int>(maxSock) + 1, &readSet, &writeSet, &exceptSet, &timeout);
    if (ret < 0) {
      const int err = errno;
      CDT_TRACE(3)("%s,err=%d(%s)", m_name.c_str(), err, strerror(err));
    }
    PostSelect(readSet, writeSet, exceptSet);
  }
  return 0;
}

// Without the receive end in the set the loop would miss packs, Stop's wake-up included, so an
// override must still call this.
int CMsgThread::PrepareSelect(platform::SocketSet& readSet, platform::SocketSet& /*writeSet*/,
                              platform::SocketSet& /*exceptSet*/, SOCKET& maxSock) {
  const SOCKET s = m_sock[0];
  if (s == INVALID_SOCKET) return 0;
  if (!platform::SocketSetIsSet(&readSet, s) && readSet.count < platform::kSocketSetSize) {
    platform::SocketSetAdd(&readSet, s);
  }
  if (s > maxSock) maxSock = s;
  return 0;
}

int CMsgThread::PostSelect(platform::SocketSet& readSet, platform::SocketSet& /*writeSet*/,
                           platform::SocketSet& /*exceptSet*/) {
  if (m_sock[0] != INVALID_SOCKET && platform::SocketSetIsSet(&readSet, m_sock[0])) OnRead();
  return 0;
}

int CMsgThread::OnRead() {
  tagMsgPackHeader header;
  if (CSockTool::RecvEx(m_sock[0], &header, sizeof header) != 1) return -1;
  if (header.cbSize > static_cast<uint32_t>(kMaxPackSize)) {
    CDT_ASSERT(header.cbSize <= static_cast<uint32_t>(kMaxPackSize));
    return -1;
  }
  alignas(8) unsigned char buf[kMaxPackSize];
  // A pack with an empty body then reads as type 0 instead of leftover stack bytes; beyond these
  // bytes buf is filled only by the read below.
  memset(buf, 0, sizeof(tagMsgPack));
  if (header.cbSize > 0 && CSockTool::RecvEx(m_sock[0], buf, static_cast<int>(header.cbSize)) != 1) return -1;
  tagMsgPack* pack = reinterpret_cast<tagMsgPack*>(buf);
  int ret = ProcessPack(pack);
  // Echoed from buf after ProcessPack, so what the handler wrote into the pack travels back to the
  // sender as its result. A handler must leave the type alone, since the sender checks it.
  if (IsNeedAck(pack->m_dwPackType)) ret = SendRawPack(m_sock[0], buf, static_cast<int>(header.cbSize));
  return ret;
}

int CMsgThread::PostPack(void* pack, int size) {
  CDT_ASSERT(pack == nullptr || size < 4 || !IsNeedAck(static_cast<tagMsgPack*>(pack)->m_dwPackType));
  return SendPackToWorkThread(pack, size);
}

int CMsgThread::SendPack(void* pack, int size) {
  CDT_ASSERT(pack == nullptr || size < 4 || IsNeedAck(static_cast<tagMsgPack*>(pack)->m_dwPackType));
  return SendPackToWorkThread(pack, size);
}

int CMsgThread::SendPackToWorkThread(void* pack, int size) {
  // The loop reads at most 8,192 bytes a pack; a larger one would put the
  // stream out of step, so it is never written.
  if (pack == nullptr || size < static_cast<int>(sizeof(tagMsgPack)) || size > kMaxPackSize) {
    CDT_TRACE(3)("%s fail SendPackToWorkThread,invalid pack size=%d", m_name.c_str(), size);
    return -1;
  }
  const uint32_t type = static_cast<tagMsgPack*>(pack)->m_dwPackType;
  const bool needAck = IsNeedAck(type) != 0;
  // The loop would wait for an echo that only it can send. Posting from the loop is allowed, as
  // nothing is awaited.
  if (needAck && m_loopThreadId.load() == CShellTool::GetCurrentThreadId()) {
    CDT_ASSERT(!"acknowledged pack sent from the loop itself");
    return -1;
  }
  CAutoLock lock(&m_sendLock);
  const SOCKET s = m_sock[1];
  if (s == INVALID_SOCKET) {
    CDT_TRACE(3)("fail CMsgThread::SendPackToWorkThread,invalid sock");
    return -1;
  }
  const int ret = SendRawPack(s, pack, size);
  if (!needAck || ret != 0) return ret;

  tagMsgPackHeader header;
  if (CSockTool::RecvEx(s, &header, sizeof header) != 1) {
    CDT_TRACE(3)("%s fail CSockTool::RecvEx,pi->m_dwPackType=%d", m_name.c_str(), static_cast<int>(type));
    return -1;
  }
  if (header.cbSize != static_cast<uint32_t>(size)) {
    CDT_TRACE(3)("recv bad pack");
    return -1;
  }
  // Overwrites the caller's pack with the reply; the size was matched first, so it fits the
  // caller's buffer.
  if (CSockTool::RecvEx(s, pack, size) != 1) {
    CDT_TRACE(3)("fail CSockTool::RecvEx");
    return -1;
  }
  if (static_cast<tagMsgPack*>(pack)->m_dwPackType != type) {
    CDT_TRACE(3)("recv bad pack");
    return -1;
  }
  return 0;
}

int CMsgThread::SendRawPack(SOCKET s, const void* pack, int size) {
  // Header and pack in one write: two small writes on the loopback TCP pair
  // would meet Nagle and delayed ACKs and cost tens of milliseconds a pack.
  int ret = -1;
  if (size >= 0 && size <= kMaxPackSize) {
    unsigned char buf[sizeof(tagMsgPackHeader) + kMaxPackSize];
    const tagMsgPackHeader header = {kPackMagic, static_cast<uint32_t>(size)};
    memcpy(buf, &header, sizeof header);
    if (size > 0) memcpy(buf + sizeof header, pack, static_cast<size_t>(size));
    ret = CSockTool::SendEx(s, buf, static_cast<int>(sizeof header) + size);
  }
  if (ret != 0) {
    const unsigned type = size >= 4 ? static_cast<const tagMsgPack*>(pack)->m_dwPackType : 0;
    CDT_TRACE(3)("###fail send type = 0x%x,cbSize=%d,", type, size);
  }
  return ret;
}

// One plain send with no retry: the result may be less than length, and the caller must send the
// rest. An invalid socket gives 0.
int CMsgThread::Send(SOCKET s, const void* data, int length) {
  if (s == INVALID_SOCKET) {
    CDT_TRACE(3)("fail send,s=%d", static_cast<int>(s));
    return 0;
  }
  const int ret = platform::Send(s, data, length, 0);
  if (ret < length) {
    // Read at once, before strerror or the trace can change errno.
    const int err = errno;
    CDT_TRACE(3)("fail send,error=%d(%s),s=%d,pData=0x%" PRIxPTR ",cbData=%d,ret=%d", err, strerror(err),
                 static_cast<int>(s), reinterpret_cast<uintptr_t>(data), length, ret);
  }
  return ret;
}
