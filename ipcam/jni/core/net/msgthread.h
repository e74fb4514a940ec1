#pragma once
// CMsgThread: a small worker loop on a long work item of the thread pool. It
// waits in select on one end of a loopback socket pair, receives fixed-size
// binary packs that any thread writes to the other end, and calls OnTimer
// once a second. Packs of types 0x4000-0x8000 are acknowledged: the loop
// writes the (possibly changed) pack back and the sender waits for it.
#include <atomic>
#include <cstdint>

#include "StrivoExport.h"
#include "autolock.h"
#include "platform/wsa.h"
#include "stringex.h"
#include "timer.h"

// On the socket pair in front of every pack (host byte order).
struct tagMsgPackHeader {
  uint32_t dwMagic;  // 0xDEADBEEF
  uint32_t cbSize;   // bytes of the pack that follows
};
static_assert(sizeof(tagMsgPackHeader) == 8);

// Every pack starts with its type.
struct tagMsgPack {
  uint32_t m_dwPackType;
};

enum eMsgPackType : uint32_t {
  ePackType_Quit = 0,              // wakes the loop
  ePackType_DestroyConnector = 2,  // CHelperThread
  ePackType_DestroyChannel = 3,    // CHelperThread
  ePackType_ParseDdns = 4,         // the host-name resolver
};

class STRIVO_API CMsgThread {
 public:
  static constexpr uint32_t kPackMagic = 0xDEADBEEF;
  static constexpr int kMaxPackSize = 8192;
  static constexpr uint32_t kFirstAckType = 0x4000;
  static constexpr uint32_t kLastAckType = 0x8000;
  static constexpr int kTimerMs = 1000;
  static constexpr int kSocketTimeoutSeconds = 10;

  CMsgThread();
  // The loop must have been stopped.
  virtual ~CMsgThread();
  CMsgThread(const CMsgThread&) = delete;
  CMsgThread& operator=(const CMsgThread&) = delete;

  // Makes the socket pair and queues the loop. 0 or -1.
  virtual int Start();
  // Any thread but the loop's: asks the loop to end, wakes it and waits until
  // it ended (ExitInstance has run); then closes the socket pair. 0.
  virtual int Stop();
  virtual int WorkThread();
  virtual int InitInstance() { return 0; }
  virtual int ExitInstance() { return 0; }
  virtual int Run();
  virtual int PrepareSelect(platform::SocketSet& readSet, platform::SocketSet& writeSet,
                            platform::SocketSet& exceptSet, SOCKET& maxSock);
  virtual int PostSelect(platform::SocketSet& readSet, platform::SocketSet& writeSet,
                         platform::SocketSet& exceptSet);
  // Loop thread, about once a second (first on the first pass).
  virtual int OnTimer() { return 0; }
  // Loop thread, for each pack received; pack holds cbSize bytes (at least 4).
  virtual int ProcessPack(tagMsgPack* /*pack*/) { return 0; }

  // A pack that is not acknowledged: returns once it is written. 0 or -1.
  int PostPack(void* pack, int size);
  // An acknowledged pack: waits for the loop's answer, which replaces the
  // pack. Never from the loop's own thread. 0 or -1.
  int SendPack(void* pack, int size);
  // The common sender; packs must hold 4 to 8,192 bytes.
  int SendPackToWorkThread(void* pack, int size);
  int IsRunning() const { return m_bRunning.load(); }

  static int IsNeedAck(unsigned type) { return type >= kFirstAckType && type <= kLastAckType ? 1 : 0; }
  // Header then pack with CSockTool::SendEx: 0, or non-zero after a trace.
  static int SendRawPack(SOCKET s, const void* pack, int size);
  // One plain send; the count sent (0 for an invalid socket).
  static int Send(SOCKET s, const void* data, int length);

 protected:
  int OnRead();
  static unsigned long WorkThreadCB(void* self);

  std::atomic<int> m_bRunning{0};
  std::atomic<int> m_bQuit{0};
  CTimer m_timer;
  int m_nSelectSec = 0;
  int m_nSelectUsec = 5000;
  CStringEx m_name;
  SOCKET m_sock[2] = {INVALID_SOCKET, INVALID_SOCKET};  // [0] loop end, [1] sender end
  CCriticalSectionEx m_sendLock;                        // one exchange at a time
  std::atomic<uint32_t> m_loopThreadId{0};              // 0 while no loop runs
};
