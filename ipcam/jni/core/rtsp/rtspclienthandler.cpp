// CRtspClientHandler: the RTSP session (requests and their replies, the
// demultiplexed stream, talk). Text parameters, device commands and their
// listeners: rtspclienthandler_commands.cpp.
#include "rtspclienthandler.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "cameradevicedefs.h"
#include "crypt/rtspauth.h"
#include "debugtrace.h"
#include "platform/secrets.h"
#include "rtsptool.h"
#include "textprotocol.h"

namespace {

// Stands in for the host until SetServer is called, so URLs built before that still have a host
// part.
constexpr const char* kPlaceholderHost = "localhost";
constexpr const char* kDefaultUserAgent = "Korvix VYR";

// GetRtspMsgDesc uses the message value as the index here, so the order must follow the numbering
// of eRtspMsg. A new message needs its name at the matching position, or the names after it shift.
const char* const kRtspMsgNames[] = {
    "eRtspMsg_None",
    "eRtspMsg_LiveStreamInfoReady",
    "eRtspMsg_Connected",
    "eRtspMsg_StartWorking",
    "eRtspMsg_MotionDetect",
    "eRtspMsg_LightModeChange",
    "eRtspMsg_VideoColorChange",
    "eRtspMsg_IRLedChange",
    "eRtspMsg_BpsChange",
    "eRtspMsg_PtzChange",
    "eRtspMsg_VideoMirrorChange",
    "eRtspMsg_SpeakStatusChange",
    "eRtspMsg_StreamUrlChanged",
    "eRtspMsg_FpsChanged",
    "eRtspMsg_VodPlay",
    "eRtspMsg_VodPause",
    "eRtspMsg_VodEndOfFile",
    "eRtspMsg_TalkStatusChanged",
    "eRtspMsg_IoAlarmStatusChanged",
    "eRtspMsg_StartDownloadFile",
    "eRtspMsg_StartDownloadFile_Fail",
    "eRtspMsg_CancelDownloadFile",
};

struct BoardToRtspMsg {
  int board;
  eRtspMsg msg;
};
// Maps board codes to the messages the owner receives. OnBoardMsg takes the first match, so a
// board code should appear once, while several codes may share one message: PTZ speed and PTZ
// status both arrive as eRtspMsg_PtzChange.
constexpr BoardToRtspMsg kBoardMsgs[] = {
    {eBoardMsg_OptionsAck, eRtspMsg_Connected},
    {eBoardMsg_AuthReady, eRtspMsg_StartWorking},
    {eBoardMsg_LightModeChange, eRtspMsg_LightModeChange},
    {eBoardMsg_VideoMirrorChange, eRtspMsg_VideoMirrorChange},
    {eBoardMsg_MotionDetect, eRtspMsg_MotionDetect},
    {eBoardMsg_SpeakStatusChange, eRtspMsg_SpeakStatusChange},
    {eBoardMsg_VideoColorChange, eRtspMsg_VideoColorChange},
    {eBoardMsg_FpsChanged, eRtspMsg_FpsChanged},
    {eBoardMsg_PtzSpeedChange, eRtspMsg_PtzChange},
    {eBoardMsg_IRLedChange, eRtspMsg_IRLedChange},
    {eBoardMsg_PtzStatusChange, eRtspMsg_PtzChange},
    {eBoardMsg_BpsChange, eRtspMsg_BpsChange},
    {eBoardMsg_LiveStreamInfoReady, eRtspMsg_LiveStreamInfoReady},
    {eBoardMsg_StreamUrlChanged, eRtspMsg_StreamUrlChanged},
    {27, eRtspMsg_VodPlay},
    {28, eRtspMsg_VodPause},
    {eBoardMsg_VodEndOfFile, eRtspMsg_VodEndOfFile},
    {eBoardMsg_TalkStatusChanged, eRtspMsg_TalkStatusChanged},
    {eBoardMsg_IoAlarmStatusChanged, eRtspMsg_IoAlarmStatusChanged},
    {eBoardMsg_StartDownloadFile, eRtspMsg_StartDownloadFile},
    {eBoardMsg_StartDownloadFile_Fail, eRtspMsg_StartDownloadFile_Fail},
    {eBoardMsg_CancelDownloadFile, eRtspMsg_CancelDownloadFile},
};

}  // namespace

std::string CRtspClientHandler::Masked(const char* text) {
  // A null text becomes "(null)" first, because building a std::string from a null pointer is
  // undefined. The result goes into traces, where raw requests could show credentials.
  return platform::MaskSecrets(text != nullptr ? text : "(null)");
}

const char* GetRtspMsgDesc(int msg) {
  // The limit comes from the table itself: with its 22 names, 0 to 21 are valid and 22 or -1 give
  // "Unknown".
  if (msg < 0 || msg >= static_cast<int>(sizeof kRtspMsgNames / sizeof kRtspMsgNames[0])) return "Unknown";
  return kRtspMsgNames[msg];
}

// ---- IRtspClientHandler

int IRtspClientHandler::SendText(const char* text) {
  if (text == nullptr) return -1;
  // The length leaves out the terminating zero, so only the text itself goes on the wire.
  return Output(text, static_cast<int>(strlen(text)));
}

int IRtspClientHandler::Output(const void* data, int len) {
  // The connection belongs to the callback; without one nothing can be sent and the caller gets
  // -1.
  if (m_cb == nullptr) return -1;
  return m_cb->Output(this, static_cast<unsigned char*>(const_cast<void*>(data)), len);
}

// ---- session flags

void tagRtspSessionState::Start() {
  // Expects a fresh state. StartSession assigns a default tagRtspSessionState before its request,
  // which is what lets a handler be started again.
  CDT_ASSERT(!started);
  started = true;
}

void tagRtspSessionState::DescribeSent() {
  CDT_ASSERT(started && !describeSent);
  describeSent = true;
  // A repeated DESCRIBE, such as the one that answers a 401, makes the stream count as not
  // described until its own reply is accepted.
  described = false;
}

void tagRtspSessionState::SetupSent() {
  // Does not demand that setupSent is still false, because a stream with audio passes here twice,
  // once for each track.
  CDT_ASSERT(started && describeSent);
  setupSent = true;
}

void tagRtspSessionState::PlaySent() {
  // PLAY is the last step of the chain: OPTIONS starts the session, then DESCRIBE, then at least
  // one SETUP must have gone out.
  CDT_ASSERT(started && describeSent && setupSent);
  playing = true;
  paused = false;
  tornDown = false;
}

void tagRtspSessionState::PauseSent() {
  CDT_ASSERT(started);
  paused = true;
  playing = false;
}

void tagRtspSessionState::TeardownSent() {
  CDT_ASSERT(started);
  // The session ends, not the connection: its OPTIONS stays answered, so a
  // later Play opens a new session at once instead of at the next keep-alive.
  const bool answered = optionsOk;
  *this = tagRtspSessionState();
  // The reset above cleared describeSent and setupSent, so the next Play begins again with a
  // DESCRIBE. Without started, SendDescribe would refuse to send it.
  started = true;
  tornDown = true;
  optionsOk = answered;
}

// ---- CRtspClientHandler

CRtspClientHandler::CRtspClientHandler()
    : m_host(kPlaceholderHost),
      m_userAgent(kDefaultUserAgent),
      m_describeUser(kDefaultDescribeUser),
      m_describePassword(kDefaultDescribePassword) {
  // The demultiplexer and the board both call back into this object, which turns their events into
  // calls on m_cb.
  m_demux.Init();
  m_demux.SetCB(this);
  m_board.SetCallBack(this);
}

CRtspClientHandler::~CRtspClientHandler() {
  // Detached first, so the board cannot call into a handler that is already being destroyed.
  m_board.SetCallBack(nullptr);
  while (!m_requests.IsEmpty()) delete static_cast<CStringEx*>(m_requests.RemoveHead());
  // The listeners are not owned: the entries are dropped without deleting the listeners or telling
  // them that no reply will come.
  if (!m_commandAcks.empty()) {
    CDT_TRACE(3)("has pending command,count=%d", static_cast<int>(m_commandAcks.size()));
    m_commandAcks.clear();
  }
}

CStringEx CRtspClientHandler::GetCurrentStreamUrl() { return m_board.GetCurrentStreamUrl(); }

int CRtspClientHandler::SetUserAgent(CStringEx agent) {
  m_userAgent = agent;
  return 0;
}

void CRtspClientHandler::SetServer(CStringEx host, int port) {
  m_host = host;
  m_port = port;
}

int CRtspClientHandler::SetStreamPath(CStringEx path) {
  m_streamPath = path;
  return 0;
}

void CRtspClientHandler::SetDescribeAccount(CStringEx user, CStringEx password) {
  m_describeUser = user;
  m_describePassword = password;
}

// Sends a request and keeps a heap copy of it in m_requests. OnRtspText later finds that copy by
// its CSeq, so a request whose reply matters must go through here. Returns the send result.
int CRtspClientHandler::AddRtspRequest(CStringEx request) {
  auto* copy = new CStringEx(request);
  // Reaching the threshold only leaves a trace. Nothing is dropped, since a reply that comes late
  // still has to find its request.
  if (m_requests.GetCount() >= kTooManyRequests) {
    CDT_TRACE(3)("CRtspProtocol::AddRtspRequest list count=%d too big", m_requests.GetCount());
  }
  // Queued before it is sent, so the request can already be found when its reply arrives.
  m_requests.AddTail(copy);
  return SendText(*copy);
}

namespace {
// User or password inside a URL: all but the unreserved characters are
// percent-encoded, so a space, '@', ':' or '#' cannot cut the request line.
CStringEx UrlUserInfo(const CStringEx& text) {
  static const char kHex[] = "0123456789ABCDEF";
  CStringEx out;
  for (const char* p = text.c_str(); *p != '\0'; ++p) {
    // Unsigned, so that the shift and the mask below both give 0 to 15. A signed byte of 0x80 or
    // more would turn into a negative index.
    const unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // For example '@' is 0x40 and becomes "%40"; the byte 0xC3 becomes "%C3".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The value of the reply's header (lower-case name, found in any case) into
// value; false when the header or its line end is missing.
bool HeaderValue(const char* reply, const char* name, CStringEx* value) {
  // The search runs on a lower-case copy, but the value is cut from the original at the same
  // offsets, so its letter case survives. That matters for URLs, whose paths may be
  // case-sensitive.
  CStringEx lower(reply);
  lower.MakeLower();
  // The leading line break ties the name to the start of a line, so a longer header that merely
  // ends in the same letters does not match.
  const CStringEx key = CStringEx("\r\n") + name + ": ";
  const int at = lower.Find(key);
  if (at < 0) return false;
  const int start = at + key.GetLength();
  const int end = lower.Find("\r\n", start);
  // The value is written only after both ends are found, so on false the caller's string keeps its
  // old content.
  if (end < 0) return false;
  *value = CStringEx(reply + start, end - start);
  return true;
}

// The session-level "a=control:" of the reply's description (the lines
// before its first "m="); "" when there is none or it is "*".
CStringEx SessionControl(const char* reply) {
  const char* body = strstr(reply, "\r\n\r\n");
  if (body == nullptr) return CStringEx();
  // The line break put in front lets a description whose very first line is "m=" or "a=control:"
  // match the same patterns as later lines.
  const std::string sdp = std::string("\n") + (body + 4);
  const size_t media = sdp.find("\nm=");
  const size_t at = sdp.find("\na=control:");
  // A control line after the first "m=" belongs to a single track and must not be taken for the
  // whole session.
  if (at == std::string::npos || (media != std::string::npos && at > media)) return CStringEx();
  const size_t start = at + strlen("\na=control:");
  // When the line has no end, find_first_of gives npos and the count becomes huge; substr then
  // stops at the end of the text.
  std::string value = sdp.substr(start, sdp.find_first_of("\r\n", start) - start);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  // "*" stands for the base URL itself, which is what AggregateUrl uses when this is empty.
  if (value == "*") return CStringEx();
  return CStringEx(value.c_str());
}
}  // namespace

CStringEx CRtspClientHandler::CredentialsUrl() const {
  CStringEx url;
  url.Format("rtsp://%s:%s@%s:%d/%s", UrlUserInfo(m_user).c_str(), UrlUserInfo(m_password).c_str(), m_host.c_str(), m_port,
             m_streamPath.c_str());
  return url;
}

// The Authorization line for PAUSE, TEARDOWN and a seek's PLAY. It is empty for a command device,
// whose credentials are in the URL, and as long as no challenge was answered; the callers' format
// then simply has no such line.
CStringEx CRtspClientHandler::ChallengedAuthLine(const char* method, const CStringEx& url) {
  if (IsCmdDevice() || (m_realm.IsEmpty() && !m_basicAnswered)) return CStringEx();
  return SessionAuthLine(method, url);
}

CStringEx CRtspClientHandler::BaseUrl() {
  if (!m_contentBase.IsEmpty()) {
    // The slash is stored in the member, not just in the result, because SendVideoSetup later
    // strips m_contentBase from the track's control. Without it "live" and "track1" would join to
    // "livetrack1".
    if (CStringEx::last_char_is(m_contentBase, '/') == nullptr) m_contentBase += '/';
    return m_contentBase;
  }
  CStringEx url;
  url.Format("rtsp://%s:%d/%s/", m_host.c_str(), m_port, m_streamPath.c_str());
  return url;
}

CStringEx CRtspClientHandler::AggregateUrl() {
  CStringEx base = BaseUrl();
  if (m_sessionControl.IsEmpty()) return base;
  const char* control = m_sessionControl.c_str();
  if (strncasecmp(control, "rtsp://", 7) == 0 || strncasecmp(control, "rtsps://", 8) == 0) return m_sessionControl;
  return base + m_sessionControl;
}

// Command devices are addressed with the credentials in the URL, other cameras by the aggregate
// URL and, once challenged, an Authorization line.
CStringEx CRtspClientHandler::SessionUrl() { return IsCmdDevice() ? CredentialsUrl() : AggregateUrl(); }

CStringEx CRtspClientHandler::SessionAuthLine(const char* method, const CStringEx& uri) {
  // A Basic camera checks every request that opens the stream: answering it
  // with a Digest line made of an empty realm is refused there.
  if (m_basicAnswered) return CRtspAuth::BasicLine(m_user, m_password);
  return CRtspAuth::DigestLine(m_user, m_password, m_realm, m_nonce, method, uri);
}

bool CRtspClientHandler::HasAudio() {
  // The board is its own lock; it is held while the audio description is read through the pointer.
  CAutoLock lock(&m_board);
  return m_board.GetAudioInfo()->bValid != 0;
}

int CRtspClientHandler::StartSession(CStringEx user, CStringEx password) {
  // Everything learned from a former login is forgotten here, or its realm and nonce would be used
  // with the new account. m_autoPlay is left alone, so a Play asked for before the connection was
  // up still starts once OPTIONS is answered.
  m_authRetries = kBasicRetries;
  m_state = tagRtspSessionState();
  m_user = user;
  m_password = password;
  m_realm.Empty();
  m_nonce.Empty();
  m_authPending = false;
  m_digestTried = false;
  m_basicAnswered = false;

  CStringEx req;
  if (m_loginInUrl) {
    req.Format(
        "OPTIONS rtsp://%s:%s@%s:%d/%s RTSP/1.0\r\nCSeq: %d\r\nUser-Agent: %s\r\nPrivate: NOTIFY,SDK_Version_1\r\n\r\n",
        UrlUserInfo(m_user).c_str(), UrlUserInfo(m_password).c_str(), m_host.c_str(), m_port, m_streamPath.c_str(),
        ++m_cseq, m_userAgent.c_str());
  } else {
    req.Format(
        "OPTIONS rtsp://%s:%d/%s RTSP/1.0\r\nCSeq: %d\r\nUser-Agent: %s\r\nPrivate: NOTIFY,SDK_Version_1\r\n\r\n",
        m_host.c_str(), m_port, m_streamPath.c_str(), ++m_cseq, m_userAgent.c_str());
  }
  // The reply leads to OnOptionsAck, which sets optionsOk and carries on with the DESCRIBE when a
  // stream is wanted.
  AddRtspRequest(req);
  m_state.Start();
  return 0;
}

int CRtspClientHandler::SendKeepAlive() {
  // With a session the keep-alive names it at its own address: a camera
  // that refuses the stream's URL there would end the connection on it.
  CStringEx url;
  if (HasSession() && !IsCmdDevice()) {
    url = AggregateUrl();
  } else {
    url.Format("rtsp://%s:%d/%s", m_host.c_str(), m_port, m_streamPath.c_str());
  }
  CStringEx req;
  req.Format("OPTIONS %s RTSP/1.0\r\nCSeq: %d\r\nSession: %s\r\n\r\n", url.c_str(), ++m_cseq,
             m_videoSession.c_str());
  // The answer runs through OnOptionsAck like the one to the first OPTIONS, so that method has to
  // stand being called again in mid-session.
  return AddRtspRequest(req);
}

int CRtspClientHandler::InputData(const void* data, int len) {
  return m_demux.Input(const_cast<void*>(data), len);
}

int CRtspClientHandler::SendDescribe() {
  if (!m_state.started) {
    CDT_TRACE(3)("skip %s", "CRtspClientHandler::SendDescribe");
    return -1;
  }
  // Already sent counts as success. OnDescribeAck clears the flag when the request must be
  // repeated with credentials.
  if (m_state.describeSent) return 0;
  if (!IsCmdDevice()) {
    // The translated path replaces m_streamPath, so requests built later from the path use the
    // same one.
    m_streamPath = m_board.TranslateStreamUrl(m_streamPath);
    m_board.SetCurrentStreamUrl(m_streamPath);
  }
  CStringEx url;
  // Such a path gets "cam/" in front, in this URL only; m_streamPath stays as it is. The test
  // comes before the one for command devices and so wins over it.
  if (m_streamPath.Find("realmonitor") >= 0) {
    url.Format("rtsp://%s:%d/cam/%s", m_host.c_str(), m_port, m_streamPath.c_str());
  } else if (IsCmdDevice()) {
    // The maker's command camera takes its describe account in the URL.
    url.Format("rtsp://%s:%s@%s:%d/%s", UrlUserInfo(m_describeUser).c_str(), UrlUserInfo(m_describePassword).c_str(),
               m_host.c_str(), m_port, m_streamPath.c_str());
  } else {
    url.Format("rtsp://%s:%d/%s", m_host.c_str(), m_port, m_streamPath.c_str());
  }
  CStringEx req;
  req.Format("DESCRIBE %s RTSP/1.0\r\nCSeq: %d\r\nAccept: application / sdp\r\nUser-Agent: %s\r\n", url.c_str(),
             ++m_cseq, m_userAgent.c_str());
  // Set by OnDescribeAck after a 401. The realm picks the scheme: that method empties it when the
  // camera gave no usable Digest challenge, which leads to Basic here.
  if (m_authPending) {
    if (m_realm.IsEmpty()) {
      req += CRtspAuth::BasicLine(m_user, m_password);
    } else {
      req += CRtspAuth::DigestLine(m_user, m_password, m_realm, m_nonce, "DESCRIBE", url);
    }
    // One challenge is answered once; a further 401 has to set the flag again.
    m_authPending = false;
  }
  req += "\r\n";
  AddRtspRequest(req);
  m_state.DescribeSent();
  return 0;
}

int CRtspClientHandler::SendVideoSetup() {
  CStringEx base = BaseUrl();
  CStringEx control;
  {
    CAutoLock lock(&m_board);
    tagSdpVideoInfo* video = m_board.GetVideoInfo();
    if (!m_contentBase.IsEmpty()) {
      // An absolute control URL becomes relative to the base.
      CStringEx c(video->szControl);
      c.Replace(m_contentBase, "");
      // Written back to the board, because OnSetupAck looks for this same control at the end of
      // the request URL to tell which track was answered.
      snprintf(video->szControl, sizeof video->szControl, "%s", c.c_str());
    }
    control = video->szControl;
  }
  // Video is the first track set up, so there is no session to name yet; the reply brings the id.
  return SendSetup(base, control, 0, nullptr);
}

int CRtspClientHandler::SendAudioSetup() {
  // No audio is not an error. OnSetupAck sees the same and goes on to Play without waiting for a
  // second reply.
  if (!HasAudio()) return 0;
  CStringEx base = BaseUrl();
  CStringEx control;
  {
    CAutoLock lock(&m_board);
    control = m_board.GetAudioInfo()->szControl;
  }
  // The audio track joins the video's session, even when its SETUP reply
  // named none (the line then stays, empty: cameras accept it).
  return SendSetup(base, control, 2, &m_videoSession);
}

int CRtspClientHandler::SendSetup(const CStringEx& base, const CStringEx& control, int channel,
                                  const CStringEx* session) {
  CStringEx tail;
  // Each track takes two neighbouring channels, one for RTP and the next for RTCP: 0-1 for video
  // and 2-3 for audio.
  tail.Format("Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d\r\n", channel, channel + 1);
  if (session != nullptr) {
    tail += "Session: ";
    tail += *session;
    tail += "\r\n";
  }
  CStringEx req;
  if (IsCmdDevice()) {
    // A command camera takes the credentials in the URL and no User-Agent or
    // Authorization line.
    req.Format("SETUP rtsp://%s:%s@%s:%d/%s/%s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n", UrlUserInfo(m_user).c_str(),
               UrlUserInfo(m_password).c_str(), m_host.c_str(), m_port, m_streamPath.c_str(), control.c_str(),
               ++m_cseq, tail.c_str());
  } else {
    int cseq = ++m_cseq;
    // The Authorization line covers the base URL without the track's control,
    // as the cameras check it.
    CStringEx auth = SessionAuthLine("SETUP", base);
    req.Format("SETUP %s%s RTSP/1.0\r\nCSeq: %d\r\n%sUser-Agent: %s\r\n%s\r\n", base.c_str(), control.c_str(),
               cseq, auth.c_str(), m_userAgent.c_str(), tail.c_str());
  }
  AddRtspRequest(req);
  m_state.SetupSent();
  return 0;
}

// Moves the stream one step towards playing and may be called at any stage. What cannot be sent
// yet is left to the replies: OnOptionsAck sends the DESCRIBE, OnDescribeAck the video SETUP, and
// OnSetupAck calls back here.
int CRtspClientHandler::Play() {
  // Set before the first return, because the reply handlers look at this flag to decide whether to
  // go on with the next step.
  m_autoPlay = true;
  if (!(m_state.started && m_state.optionsOk)) {
    CDT_TRACE(3)("skip %s,will auto try again when rtsp ready", "CRtspClientHandler::Play");
    return -1;
  }
  if (!m_state.describeSent) return SendDescribe();
  // Described while nobody wanted the stream: the SETUP that was skipped then.
  if (m_state.described && !m_state.setupSent) return SendVideoSetup();
  // 1 means the last SETUP was answered, 3 means paused. At 2 a PLAY is already out, and at 0 a
  // reply is still awaited that will lead back here, so both have nothing to send.
  if (m_playState != 1 && m_playState != 3) return 0;

  CStringEx url = AggregateUrl();
  int cseq = ++m_cseq;
  // After PAUSE a PLAY without a range resumes where the stream stopped; a
  // range from 0 asks a live server for a seek it cannot do (some then hang).
  const char* range = m_playState == 3 ? "" : "Range: npt=0.000-\r\n";
  CStringEx req;
  if (!m_realm.IsEmpty()) {
    CStringEx auth = CRtspAuth::DigestLine(m_user, m_password, m_realm, m_nonce, "PLAY", url);
    req.Format("PLAY %s RTSP/1.0\r\nCSeq: %d\r\n%sUser-Agent: %s\r\nSession: %s\r\n%s\r\n", url.c_str(), cseq,
               auth.c_str(), m_userAgent.c_str(), m_videoSession.c_str(), range);
  } else {
    req.Format("PLAY %s RTSP/1.0\r\nCSeq: %d\r\nUser-Agent: %s\r\nSession: %s\r\n%s\r\n", url.c_str(), cseq,
               m_userAgent.c_str(), m_videoSession.c_str(), range);
  }
  AddRtspRequest(req);
  m_stopped = false;
  // The state changes when the request is sent, not when it is answered. If the camera refuses,
  // OnStreamRefused or OnSessionLost takes it back.
  m_playState = 2;
  m_state.PlaySent();
  return 0;
}

int CRtspClientHandler::Pause() {
  if (!m_state.started) {
    CDT_TRACE(3)("skip %s", "CRtspClientHandler::Pause");
    return -1;
  }
  if (m_playState != 2) {
    // Not playing, so a pause means giving up a start that may be under way: the replies still to
    // come no longer trigger the next step.
    m_autoPlay = false;
    return -1;
  }
  // Without PAUSE support the session is ended instead, yet m_videoSession is kept. A later PLAY
  // may then be answered with kSessionNotFound, which OnSessionLost turns into a new setup.
  const char* method = m_supportsPause ? "PAUSE" : "TEARDOWN";
  const CStringEx url = SessionUrl();
  CStringEx req;
  req.Format("%s %s RTSP/1.0\r\nCSeq: %d\r\nRange: npt=0.000-\r\n%sSession: %s\r\n\r\n", method, url.c_str(),
             ++m_cseq, ChallengedAuthLine(method, url).c_str(), m_videoSession.c_str());
  AddRtspRequest(req);
  m_stopped = true;
  m_playState = 3;
  m_state.PauseSent();
  return 0;
}

int CRtspClientHandler::Teardown() {
  m_autoPlay = false;
  if (!m_state.started) {
    CDT_TRACE(3)("skip %s", "CRtspClientHandler::Teardown");
    return -1;
  }
  if (m_state.tornDown && !HasSession()) return 0;
  // Only a session the camera opened is ended; it is named, or the camera
  // cannot tell which one goes and keeps it until it times out (a camera
  // with a session limit then refuses the next client).
  if (HasSession()) {
    const CStringEx url = SessionUrl();
    CStringEx req;
    req.Format("%s %s RTSP/1.0\r\nCSeq: %d\r\nRange: npt=0.000-\r\n%sSession: %s\r\n\r\n", "TEARDOWN", url.c_str(),
               ++m_cseq, ChallengedAuthLine("TEARDOWN", url).c_str(), m_videoSession.c_str());
    // Remembered so that IsTeardownPending can tell whether this very request is still waiting for
    // its reply.
    m_teardownCSeq = m_cseq;
    AddRtspRequest(req);
  }
  // Emptied only after the request was built, since HasSession, SessionUrl and the Session line
  // are needed for it. A second Teardown then finds no session and returns 0.
  m_videoSession.Empty();
  m_audioSession.Empty();
  m_stopped = true;
  m_playState = 0;
  m_state.TeardownSent();
  return 0;
}

// A request stays in m_requests until its reply arrives, so finding the CSeq of the last TEARDOWN
// there means the camera has not confirmed it yet. 0 means none was sent.
bool CRtspClientHandler::IsTeardownPending() const {
  if (m_teardownCSeq == 0) return false;
  POSITION pos = m_requests.GetHeadPosition();
  while (pos != nullptr) {
    auto* request = static_cast<CStringEx*>(m_requests.GetNext(pos));
    if (CRtspTool(*request).GetCSeq() == m_teardownCSeq) return true;
  }
  return false;
}

int CRtspClientHandler::Seek(double npt) {
  if (m_stopped) return 0;
  // Halts the running stream before the PLAY with the new position goes out.
  Pause();
  const CStringEx url = SessionUrl();
  CStringEx req;
  req.Format("PLAY %s RTSP/1.0\r\nCSeq: %d\r\nRange: npt=%.3f\r\n%sSession: %s\r\n\r\n", url.c_str(), ++m_cseq, npt,
             ChallengedAuthLine("PLAY", url).c_str(), m_videoSession.c_str());
  AddRtspRequest(req);
  m_playState = 2;
  // Pause has just set this flag; left on, it would make the next Seek return at its first test.
  m_stopped = false;
  return 0;
}

int CRtspClientHandler::QueryVodPosition() {
  if (m_playState != 2) return -1;
  // Which position the camera is asked for depends on the kind of path. Content-Length follows the
  // chosen body, line end included: 11 bytes for the first and 14 for the second.
  const char* body = m_streamPath.Find("media=") >= 0 ? "frametime\r\n" : "videoframeno\r\n";
  CStringEx url = SessionUrl();
  CStringEx req;
  req.Format(
      "GET_PARAMETER %s RTSP/1.0\r\nCSeq: %d\r\nContent-Type: application/param\r\nContent-Length: %d\r\nSession: "
      "%s\r\nUser-Agent: %s\r\n\r\n%s",
      url.c_str(), ++m_cseq, static_cast<int>(strlen(body)), m_videoSession.c_str(), m_userAgent.c_str(), body);
  return AddRtspRequest(req);
}

int CRtspClientHandler::SetVodParam(CStringEx name, int value) {
  if (m_playState != 2) return -1;
  CStringEx body;
  // The length sent is taken from the finished body: the name "x" and the value 2 give "x:2" and a
  // line end, so Content-Length is 5.
  body.Format("%s:%d\r\n", name.c_str(), value);
  CStringEx url = SessionUrl();
  CStringEx req;
  req.Format(
      "SET_PARAMETER %s RTSP/1.0\r\nCSeq: %d\r\nContent-Type: application/param\r\nContent-Length: %d\r\nSession: "
      "%s\r\nUser-Agent: %s\r\n\r\n%s",
      url.c_str(), ++m_cseq, body.GetLength(), m_videoSession.c_str(), m_userAgent.c_str(), body.c_str());
  return AddRtspRequest(req);
}

unsigned CRtspClientHandler::GetDuration() {
  CAutoLock lock(&m_board);
  // Scales the end of the range to 90 kHz ticks, the usual RTP video clock: 10.0 gives 900000.
  return static_cast<unsigned>(m_board.GetVideoInfo()->fRangeEnd * 90000.0);
}

CSize CRtspClientHandler::GetVideoSize() {
  // The size is known only from the description, so until a DESCRIBE is accepted the answer is 0
  // by 0. GetFps gives 25 in the same situation.
  if (!m_state.described) return CSize(0, 0);
  CSize size;
  m_board.GetVideoSize(size);
  return size;
}

int CRtspClientHandler::GetFps() {
  if (!m_state.described) return 25;
  CAutoLock lock(&m_board);
  return m_board.GetVideoInfo()->nFrameRate;
}

// ---- talk

int CRtspClientHandler::StartTalk() {
  // Only one talk at a time, and only after the board reports the login as ready.
  if (m_board.GetTalkStatus() != eTalkStatus_None || m_board.IsAuthReady() == 0) return -1;
  SendSetParameter("cmd=startspeak\r\n");
  // Blocks a second StartTalk while the camera decides. SendTalkAudio keeps refusing data until
  // the status is eTalkStatus_Talking.
  m_board.SetTalkStatus(eTalkStatus_Requesting);
  return 0;
}

int CRtspClientHandler::StopTalk() {
  // Only asks the camera to stop; the talk status is not changed here.
  if (m_board.GetTalkStatus() != eTalkStatus_None) SendSetParameter("cmd=stopspeak\r\n");
  return 0;
}

int CRtspClientHandler::SendTalkAudio(const void* data, int len) {
  if (m_board.GetTalkStatus() != eTalkStatus_Talking) return -1;
  if (data == nullptr || len < 0) return -1;
  // 16 is the 4-byte interleaved header plus the 12-byte RTP header that precede the audio in the
  // frame buffer.
  if (len + 16 > kTalkFrameSize) {
    CDT_TRACE(3)("talk audio buf too small,cbAudio=%d,buf size=%d", len, kTalkFrameSize);
    CDT_ASSERT(len + 16 <= kTalkFrameSize);
    return -1;
  }
  unsigned char frame[kTalkFrameSize];
  auto* head = reinterpret_cast<tagRtspInterleavedHeader*>(frame);
  // 0x24 is '$', which marks binary data inside an RTSP connection.
  head->magic = 0x24;
  head->channel = 0;
  // The length field does not count its own 4-byte header: 160 bytes of audio give 172 here, while
  // 176 bytes are sent.
  head->SetLength(len + 12);
  memset(frame + 4, 0, 12);
  memcpy(frame + 16, data, static_cast<size_t>(len));
  return Output(frame, len + 16);
}

int CRtspClientHandler::GetTalkStatus() { return m_board.GetTalkStatus(); }

// ---- replies

int CRtspClientHandler::OnRtspText(const char* text) {
  if (text == nullptr) {
    CDT_TRACE(3)("invalid rtspsvr active msg[%s]", "(null)");
    CDT_ASSERT(text != nullptr);
    return 0;
  }
  // Text without a status line is not a reply but something the camera sent of its own accord. It
  // has no request to match and goes straight to the board.
  if (strncmp(text, "RTSP/1.0", 8) != 0) {
    CAutoLock lock(&m_board);
    m_board.ParseCmdAck(text);
    return 0;
  }
  CRtspTool reply(text);
  int cseq = reply.GetCSeq();
  POSITION pos = m_requests.GetHeadPosition();
  while (pos != nullptr) {
    // GetNext moves pos on, so the position of the current entry has to be saved for RemoveAt.
    POSITION cur = pos;
    auto* request = static_cast<CStringEx*>(m_requests.GetNext(pos));
    if (CRtspTool(*request).GetCSeq() != cseq) continue;
    // Taken out before it is handled, because the handlers append new requests to the same list
    // and the answered one must no longer count as pending. The text itself is deleted only
    // afterwards, as the handlers still read it.
    m_requests.RemoveAt(cur);
    HandleRtspAck(*request, text);
    delete request;
    return 0;
  }
  CDT_TRACE(2)("no find request CSeq for ackCSeq=%d", cseq);
  ReportError(eRtspClientError_Protocol);
  return 0;
}

int CRtspClientHandler::HandleRtspAck(const char* request, const char* reply) {
  if (request == nullptr || reply == nullptr) {
    CDT_TRACE(3)("bad string,request=[%s],ack=[%s]", Masked(request).c_str(), Masked(reply).c_str());
    return -1;
  }
  // The board parses first, since the steps below read its results: OnDescribeAck needs the codecs
  // and OnSetupAck the track controls.
  m_board.ParseRtspAck(request, reply);

  CRtspTool req(request);
  CRtspTool ack(reply);
  auto it = m_commandAcks.find(static_cast<unsigned>(req.GetCSeq()));
  if (it != m_commandAcks.end()) {
    IDeviceCommandAckListener* listener = it->second;
    // A listener gets one reply only. Its entry goes before the call, so the listener can send its
    // next command from inside the callback.
    m_commandAcks.erase(it);
    if (req.GetMethod() == eRtspMethod_GetParameter) {
      listener->OnGetRequestAck(listener, request, reply);
    } else if (req.GetMethod() == eRtspMethod_SetParameter) {
      listener->OnSetRequestAck(listener, request, reply);
    }
  }

  // Cases that end in break pass the pair on to RouteToListeners; those that return do not, which
  // includes all DESCRIBE replies and OPTIONS replies that were refused.
  switch (req.GetMethod()) {
    case eRtspMethod_Options: {
      int ret = OnOptionsAck(reply, ack.GetStatusCode());
      if (ret != 0) return ret;
      break;
    }
    case eRtspMethod_Describe: {
      return OnDescribeAck(reply, ack.GetStatusCode());
    }
    case eRtspMethod_Setup:
      if (ack.IsOK()) {
        OnSetupAck(request, reply);
      } else if (IsNoMoreStreams(ack.GetStatusCode())) {
        return OnStreamRefused(ack.GetStatusCode());
      }
      break;
    case eRtspMethod_Play:
      if (IsNoMoreStreams(ack.GetStatusCode())) return OnStreamRefused(ack.GetStatusCode());
      if (ack.GetStatusCode() == kSessionNotFound) return OnSessionLost();
      // A PLAY that worked allows one more automatic recovery by OnSessionLost.
      if (ack.IsOK()) m_sessionLostAgain = false;
      break;
    case eRtspMethod_None:
      CDT_ASSERT(!"reply to a request without a known method");
      break;
    default:
      break;
  }
  RouteToListeners(request, reply);
  return 0;
}

int CRtspClientHandler::OnOptionsAck(const char* reply, int status) {
  // For a "realmonitor" path a status other than 200 is let through, and the session goes on as if
  // OPTIONS had succeeded.
  if (status != 200 && m_streamPath.Find("realmonitor") < 0) {
    return ReportError(status == 401 ? eRtspClientError_Auth : eRtspClientError_Protocol);
  }
  m_supportsPause = strstr(reply, "PAUSE,") != nullptr;
  m_sdkVersion = strstr(reply, "SDK_Version_") != nullptr;
  m_cmdSupported = strstr(reply, "CMD") != nullptr;
  m_korvix = strstr(reply, "korvix") != nullptr;
  m_state.optionsOk = true;
  // Keep-alive replies come through here too. That starts no second DESCRIBE, because SendDescribe
  // returns at once when one was already sent.
  if (m_autoPlay) SendDescribe();
  SendSetParameter("cmd=notify\r\n");
  SendGetParameter("cmd=action\r\n");
  return 0;
}

int CRtspClientHandler::OnDescribeAck(const char* reply, int status) {
  if (status == 401) {
    // The Digest answer was already refused, so the account is wrong as far as the camera is
    // concerned; trying again would loop.
    if (m_digestTried) return ReportError(eRtspClientError_Auth);
    if (strstr(reply, "WWW-Authenticate") == nullptr) {
      if (!IsCmdDevice()) m_streamPath.Empty();
      return ReportError(eRtspClientError_Auth);
    }
    CStringEx realm, nonce;
    CRtspAuth::ParseChallenge(reply, realm, nonce);
    if (!realm.IsEmpty() && !nonce.IsEmpty()) {
      m_digestTried = true;
      m_basicAnswered = false;
      m_realm = realm;
      m_nonce = nonce;
      m_authPending = true;
      // Without this SendDescribe would take the DESCRIBE as already sent and return without
      // answering the challenge.
      m_state.describeSent = false;
      SendDescribe();
      return 0;
    }
    // The empty realm is what makes SendDescribe choose Basic, so a leftover from an earlier
    // challenge must not remain.
    m_realm.Empty();
    m_nonce.Empty();
    m_authPending = true;
    // Counts down before the test: with 2 left, two Basic answers go out (1, then 0) and the next
    // 401 ends in the error.
    if (--m_authRetries < 0) return ReportError(eRtspClientError_Auth);
    m_basicAnswered = true;
    m_state.describeSent = false;
    SendDescribe();
    return 0;
  }
  if (status == 404) {
    // The refused path is forgotten, except on a command device. Later requests have none until
    // SetStreamPath or the translation in SendDescribe supplies one.
    if (!IsCmdDevice()) m_streamPath.Empty();
    return ReportError(eRtspClientError_NotFound);
  }
  if (strstr(reply, "200 OK") == nullptr) {
    CDT_TRACE(3)("describe ack fail,ack=[%s]", Masked(reply).c_str());
    if (!IsCmdDevice()) m_streamPath.Empty();
    // Refused for another reason than the credentials: not an authentication failure.
    return ReportError(eRtspClientError_Protocol);
  }

  {
    CAutoLock lock(&m_board);
    // Told to the demultiplexer now, before any PLAY can bring video that depends on the codec.
    m_demux.SetH265(strcmp(m_board.GetVideoInfo()->szCodec, "H265") == 0 ? 1 : 0);
    const tagSdpAudioInfo* audio = m_board.GetAudioInfo();
    const bool g711 = strcmp(audio->szCodec, "ALAW") == 0 || strcmp(audio->szCodec, "PCMU") == 0;
    // G.711 normally has a fixed payload type, 8 for A-law and 0 for mu-law. A camera that uses a
    // dynamic one needs a mapping: ALAW on 104 is passed as 104 and 8, PCMU on 97 as 97 and 0.
    // Types 96 and 99 are left out, and -1 means no mapping.
    const bool dynamic = audio->bValid != 0 && g711 && audio->nPayloadType >= 96 && audio->nPayloadType <= 127 &&
                         audio->nPayloadType != 96 && audio->nPayloadType != 99;
    m_demux.SetDynamicAudio(dynamic ? audio->nPayloadType : -1, strcmp(audio->szCodec, "ALAW") == 0 ? 8 : 0);
  }
  // The base of the control URLs: Content-Base, else Content-Location (a
  // header without its line end leaves the base as it was).
  if (!HeaderValue(reply, "content-base", &m_contentBase)) HeaderValue(reply, "content-location", &m_contentBase);
  m_sessionControl = SessionControl(reply);
  SendGetParameter("cmd=fps\r\n");
  SendGetParameter("cmd=bps\r\n");
  // When nobody wants the stream, the chain stops here. A later Play sees described without
  // setupSent and sends this SETUP itself.
  if (m_autoPlay) SendVideoSetup();
  m_state.described = true;
  m_authRetries = kBasicRetries;
  return 0;
}

int CRtspClientHandler::OnSetupAck(const char* request, const char* reply) {
  CStringEx videoControl, audioControl;
  bool audio = false;
  {
    CAutoLock lock(&m_board);
    videoControl = m_board.GetVideoInfo()->szControl;
    audio = m_board.GetAudioInfo()->bValid != 0;
    if (audio) audioControl = m_board.GetAudioInfo()->szControl;
  }
  // The reply does not name its track, so the end of the request URL decides: with the control
  // "track1" the request line must end in "/track1 RTSP/1.0".
  CStringEx videoTail = CStringEx("/") + videoControl + " RTSP/1.0\r\n";
  CStringEx audioTail = CStringEx("/") + audioControl + " RTSP/1.0\r\n";
  bool isVideo = strstr(request, videoTail) != nullptr;
  // Without audio the control is empty and the tail would be "/ RTSP/1.0", which could match a URL
  // that ends in a slash; hence the test first.
  bool isAudio = audio && strstr(request, audioTail) != nullptr;
  CDT_ASSERT(isVideo != isAudio);
  if (isVideo && isAudio) isVideo = false;  // the later SETUP of the two is the audio one

  // The id ends at ";" or at the end of its line; a session without
  // parameters has no ";" at all.
  const char* p = strstr(reply, "Session: ");
  if (p != nullptr) {
    p += strlen("Session: ");
    size_t len = strcspn(p, ";\r\n");
    if (len > 0) {
      int max = isVideo ? kMaxVideoSession : kMaxAudioSession;
      // An id longer than the limit for its track is cut to that limit.
      CStringEx id(p, len > static_cast<size_t>(max) ? max : static_cast<int>(len));
      if (isVideo) {
        m_videoSession = id;
      } else if (isAudio) {
        m_audioSession = id;
      }
    }
  }
  if (isVideo) SendAudioSetup();
  // Play waits for the last track: the audio reply when there is audio, else the video reply.
  // m_playState must be 1 before the call, or Play would return without sending.
  if (isAudio || !audio) {
    m_playState = 1;
    if (m_autoPlay) Play();
  }
  return 0;
}

// 453 is "Not Enough Bandwidth" and 503 "Service Unavailable"; both are taken to mean that the
// camera has no stream left to give.
bool CRtspClientHandler::IsNoMoreStreams(int status) { return status == 453 || status == 503; }

int CRtspClientHandler::OnStreamRefused(int status) {
  CDT_TRACE(3)("the camera allows no further stream,status=%d,host=%s", status, m_host.c_str());
  // A session the camera opened before it refused (a PLAY refused) is ended;
  // either way the next Play starts from the DESCRIBE.
  if (HasSession()) {
    Teardown();
  } else {
    m_autoPlay = false;
    m_playState = 0;
    const bool answered = m_state.optionsOk;
    // Same reset as in TeardownSent, but without a request, as there is no session to end. started
    // and optionsOk are restored because the connection itself is still up.
    m_state = tagRtspSessionState();
    m_state.started = true;
    m_state.optionsOk = answered;
  }
  return ReportError(eRtspClientError_NoMoreStreams);
}

int CRtspClientHandler::OnSessionLost() {
  // The camera no longer knows the session (a camera without PAUSE was paused
  // with a TEARDOWN, or the session timed out): a wanted stream is set up
  // anew at once rather than at the stall check's reconnect.
  CDT_TRACE(3)("the camera lost the session,set up again,host=%s", m_host.c_str());
  // A camera that forgets every new session too is not asked in a loop.
  if (m_sessionLostAgain) return ReportError(eRtspClientError_Protocol);
  m_sessionLostAgain = true;
  const bool wanted = m_autoPlay;
  m_videoSession.Empty();
  m_audioSession.Empty();
  m_playState = 0;
  const bool answered = m_state.optionsOk;
  m_state = tagRtspSessionState();
  m_state.started = true;
  m_state.optionsOk = answered;
  // With describeSent cleared by the reset, this begins at the DESCRIBE. If no stream is wanted,
  // the handler just stays ready for a later Play.
  if (wanted) Play();
  return 0;
}

int CRtspClientHandler::ReportError(eRtspClientError code) {
  if (m_cb != nullptr) m_cb->OnRtspError(this, code);
  // The fixed -1 lets a caller report and fail in one return statement.
  return -1;
}

// ---- demultiplexer

int CRtspClientHandler::OnDemuxError(const char* /*desc*/) { return 0; }

int CRtspClientHandler::OnVideoFrame(int codec, unsigned char* data, int length, unsigned long timestamp,
                                     tagRTPExtension* ext) {
  // Without a callback the frame is dropped and still counts as handled; the audio path does the
  // same.
  if (m_cb != nullptr) m_cb->OnRtspVideoFrame(this, static_cast<unsigned long>(codec), data, length, timestamp, ext);
  return 0;
}

int CRtspClientHandler::OnAudioFrame(int payloadType, unsigned char* data, int length, unsigned long timestamp) {
  if (m_cb != nullptr) m_cb->OnRtspAudioFrame(this, static_cast<unsigned long>(payloadType), data, length, timestamp);
  return 0;
}

int CRtspClientHandler::OnDownloadData(unsigned char* data, int length, bool marker, bool padding) {
  CDT_ASSERT(m_cb != nullptr);
  if (m_cb != nullptr) m_cb->OnDemuxDownloadFile(this, data, length, marker, padding);
  return 0;
}

int CRtspClientHandler::OnAlarmText(CStringEx text) {
  CDT_ASSERT(m_cb != nullptr);
  if (m_cb != nullptr) m_cb->OnAlarmMessage(this, text);
  return 0;
}

int CRtspClientHandler::OnBoardMsg(int code) {
  for (const auto& e : kBoardMsgs) {
    if (e.board != code) continue;
    if (m_cb != nullptr) m_cb->OnRtspMsg(this, e.msg);
    return 0;
  }
  // A board code missing from the table is traced and otherwise ignored, so a new one reaches the
  // owner only after it is added to kBoardMsgs.
  CDT_TRACE(3)("unknown msg=%d", code);
  return 0;
}
