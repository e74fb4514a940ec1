// What a camera sends on its text-command connection, cut into reads of a
// size the first byte picks: the session picks out the replies and routes
// each by its CSeq to the channel's pending commands, some awaited by a
// caller, some answered through the reply callback (the second byte says
// which). Every reply that reaches a command goes through a record reader,
// as the command's own reply parser would take it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "preview.h"
#include "qxprecords.h"
#include "rtspchannel.h"

namespace {

constexpr int kCommands = 8;  // CSeq 1 to 8 are pending
constexpr int kMaxQueued = 64;

void Read(const std::string& reply) {
  const kxnet::CKxString text(reply.c_str());
  kxnet::QxpVersionRecord version;
  version.Parse(text).SetChannels(text);
  kxnet::QxpUserList().Parse(text);
}

void OnReply(int context, std::string reply, void* user) {
  *static_cast<int64_t*>(user) += context + static_cast<int64_t>(reply.size());
  Read(reply);
}

// The session as a new connection leaves it, reused for every input: its
// receive buffers are made once.
class FreshSession : public kxnet::CPreview {
 public:
  using CPreview::FullReset;
};

class Channel : public kxnet::CRtspChannel {
 public:
  Channel() {
    m_session = std::make_unique<FreshSession>();
    m_session->SetReplyCallback(&CRtspChannel::RouteReply, static_cast<CRtspChannel*>(this));
  }
  // A fresh connection with commands 1 to 8 pending.
  void Start(unsigned awaited) {
    Preview().FullReset();
    std::lock_guard<std::mutex> hold(m_tableLock);
    m_pending.clear();
    for (int cseq = 1; cseq <= kCommands; ++cseq) {
      if ((awaited >> (cseq - 1) & 1) != 0) {
        AddWaiterLocked(cseq);
      } else {
        m_pending[cseq].context = cseq * 10;
      }
    }
  }
  // True once the reply of cseq arrived (its waiter would not wait).
  bool Answered(int cseq) {
    std::lock_guard<std::mutex> hold(m_tableLock);
    auto it = m_pending.find(cseq);
    return it != m_pending.end() && !it->second.reply.empty();
  }
  FreshSession& Preview() { return *static_cast<FreshSession*>(m_session.get()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t chunk = 1 + data[0] * 23u;
  const unsigned awaited = data[1];
  data += 2;
  size -= 2;
  static int64_t sum = 0;
  static Channel channel;
  channel.SetReplyCallback(&OnReply, &sum);
  channel.Start(awaited);
  for (size_t at = 0; at < size; at += chunk) {
    const size_t n = size - at < chunk ? size - at : chunk;
    channel.Preview()._ThreadRTSP(reinterpret_cast<const char*>(data + at), static_cast<int>(n));
    channel.Preview().DeliverQueuedReply();
  }
  // The loop thread hands over one reply per turn: what is still queued.
  for (int i = 0; i < kMaxQueued; ++i) channel.Preview().DeliverQueuedReply();
  // The callers that waited take the replies that arrived.
  for (int cseq = 1; cseq <= kCommands; ++cseq) {
    if ((awaited >> (cseq - 1) & 1) == 0 || !channel.Answered(cseq)) continue;
    std::string reply;
    if (channel.GetQxpCmdReplyFor(&reply, cseq, 0) == 0) Read(reply);
  }
  return 0;
}
