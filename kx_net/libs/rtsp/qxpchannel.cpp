/*
 * Opens an RTSP session from a login record and sends text commands over it. OpenQxp picks the
 * session class by transport, connects, logs in and then directs replies to the channel's pending
 * table. SendQxpCmd waits there for the reply with its CSeq, while SendQxpCmdAsync leaves a record
 * without an event so that the reply goes to the callback. m_channelLock keeps commands apart,
 * m_tableLock guards the table, and m_sessionMade covers only the making of the session and
 * CancelLogin.
 */
#include "qxpchannel.h"

#include <cstdio>
#include <cstring>

#include "kxtrace.h"
#include "platform/secrets.h"
#include "preview.h"
#include "rtspoverudp.h"
#include "rtspprotocol.h"

namespace kxnet {
namespace {

// The input need not be terminated within inSize. Longer text is cut: 20 characters into a 16-byte
// field keep 15 and the NUL, so size must be at least 1.
void CopyText(char* out, size_t size, const char* in, size_t inSize) {
  size_t n = strnlen(in, inSize);
  if (n >= size) n = size - 1;
  memcpy(out, in, n);
  out[n] = '\0';
}

}  // namespace

CQxpChannelOverRtsp::~CQxpChannelOverRtsp() = default;

int CQxpChannelOverRtsp::OpenQxp(KX_HANDLE owner, const KX_LOGIN_INFO* login) {
  if (login == nullptr) return kNoLogin;
  try {
    {
      // Held only while the session is made. If it also covered Connect and QxpLogin, CancelLogin
      // could not get in to abort them.
      std::lock_guard<std::mutex> made(m_sessionMade);
      if (m_session == nullptr) {
        if (login->transport == 0) {
          m_session = std::make_unique<CPreview>();
        } else if (login->transport == 1 || login->transport == 2) {
          m_session = std::make_unique<CRtspOverUdp>();
        }
      }
    }
    if (m_session == nullptr) return 0;
    if (login->statusCallback == nullptr) printf("CALLBACK SHOULD NOT BE NULL ######################################2\n");
    m_session->SetStatusCallback(owner, login->statusCallback, login->userContext);
    RTSP_CONNECT_INFO record;
    memset(&record, 0, sizeof record);
    record.transport = login->transport >= 0 && login->transport <= 2 ? login->transport : 0;
    record.port = login->port;
    CopyText(record.address, sizeof record.address, login->address, sizeof login->address);
    CopyText(record.userName, sizeof record.userName, login->userName, sizeof login->userName);
    CopyText(record.password, sizeof record.password, login->password, sizeof login->password);
    // Must come before Connect and QxpLogin, so a later SetLoginWaitMs takes effect only at the
    // next OpenQxp.
    if (auto* rtsp = dynamic_cast<CRTSPProtocol*>(m_session.get())) rtsp->SetLoginWaitMs(m_loginWaitMs.load());
    if (m_session->Connect(&record) != 0) return kConnectFailed;
    if (m_session->QxpLogin() != 0) return kLoginFailed;
    // RouteReply casts the void pointer back to CRtspChannel, so exactly that base pointer has to
    // be stored.
    m_session->SetReplyCallback(&CRtspChannel::RouteReply, static_cast<CRtspChannel*>(this));
    return 0;
  } catch (...) {
    return kException;
  }
}

int CQxpChannelOverRtsp::CancelLogin() {
  std::lock_guard<std::mutex> made(m_sessionMade);
  if (m_session != nullptr) m_session->Close();
  return 0;
}

int CQxpChannelOverRtsp::SendQxpCmd(CQxpCommand* command, std::string* reply, int wait) {
  std::lock_guard<std::mutex> channel(m_channelLock);
  if (command == nullptr) return kNoCommand;
  const CKxString text = command->GetCommandText();
  if (m_session == nullptr) return 0;
  int cseq = 0;
  {
    // The CSeq is known only after the send, so the table stays locked until the record exists; a
    // quick reply has to wait for it.
    std::lock_guard<std::mutex> table(m_tableLock);
    if (m_session->SendCMDRequest(text, &cseq) != 0) {
      KX_TRACE(kTraceInfo)("SendQxpCmd failed\n");
      return -1;
    }
    // No record is kept, so HandleQxpCommandReply only logs the reply to this command and drops
    // it.
    if (wait == 0) return 0;
    Pending& p = m_pending[cseq];
    p.context = command->GetContext();
    p.event = std::make_shared<COsEvent>(false, false);
  }
  try {
    std::string answer;
    // Called with the table lock released, because it takes that lock itself and std::mutex is not
    // recursive.
    if (GetQxpCmdReplyFor(&answer, cseq, m_replyWaitMs.load()) == 0) {
      // Copied before ParseReply, so the caller has the text even when parsing throws.
      if (reply != nullptr) *reply = answer;
      command->ParseReply(CKxString(answer));
      // A refusal by the device is only traced and the result stays 0; callers have to look at the
      // reply.
      if (answer.find("[Success]") == std::string::npos) KX_TRACE(kTraceInfo)("%s\n", "QXP FAILED");
    } else {
      if (reply != nullptr) reply->clear();
      // The request may carry passwords of users and services.
      KX_TRACE(kTraceWarn)("GetQxpCmdReply failed (%s), SEQ = %d\n", QxpMaskCommand(text).str().c_str(),
                           cseq);
    }
  } catch (...) {
    KX_TRACE(kTraceError)("catch exception in CQxpChannelOverRtsp::SendQxpCmd");
  }
  return 0;
}

int CQxpChannelOverRtsp::SendQxpCmdAsync(CQxpCommand* command, ChannelReplyCallback callback, void* user) {
  if (command == nullptr) return kNoCommand;
  // The callback belongs to the channel, not to one command: a later call also replaces it for
  // replies still outstanding.
  SetReplyCallback(callback, user);
  std::lock_guard<std::mutex> channel(m_channelLock);
  const CKxString text = command->GetCommandText();
  if (m_session == nullptr) return 0;
  std::lock_guard<std::mutex> table(m_tableLock);
  int cseq = 0;
  int r = m_session->SendCMDRequest(text, &cseq);
  if (r == 0) m_pending[cseq].context = command->GetContext();
  return r;
}

// Without a session these getters give the same empty or zero values as the CMediaChannel
// defaults.
std::string CQxpChannelOverRtsp::GetStreamName() { return m_session ? m_session->GetStreamName() : ""; }
int CQxpChannelOverRtsp::GetNewPelcoFlag() { return m_session ? m_session->GetNewPelcoFlag() : 0; }
int CQxpChannelOverRtsp::GetVideoWidth() { return m_session ? m_session->GetVideoWidth() : 0; }
int CQxpChannelOverRtsp::GetVideoHeight() { return m_session ? m_session->GetVideoHeight() : 0; }
double CQxpChannelOverRtsp::GetHorizontalScale() { return m_session ? m_session->GetHorizontalScale() : 0.0; }
double CQxpChannelOverRtsp::GetVerticalScale() { return m_session ? m_session->GetVerticalScale() : 0.0; }
std::string CQxpChannelOverRtsp::GetProtocolVersion() { return m_session ? m_session->GetProtocolVersion() : ""; }
// A name set before OpenQxp has made the session is dropped.
void CQxpChannelOverRtsp::SetStreamName(std::string name) {
  if (m_session) m_session->SetStreamName(name);
}
std::string CQxpChannelOverRtsp::GetChannelList() { return m_session ? m_session->GetChannelList() : ""; }

CQxpProtocolBase::~CQxpProtocolBase() {
  if (m_qxpChannel != nullptr) {
    m_qxpChannel->Close();
    delete m_qxpChannel;
    m_qxpChannel = nullptr;
  }
}

}  // namespace kxnet
