#pragma once
// CRtspChannel: the base of the RTSP channels. Owns the RTSP session and
// routes the replies of device commands and playback commands to the callers
// waiting for them, by CSeq.
//
// Threads: HandleQxpCommandReply runs on the session's loop thread; waiters
// on callers' threads. The pending table has its own lock, held only while a
// record is looked up, made, changed or removed. A sender creates the record
// of its CSeq under that lock before releasing it, so a reply never arrives
// before its record.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "mediachannel.h"
#include "osevent.h"
#include "rtspsessionbase.h"

namespace kxnet {

class CRtspChannel : public CMediaChannel {
 public:
  static constexpr int kReplyWaitMs = 10000;
  static constexpr int kTimedOut = 202;

  CRtspChannel();
  ~CRtspChannel() override;

  // The reply of CSeq: stored, then its waiter woken or the reply callback called.
  void HandleQxpCommandReply(const char* reply, int cseq);
  // 0 and the reply, or 202 ("" as reply) on time-out or while closing.
  int GetQxpCmdReply(std::string* reply, int cseq) { return GetQxpCmdReplyFor(reply, cseq, kReplyWaitMs); }
  int GetQxpCmdReplyFor(std::string* reply, int cseq, int timeoutMs);
  void WakeAllWaiters();

  // The session's reply callback: context is the channel.
  static void RouteReply(const char* reply, int cseq, void* context);

  size_t PendingCount();
  bool HasPending(int cseq);
  CRtspSessionBase* Session() { return m_session.get(); }

 protected:
  struct Pending {
    std::shared_ptr<COsEvent> event;
    std::string reply;
    int context = -1;
  };
  // Makes (or finds) the record of cseq with a waiter's event; m_tableLock held.
  std::shared_ptr<COsEvent> AddWaiterLocked(int cseq);

  std::unique_ptr<CRtspSessionBase> m_session;
  std::atomic<int> m_closing{0};
  std::mutex m_tableLock;  // guards m_pending
  std::map<int, Pending> m_pending;
  std::mutex m_channelLock;  // one whole command at a time on this channel
};

}  // namespace kxnet
