#pragma once
// CNcpControlChannel: the TCP control connection of one NVR. Connect logs in
// with the 20-byte frame and the 36-byte login body, then hands the socket to
// an event loop on a thread of its own; GetConfig and SetConfig turn each
// configuration code into one request frame, sent on the caller's thread and
// answered when the loop thread has received the matching reply.
//
// Threads: Connect, GetConfig and SetConfig on any caller thread (requests are
// serialised per channel); Close from any thread, also while Connect or a
// request waits, which it ends at once. The read handler runs on the loop
// thread and meets callers only under m_bufLock and through the reply event.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"
#include "kx_net/nvr_frame.h"
#include "osevent.h"
#include "platform/wakeup.h"
#include "platform/wsa.h"

struct event_base;
struct event;

namespace kxnet {

class NcpLoopThread;

class CNcpControlChannel {
 public:
  // Receive buffer: a reply being awaited always starts at its offset 0.
  static constexpr uint32_t kRecvCapacity = ncp::kReceiveCapacity;

  CNcpControlChannel();
  virtual ~CNcpControlChannel();  // Close, detach, free
  CNcpControlChannel(const CNcpControlChannel&) = delete;
  CNcpControlChannel& operator=(const CNcpControlChannel&) = delete;

  // 0; -2 null record; 4 no buffers; -1002 no address, socket, connection,
  // attach or loop thread (or Close during the call); -1003 login refused or
  // no whole login reply within the time-out (timeoutSec 1 to 29, else 5 s,
  // once for the connect and once for the reply).
  int Connect(void* owner, const NVR_LOGIN_INFO* info);

  // Reading codes (0x5000xxxx) and writing codes (0x6000xxxx). 0 or: -1 never
  // connected; -1001 unknown code (nothing sent); -1004 null argument; -1007
  // reply buffer too small; -1008 request or data too short; -1005 frame not
  // sent whole (or too large: nothing sent); -1006 no reply in time (or the
  // connection went); -1009 the NVR refused; -1010 reply of the wrong length
  // or a frame that can never fit the receive buffer.
  int GetConfig(uint32_t code, const void* request, int requestLength, void* reply, int replySize,
                int* replyLength);
  int SetConfig(uint32_t code, const void* data, int dataLength, void* reply, int replySize,
                int* replyLength);

  // Breaks the loop, joins its thread and closes the socket; buffers, base
  // and events stay until the destructor. Harmless when not connected.
  void Close();

  uint32_t SessionId() const { return m_sessionId.load(); }
  // Tests: every reply wait lasts ms instead of the code's time-out (0 = table).
  void SetReplyTimeoutForTest(int ms) { m_timeoutOverrideMs.store(ms); }
  // Fuzzing: reads a login reply from `socket` (borrowed, left open) as
  // Connect does once its login frame is sent; Connect's login result (0 or
  // -1003), or 4 without buffers. Not while connected.
  int ReceiveLoginReplyForTest(SOCKET socket, int timeoutMs);

 private:
  friend class NcpLoopThread;

  int ConnectLocked(const NVR_LOGIN_INFO& info);
  int ReceiveLoginReply(const std::string& address, const std::string& user, int timeoutMs);
  // 1 ready, 0 time-out, -1 woken by Close or a poll error.
  int WaitSocket(short events, uint64_t deadlineMs);
  bool Attach();
  void Detach();
  void StopLoop();
  void CloseSocketLocked();
  void RunLoop();
  int Request(uint32_t code, bool reading, const void* body, int bodyLength, void* reply,
              int replySize, int* replyLength);
  int SendFrame(uint16_t command, const void* body, size_t bodyLength);
  int WaitReply(int timeoutMs, bool traceTimeout);

  static void OnRead(int fd, short flags, void* arg);
  static void OnTimer(int fd, short flags, void* arg);
  void OnReadSockets(int fd);
  void PeerClosedLocked(int fd);

  std::mutex m_connectLock;  // held for the whole of Connect; Close waits for it
  std::mutex m_requestLock;  // one request at a time; guards m_socket writes, m_send, m_sequence

  std::mutex m_bufLock;  // guards the fields up to m_overflowTraced
  uint32_t m_held = 0;
  int m_pending = 0;
  std::unique_ptr<uint8_t[]> m_recv;
  bool m_framingError = false;
  bool m_peerClosed = false;
  bool m_closed = false;
  bool m_overflowTraced = false;

  std::unique_ptr<uint8_t[]> m_send;
  std::atomic<SOCKET> m_socket{INVALID_SOCKET};
  uint16_t m_sequence = 0;
  std::atomic<uint32_t> m_sessionId{0};

  event_base* m_base = nullptr;  // changed under m_connectLock and the sockev lock
  event* m_readEvent = nullptr;
  event* m_timerEvent = nullptr;
  std::unique_ptr<NcpLoopThread> m_loop;
  std::unique_ptr<COsEvent> m_reply;  // auto-reset

  platform::WakeupEvent m_wake;  // set by Close: ends connect and login waits
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_timeoutOverrideMs{0};
};

}  // namespace kxnet
