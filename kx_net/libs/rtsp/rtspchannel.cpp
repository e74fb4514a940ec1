/*
 * Matches replies arriving on the session's thread to the commands that caused them, through the
 * m_pending table keyed by CSeq. A reply is stored in its record and then either sets the record's
 * event or goes to the reply callback. A waiting caller removes its own record afterwards, and
 * WakeAllWaiters ends all waits for closing.
 */
#include "rtspchannel.h"

#include "kxtrace.h"

namespace kxnet {

CRtspChannel::CRtspChannel() = default;

CRtspChannel::~CRtspChannel() {
  m_session.reset();  // its loop (the router's thread) ends first
}

void CRtspChannel::RouteReply(const char* reply, int cseq, void* context) {
  static_cast<CRtspChannel*>(context)->HandleQxpCommandReply(reply, cseq);
}

void CRtspChannel::HandleQxpCommandReply(const char* reply, int cseq) {
  ChannelReplyCallback callback = nullptr;
  void* user = nullptr;
  int context = -1;
  std::string copy;
  {
    std::lock_guard<std::mutex> hold(m_tableLock);
    auto it = m_pending.find(cseq);
    if (it == m_pending.end()) {
      KX_TRACE(kTraceWarn)("CRtspChannel::HandleQxpCommandReply error SEQ %d", cseq);
      return;
    }
    it->second.reply = reply != nullptr ? reply : "";
    if (it->second.event != nullptr) {
      it->second.event->Set();
      return;
    }
    if (m_replyCallback == nullptr) return;
    callback = m_replyCallback;
    user = m_replyUser;
    context = it->second.context;
    copy = it->second.reply;
  }
  callback(context, copy, user);  // never under the table lock
}

// Finds the event SendQxpCmd has already stored, so a reply that came before the wait is not lost.
std::shared_ptr<COsEvent> CRtspChannel::AddWaiterLocked(int cseq) {
  Pending& p = m_pending[cseq];
  if (p.event == nullptr) p.event = std::make_shared<COsEvent>(false, false);
  return p.event;
}

int CRtspChannel::GetQxpCmdReplyFor(std::string* reply, int cseq, int timeoutMs) {
  std::shared_ptr<COsEvent> event;
  {
    std::lock_guard<std::mutex> hold(m_tableLock);
    event = AddWaiterLocked(cseq);
  }
  int r = m_closing.load() ? kWaitObject0 : event->WaitFor(timeoutMs);
  std::lock_guard<std::mutex> hold(m_tableLock);
  // Closing sets the same events as a reply does, so m_closing must be checked again after the
  // wait.
  if (r != kWaitObject0 || m_closing.load()) {
    // A reply that comes after this finds no record and is only logged.
    m_pending.erase(cseq);
    if (reply != nullptr) reply->clear();
    return kTimedOut;
  }
  auto it = m_pending.find(cseq);
  if (reply != nullptr) *reply = it != m_pending.end() ? it->second.reply : std::string();
  m_pending.erase(cseq);
  return 0;
}

void CRtspChannel::WakeAllWaiters() {
  std::lock_guard<std::mutex> hold(m_tableLock);
  // Set before the events, so that woken waiters report kTimedOut rather than an empty reply.
  m_closing = 1;
  for (auto& [cseq, p] : m_pending) {
    if (p.event != nullptr) p.event->Set();
  }
}

size_t CRtspChannel::PendingCount() {
  std::lock_guard<std::mutex> hold(m_tableLock);
  return m_pending.size();
}

bool CRtspChannel::HasPending(int cseq) {
  std::lock_guard<std::mutex> hold(m_tableLock);
  return m_pending.count(cseq) != 0;
}

}  // namespace kxnet
