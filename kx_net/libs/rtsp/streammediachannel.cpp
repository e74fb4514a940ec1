/*
 * Turns one Open call into a running RTSP session and forwards later requests to it. Open picks
 * the session class by transport, then connects, opens the stream and hands over the callbacks, in
 * that order. Playback replies come back on the session's loop thread and are matched to the
 * waiting caller by CSeq. Without a session the getters answer 0, 0.0 or null and SendVodCmd gives
 * -1.
 */
#include "streammediachannel.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "kxtrace.h"
#include "preview.h"
#include "rtspoverudp.h"

namespace kxnet {

namespace {

KX_HANDLE NextId() {
  static std::atomic<KX_HANDLE> next{1};
  KX_HANDLE id;
  do {
    // The atomic draw gives concurrent callers different numbers; after a wrap the counter yields
    // 0 once, and the loop draws again.
    id = next.fetch_add(1);
  } while (id == 0);
  return id;
}

void CopyField(char* field, size_t size, const char* text, size_t max) {
  if (text == nullptr) return;
  // Longer text is cut: with max 255 the path keeps 255 characters and its final NUL.
  snprintf(field, std::min(size, max + 1), "%s", text);
}

}  // namespace

CStreamMediaChannel::CStreamMediaChannel() : m_id(NextId()) {}
CStreamMediaChannel::~CStreamMediaChannel() = default;

int CStreamMediaChannel::GetDuration(double* duration) {
  return m_session != nullptr ? m_session->GetDuration(duration) : 0;
}

double CStreamMediaChannel::GetFrameRate() { return m_session != nullptr ? m_session->GetFrameRate() : 0.0; }
int CStreamMediaChannel::GetPtzFlag() { return m_session != nullptr ? m_session->GetPtzFlag() : 0; }
const int* CStreamMediaChannel::GetCapabilityRecord() {
  return m_session != nullptr ? m_session->GetCapabilityRecord() : nullptr;
}

void CStreamMediaChannel::Close() {
  WakeAllWaiters();
  if (m_session != nullptr) m_session->Disconnect();
}

void CStreamMediaChannel::Cancel() {
  if (m_session != nullptr) m_session->Close();
}

int CStreamMediaChannel::Open(const char* address, const char* stream, uint16_t port, int transport,
                              const char* user, const char* password, int /*ignored*/, KX_STREAM_INFO* info,
                              KX_STREAM_CALLBACK data, KX_STREAM_CALLBACK alarm, KX_STATUS_CALLBACK status,
                              void* statusContext, void* streamContext) {
  try {
    // A session left by an earlier Open is kept, whatever transport is asked for now.
    if (m_session == nullptr) {
      if (transport == 0) {
        m_session = std::make_unique<CPreview>();
      } else if (transport == 1 || transport == 2) {
        m_session = std::make_unique<CRtspOverUdp>();
      }
    }
    if (m_session == nullptr) return 0;
    if (status == nullptr) printf("CALLBACK SHOULD NOT BE NULL ######################################3\n");
    m_session->SetStatusCallback(m_id, status, statusContext);
    RTSP_CONNECT_INFO record;
    memset(&record, 0, sizeof record);
    record.transport = transport;
    record.port = port;
    CopyField(record.path, sizeof record.path, stream, 255);
    CopyField(record.address, sizeof record.address, address, 259);
    CopyField(record.userName, sizeof record.userName, user, 259);
    CopyField(record.password, sizeof record.password, password, 259);
    if (!m_session->IsRunning() && m_session->Connect(&record) != 0) return kConnectFailed;
    if (m_session->OpenStream(stream != nullptr ? stream : "") != 0) return kOpenFailed;
    m_session->SetReplyCallback(&CRtspChannel::RouteReply, static_cast<CRtspChannel*>(this));
    // The description is filled before the callbacks are set, so that the
    // first frame never meets it half written.
    KX_STREAM_INFO local;
    // A null info still needs the call, because its result is what Open returns.
    int r = m_session->GetStreamInfo(info != nullptr ? info : &local);
    m_session->SetStreamCallbacks(m_id, data, alarm, streamContext);
    return r;
  } catch (...) {
    return kException;
  }
}

int CStreamMediaChannel::SendVodCmd(const char* command, const char* param, std::string* reply) {
  if (m_session == nullptr) return -1;
  int cseq = 0;
  {
    // The lock spans both the send and the registration, so a reply looked up under the same lock
    // cannot miss its waiter.
    std::lock_guard<std::mutex> hold(m_tableLock);
    int r = m_session->SendVodRequest(command, param, &cseq);
    // This result is answered locally with a made-up reply: no waiter is registered, since no CSeq
    // is waited for.
    if (r == 1046) {
      if (reply != nullptr) *reply = "videoframeno:0\r\n";
      return 0;
    }
    if (r != 0) {
      KX_TRACE(kTraceInfo)("SendVodCmd failed\n");
      return -1;
    }
    AddWaiterLocked(cseq);
  }
  if (GetQxpCmdReplyFor(reply, cseq, kVodWaitMs) != 0) {
    KX_TRACE(kTraceWarn)("GetQxpCmdReply failed(%s)\n", command != nullptr ? command : "");
    return -1;
  }
  return 0;
}

}  // namespace kxnet
