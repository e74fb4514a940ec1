/*
 * Runs an object's select loop on a pool thread and lets other threads send it commands through a
 * socket pair. StartThread makes the pair, sets both state flags and queues ThreadProc, which
 * calls InitInstance, Run and ExitInstance in that order. PostCommand frames a message on one end;
 * Run wakes, ProcessSelect unpacks it and OnCommand acts on it. StopThread posts the stop command
 * and polls until both flags are clear. m_lock covers the sending of posts and the opening and
 * closing of the pair, while the flags are atomics read without it.
 */
#include "basethreadex.h"

#include <cstring>

#include "debugtrace.h"
#include "shelltool.h"
#include "socktool.h"

namespace {

void PutLe32(unsigned char* p, uint32_t v) {
  // Lowest byte first whatever the machine's byte order: 0x4000 becomes 00 40 00 00.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr unsigned long kLongWorkItem = 0x10;

}  // namespace

CBaseThread::CBaseThread()
    : m_sockThread(INVALID_SOCKET),
      m_sockPost(INVALID_SOCKET),
      m_bRunning(0),
      m_nSelectTimeoutUs(kSelectTimeoutUs),
      m_strThreadName("CBaseThread"),
      m_dwAliveTick(0),
      m_timer(kTickIntervalMs, true),
      m_bThreadActive(0) {
  m_nObjType = kObjTypeBaseThread;
  m_dwFlags |= kObjFlagOwnTick;
}

CBaseThread::~CBaseThread() {
  // Both flags count: m_bRunning may already be 0 while the pool thread is still in ExitInstance
  // and using this object.
  if (m_bRunning.load() || m_bThreadActive.load()) {
    CDT_TRACE(3)("CBaseThread(%s) still running!", m_strThreadName.c_str());
    CDT_ASSERT(!"CBaseThread destroyed while running");
  }
  CloseSockets();
}

int CBaseThread::OnTick() { return CObjBase::OnTick(); }

int CBaseThread::CheckAlive() {
  const uint32_t now = CShellTool::GetTickCount();
  // The unsigned subtraction survives the wrap of the tick counter: now 100 and a last tick of
  // 0xFFFFFF9C give 200 ms. The signed result also lets a tick stored just after now was read come
  // out slightly negative, which counts as alive.
  const int32_t idle = static_cast<int32_t>(now - m_dwAliveTick.load());
  if (idle <= static_cast<int32_t>(kAliveTimeoutMs)) return 1;
  CDT_TRACE(3)("CBaseThread(%s) is dead? timeout %d ms", m_strThreadName.c_str(), idle);
  return 0;
}

int CBaseThread::PrepareSelect(platform::SocketSet* readSet, platform::SocketSet*, SOCKET* highest) {
  CSockTool::CheckValid(m_sockThread, __FILE__, __LINE__);
  if (m_sockThread == INVALID_SOCKET || !readSet) return 0;
  // A full set is left as it is. The membership test avoids adding the socket twice when an
  // override has already put it in.
  if (!platform::SocketSetIsSet(readSet, m_sockThread) && readSet->count < platform::kSocketSetSize)
    platform::SocketSetAdd(readSet, m_sockThread);
  if (highest && m_sockThread > *highest) *highest = m_sockThread;
  return 0;
}

int CBaseThread::ProcessSelect(platform::SocketSet* readSet, platform::SocketSet*) {
  CDT_ASSERT(m_sockThread != INVALID_SOCKET);
  if (m_sockThread == INVALID_SOCKET || !readSet || !platform::SocketSetIsSet(readSet, m_sockThread))
    return 0;
  unsigned char header[8];
  if (CSockTool::RecvEx(m_sockThread, header, sizeof(header)) != 1) return -1;
  const uint32_t length = GetLe32(header + 4);
  // Zero-filled so that a payload shorter than 4 bytes still yields a defined command word: the
  // single byte 05 reads as 5.
  unsigned char payload[kMaxPayload] = {};
  if (length > static_cast<uint32_t>(kMaxPayload)) {
    CDT_ASSERT(length <= static_cast<uint32_t>(kMaxPayload));
    // Read the announced bytes all the same: the next header must start at a
    // header, or every later message is misread.
    for (uint32_t left = length; left > 0;) {
      // An announced length of 2,500 is drained as 1,024, 1,024 and 452 bytes, reusing the payload
      // buffer.
      const int n = left > sizeof(payload) ? static_cast<int>(sizeof(payload)) : static_cast<int>(left);
      if (CSockTool::RecvEx(m_sockThread, payload, n) != 1) break;
      left -= static_cast<uint32_t>(n);
    }
    return -1;
  }
  // An empty payload carries no command word.
  if (length == 0) return 0;
  if (CSockTool::RecvEx(m_sockThread, payload, static_cast<int>(length)) != 1) return 0;
  return OnCommand(payload);
}

int CBaseThread::OnCommand(void* payload) {
  KeepAlive();
  if (!payload) return 0;
  const uint32_t cmd = GetLe32(static_cast<const unsigned char*>(payload));
  if (cmd == kCmdStop) {
    // Only marks the loop for leaving. Run finishes the current round, tick check included, before
    // it tests the flag again.
    m_bRunning.store(0);
  } else if (cmd == kCmdAlive) {
    KeepAlive();
  }
  return 0;
}

int CBaseThread::Run() {
  CDT_TRACE(5)("thread=[%s],threadid=%d", m_strThreadName.c_str(),
               static_cast<int>(CShellTool::GetCurrentThreadId()));
  while (m_bRunning.load()) {
    platform::SocketSet readSet, writeSet;
    // Stays 0 when PrepareSelect offers no socket, which the assertion below reports.
    SOCKET highest = 0;
    PrepareSelect(&readSet, &writeSet, &highest);
    CDT_ASSERT(highest != 0);
    // Splits microseconds into seconds and the rest: 10,000,000 becomes 10 s and 0 µs. Ticks are
    // checked only after Select returns, so a loop without traffic may tick as seldom as every 10
    // s despite the 1 s timer.
    timeval timeout{m_nSelectTimeoutUs / 1000000, m_nSelectTimeoutUs % 1000000};
    const int n = platform::Select(0, &readSet, &writeSet, nullptr, &timeout);
    if (n > 0) {
      ProcessSelect(&readSet, &writeSet);
    } else if (n < 0) {
      CDT_TRACE(3)("SOCKET_ERROR");
      break;
    }
    if (m_timer.IsTimeout()) OnTick();
  }
  CloseSockets();
  return 0;
}

void CBaseThread::CloseSockets() {
  // Under the posting lock: no post may be using a socket while it closes.
  CAutoLock lock(&m_lock);
  if (m_sockThread != INVALID_SOCKET) CSockTool::CLOSE_SOCKET(m_sockThread);
  if (m_sockPost != INVALID_SOCKET) CSockTool::CLOSE_SOCKET(m_sockPost);
}

unsigned long CBaseThread::ThreadProc(void* context) {
  CBaseThread* self = static_cast<CBaseThread*>(context);
  CShellTool::SetThreadName(self->m_strThreadName);
  // The flag was already set by StartThread before this procedure was queued.
  self->m_bRunning.store(1);
  self->KeepAlive();
  self->InitInstance();
  const int result = self->Run();
  self->ExitInstance();
  self->m_bRunning.store(0);
  // Last touch of the object: StopThread waits for this.
  self->m_bThreadActive.store(0);
  return static_cast<unsigned long>(result);
}

int CBaseThread::StartThread() {
  if (m_bRunning.load() || m_bThreadActive.load()) {
    CDT_ASSERT(!"CBaseThread already running");
    return 0;
  }
  CDT_TRACE(6)("CBaseThread::StartThread(%s)", m_strThreadName.c_str());
  if (InitInstanceBeforeStartThread() != 0) {
    CDT_TRACE(3)("fail InitInstanceBeforeStartThread");
    CDT_ASSERT(!"InitInstanceBeforeStartThread failed");
    return -1;
  }
  KeepAlive();
  {
    CAutoLock lock(&m_lock);
    CDT_ASSERT(m_sockThread == INVALID_SOCKET && m_sockPost == INVALID_SOCKET);
    // CloseSockets takes m_lock again, which works because the section is recursive.
    if (m_sockThread != INVALID_SOCKET || m_sockPost != INVALID_SOCKET) CloseSockets();
    // Without the pair the loop could never be told to stop.
    if (CSockTool::socketpair(m_sockThread, m_sockPost) != 0) {
      CDT_TRACE(3)("CBaseThread(%s) socketpair failed", m_strThreadName.c_str());
      m_sockThread = m_sockPost = INVALID_SOCKET;
      return -1;
    }
  }
  // Both flags must be set before the work item is queued. The new thread may run to its end at
  // once, and storing 1 after it had cleared them would leave StopThread waiting forever.
  m_bRunning.store(1);
  m_bThreadActive.store(1);
  if (!CShellTool::QueueUserWorkItem(&CBaseThread::ThreadProc, this, kLongWorkItem)) {
    CDT_ASSERT(!"QueueUserWorkItem failed");
    // No thread procedure will run to clear the flags, so they are taken back here; otherwise the
    // object would count as running and StopThread would never return.
    m_bRunning.store(0);
    m_bThreadActive.store(0);
    CloseSockets();
    return -1;
  }
  return 0;
}

// Must not be called from the loop's own thread: m_bThreadActive is cleared only after Run has
// returned, so the wait would never end. The owner may destroy the object once this returns.
int CBaseThread::StopThread() {
  if (!m_bRunning.load() && !m_bThreadActive.load()) return 0;
  // When only m_bThreadActive is set, the loop is already on its way out and needs no command,
  // just the wait.
  if (m_bRunning.load()) {
    unsigned char cmd[4];
    PutLe32(cmd, kCmdStop);
    PostCommand(cmd, sizeof(cmd));
  }
  CTimer still(kStillRunningTraceMs, false);
  still.IsTimeout();  // arms it
  while (m_bRunning.load() || m_bThreadActive.load()) {
    CShellTool::Sleep(kStopPollMs);
    if (still.IsTimeout()) CDT_TRACE(3)("CBaseThread(%s) still running!", m_strThreadName.c_str());
  }
  return 0;
}

int CBaseThread::PostCommand(const void* payload, int size) {
  // Held across header and payload, so that messages from two posting threads cannot interleave on
  // the stream.
  CAutoLock lock(&m_lock);
  return Post(m_sockPost, payload, size);
}

int CBaseThread::PostToPeer(const void* payload, int size) {
  CAutoLock lock(&m_lock);
  CDT_ASSERT(m_sockThread != INVALID_SOCKET);
  const int ret = Post(m_sockThread, payload, size);
  CDT_ASSERT(ret == 0);
  return ret;
}

int CBaseThread::Post(SOCKET s, const void* payload, int size) {
  // Serves the traces only. It is copied bytewise because the payload may be unaligned or shorter
  // than 4 bytes.
  uint32_t type = 0;
  if (payload && size > 0)
    std::memcpy(&type, payload, size < 4 ? static_cast<size_t>(size) : 4u);
  // The receiver takes 1..1,024 bytes; anything else would only be dropped.
  if (!payload || size < 1 || size > kMaxPayload || s == INVALID_SOCKET) {
    CDT_TRACE(3)("###fail send type = 0x%x,cbSize=%d,", type, size);
    return -1;
  }
  unsigned char header[8];
  PutLe32(header, kMsgMagic);
  PutLe32(header + 4, static_cast<uint32_t>(size));
  int ret = CSockTool::SendEx(s, header, sizeof(header));
  if (ret == 0) ret = CSockTool::SendEx(s, payload, size);
  if (ret != 0) CDT_TRACE(3)("###fail send type = 0x%x,cbSize=%d,", type, size);
  return ret;
}
