#pragma once
// CBaseThread: a CObjBase whose select loop runs on a thread of the work pool.
// Other threads talk to it over a connected pair of loopback sockets: each
// message is an 8-byte little-endian header (magic 0xDEADBEEF, payload length
// 1..1,024) and a payload whose first 32-bit word is the command code. The
// loop also ticks the object and its children at most once a second.
// CTimer_100ms: a CObjBase of type 36 without behaviour of its own.
#include <atomic>
#include <cstdint>

#include "StrivoExport.h"
#include "autolock.h"
#include "objectbase.h"
#include "platform/wsa.h"
#include "stringex.h"
#include "timer.h"

class STRIVO_API CBaseThread : public CObjBase {
 public:
  static constexpr uint32_t kMsgMagic = 0xDEADBEEF;
  static constexpr int kMaxPayload = 1024;
  static constexpr uint32_t kCmdStop = 0x4000;
  static constexpr uint32_t kCmdAlive = 0x4001;
  static constexpr int kSelectTimeoutUs = 10000000;
  static constexpr uint32_t kAliveTimeoutMs = 45000;
  static constexpr unsigned kTickIntervalMs = 1000;
  static constexpr unsigned kStopPollMs = 10;
  static constexpr unsigned kStillRunningTraceMs = 3000;

  CBaseThread();
  ~CBaseThread() override;  // owners stop the thread first

  int InitInstance() override;
  int ExitInstance() override;
  int OnTick() override;

  // 1 while a sign of life came within the last 45 s; otherwise traced, 0.
  virtual int CheckAlive();
  // Runs on the calling thread before anything is made; nonzero refuses.
  virtual int InitInstanceBeforeStartThread();
  virtual int PrepareSelect(platform::SocketSet* readSet, platform::SocketSet* writeSet,
                            SOCKET* highest);
  // Reads one message from the pair when it is readable: OnCommand's result,
  // 0 for an empty or unread payload, -1 when the header cannot be read or
  // announces more than 1,024 bytes (those bytes are read and dropped).
  virtual int ProcessSelect(platform::SocketSet* readSet, platform::SocketSet* writeSet);
  // On the loop's thread. payload holds at least 4 bytes (zero-filled).
  virtual int OnCommand(void* payload);
  virtual int Run();

  // 0; -1 when InitInstanceBeforeStartThread refuses, the socket pair cannot
  // be made or no thread can be had. A running object starts nothing (0).
  int StartThread();
  // Asks the loop to stop and returns once its thread has finished. 0.
  int StopThread();
  // One message to the loop / from the loop's end to the posting end;
  // size 1..1,024. 0 or -1 (traced). Any thread.
  int PostCommand(const void* payload, int size);
  int PostToPeer(const void* payload, int size);
  void KeepAlive();
  int IsRunning() const { return m_bRunning.load(); }

 protected:
  static unsigned long ThreadProc(void* context);
  int Post(SOCKET s, const void* payload, int size);
  void CloseSockets();

  SOCKET m_sockThread;  // the loop's end; written under m_lock
  SOCKET m_sockPost;    // the posting end; written under m_lock
  std::atomic<int> m_bRunning;
  int m_nSelectTimeoutUs;
  CStringEx m_strThreadName;
  std::atomic<uint32_t> m_dwAliveTick;
  CTimer m_timer;
  CCriticalSectionEx m_lock;  // serialises posts and the pair's opening and closing
  // 1 from StartThread until the thread procedure has returned: the stop
  // command clears m_bRunning before the loop has closed its sockets.
  std::atomic<int> m_bThreadActive;
};

class STRIVO_API CTimer_100ms : public CObjBase {
 public:
  CTimer_100ms() { m_nObjType = kObjTypeTimer100ms; }
};

#include "inc/basethreadex.h"
