/*
 * Runs an RTSP client session over one TCP connection: login commands, then DESCRIBE, SETUP and
 * PLAY, then media and command replies on the same socket. Connect opens the socket and starts
 * RtspLoopThread, whose event callbacks reach OnReadSockets and OnTimer. DispatchByState hands a
 * received block to the login handler, the set-up steps or the running parser according to
 * m_state, and a successful step sends the next request. QxpLogin and OpenStream meanwhile wait on
 * m_loginEvent. Replies to commands queue in m_replies for the timer or FindReplyBySeq.
 */
#include "rtspprotocol.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base64.h"
#include "kxstring.h"
#include "kxtrace.h"
#include "osthread.h"
#include "ossocket.h"
#include "platform/authparams.h"
#include "platform/secrets.h"
#include "rtspmd5.h"
#include "sockev.h"

#define RTSP_TRACE(level) ::kxnet::_CDT("rtspprotocol", __LINE__, (level))

namespace kxnet {

namespace {

// Limits one whole SendData call, counted from the moment it holds the send lock, not each partial
// write.
constexpr int kSendTimeoutMs = 5000;
constexpr int kRtspRcvBuf = 2097152;

// The cast to unsigned char matters: tolower is undefined for negative values, which UTF-8 bytes
// become where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}
// Looks at no more than max + 1 bytes, so a 256-byte field without a terminator is read with max
// 255 to its end and no further, then cut to 255. Null gives an empty string.
std::string Limit(const char* text, size_t max) {
  std::string s = text != nullptr ? std::string(text, strnlen(text, max + 1)) : std::string();
  if (s.size() > max) s.resize(max);
  return s;
}
bool Contains(const std::string& s, const char* sub) { return s.find(sub) != std::string::npos; }

// The text between key and the next term after it; false when either is missing.
// The key counts only where a name starts ("enable=" not in "ddnsenable=").
bool Between(const std::string& s, const char* key, const char* term, std::string* out) {
  const int found = FindNamedKey(CKxString(s), key);
  if (found < 0) return false;
  const size_t at = static_cast<size_t>(found) + strlen(key);
  size_t end = s.find(term, at);
  // A value cut off before its terminator counts as missing: "mode=2" without the ";" fails, and
  // out keeps what it held.
  if (end == std::string::npos) return false;
  *out = s.substr(at, end - at);
  return true;
}

// Maps the TYPE word of an alarm text to the code given to the alarm callback. The match is exact,
// case included. The four ALARMIN inputs share 0x8, so a receiver has to read the text to tell
// them apart.
struct AlarmType {
  const char* name;
  int code;
};
constexpr AlarmType kAlarmTypes[] = {
    {"MOTIONDETECT", 0x4},   {"ALARMIN0", 0x8},       {"ALARMIN1", 0x8},      {"ALARMIN2", 0x8},
    {"ALARMIN3", 0x8},       {"VIDEOSHIELD", 0x10},   {"VIDEOLOSS", 0x20},    {"CABDIS", 0x40},
    {"IPCONFLICT", 0x80},    {"DISKFULL", 0x100},     {"DISKERR", 0x200},     {"VGLINEDETECT", 0x400},
    {"VGRECTDETECT", 0x800}, {"HUMANDETECT", 0x1000},
};

}  // namespace

// The connection's loop: one pass at a time, so that a stop request made
// before the loop first runs is never lost (libevent clears a pending break
// when a loop starts).
class RtspLoopThread : public COsThread {
 public:
  explicit RtspLoopThread(CRTSPProtocol* owner) : m_owner(owner) {}
  ~RtspLoopThread() override { Stop(); }
  std::atomic<bool> stop{false};

 protected:
  void* Thread() override {
    // Stored before the first pass, so that callbacks run by this loop find OnLoopThread true.
    m_owner->m_loopThreadId.store(std::this_thread::get_id());
    ThreadStarted();
    while (!stop.load()) event_base_loop(m_owner->m_base, EVLOOP_ONCE);
    return nullptr;
  }

 private:
  CRTSPProtocol* m_owner;
};

CRTSPProtocol::CRTSPProtocol() {
  m_loginEvent = EventCreate(false, false);
  FullReset();
}

// Virtual calls reach only this class from here, so a derived class with its own sockets or
// buffers has to disconnect in its own destructor. The loop must have ended before
// DetachFromSockev frees the events and the base it runs on.
CRTSPProtocol::~CRTSPProtocol() {
  DisConnect();
  StopLoop();
  DetachFromSockev();
}

// Resets what belongs to one connection; m_authMode and m_streamInfo survive and are cleared by
// FullReset. Connect stops the loop first, because the loop thread uses fields such as m_accumFill
// without a lock.
void CRTSPProtocol::ResetConnection() {
  m_cseq = 1;
  // Below zero means no set-up request is outstanding, and DispatchSetupBlock then skips its CSeq
  // comparison.
  m_setupCSeq = -1;
  m_port = 554;
  m_clientPort = m_clientPort2 = 0;
  m_videoServerPort = m_audioServerPort = 0;
  m_state = kStateIdle;
  m_transport = 0;
  m_hasAudio = 1;
  m_codecId = 4;
  m_h265 = 0;
  m_vps.length = m_sps.length = m_pps.length = 0;
  m_resync = true;
  m_accumFill = 0;
  m_skipBytes = 0;
  m_failReported = false;
  {
    std::lock_guard<std::recursive_mutex> hold(m_requestLock);
    m_replies.clear();
  }
  {
    std::lock_guard<std::mutex> hold(m_textLock);
    m_alarmText.clear();
    m_sessionId.clear();
  }
  m_lastError = 0;
}

void CRTSPProtocol::FullReset() {
  m_authMode = 1;
  memset(&m_streamInfo, 0, sizeof m_streamInfo);
  ResetConnection();
}

bool CRTSPProtocol::OnLoopThread() const { return m_loopThreadId.load() == std::this_thread::get_id(); }

// A numeric IPv4 address is returned without asking the resolver. An empty result means failure,
// which Connect turns into kRtspNoConnectInfo.
std::string CRTSPProtocol::ResolveAddress(const std::string& host) {
  if (host.empty()) return std::string();
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) return host;
  char out[64] = {};
  if (!ResolveHost(host.c_str(), out, sizeof out)) return std::string();
  return out;
}

// m_url is a snapshot of the address, path and credentials, so it has to be built again when one
// of them changes; Connect and OpenStream do so after storing theirs.
void CRTSPProtocol::BuildRequestUrl() {
  char url[256];
  if (!m_user.empty() || !m_password.empty()) {
    snprintf(url, sizeof url, "rtsp://%s:%s@%s/%s", m_user.c_str(), m_password.c_str(), m_address.c_str(),
             m_path.c_str());
  } else {
    snprintf(url, sizeof url, "rtsp://%s:%d/%s", m_address.c_str(), m_port, m_path.c_str());
  }
  m_url = url;
}

// Success means the TCP connection is up and the loop thread runs; login and media set-up are
// separate calls. m_connecting is tested before m_connLock is taken, so a second caller is turned
// away at once instead of queueing behind a connect that may wait kConnectTimeoutSec.
int CRTSPProtocol::Connect(RTSP_CONNECT_INFO* info) {
  if (m_connecting.load()) return kRtspConnectBusy;
  std::lock_guard<std::mutex> hold(m_connLock);
  try {
    // A previous connection's loop and sockets go first.
    StopLoop();
    CloseRtspSocket();
    ResetConnection();
    if (info == nullptr) {
      RTSP_TRACE(kTraceWarn)("RTSP_Connect : RTSP_CheckConnectInfo Failed.");
      return kRtspNoConnectInfo;
    }
    std::string path = Lower(Limit(info->path, 255));
    // The caller's structure is written to: it gets its path back in lower case.
    snprintf(info->path, sizeof info->path, "%s", path.c_str());
    {
      std::lock_guard<std::mutex> t(m_textLock);
      m_streamName = path;
    }
    std::string address = Limit(info->address, 255);
    std::string alt = Limit(info->altHost, 255);
    // altHost, when given, is the host really connected to, while address still goes into the
    // request URLs. The numeric result becomes m_peerAddress, against which unicast UDP packets
    // are checked.
    std::string resolved = ResolveAddress(alt.empty() ? address : alt);
    if (resolved.empty()) return kRtspNoConnectInfo;

    SOCKET s = platform::Socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
      RTSP_TRACE(kTraceWarn)("RTSP_Connect : Socket Failed.(%s:%s)", address.c_str(), path.c_str());
      return kRtspSocketFailed;
    }
    // Must come before the connect, so that poll can bound the wait. Later it also keeps a read on
    // the loop thread from blocking.
    if (platform::SetNonBlocking(s, 1) != 0) {
      platform::CloseSocket(s);
      return kRtspNonBlockFailed;
    }
    int on = 1;
    if (platform::SetSockOpt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
      RTSP_TRACE(kTraceWarn)("setsockopt SO_REUSEADDR failed %d", platform::WSAGetLastError());
    }
    int rcv = kRtspRcvBuf;
    if (platform::SetSockOpt(s, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv) != 0) {
      RTSP_TRACE(kTraceWarn)("setsockopt SO_RCVBUF failed %d", platform::WSAGetLastError());
    }
    // With l_onoff at 0, closing returns at once and the system still tries to deliver what is
    // queued, such as a TEARDOWN.
    linger lg{0, 0};
    if (platform::SetSockOpt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) {
      RTSP_TRACE(kTraceWarn)("setsockopt SO_LINGER failed %d", platform::WSAGetLastError());
    }

    m_connecting = true;
    // Cleared before the attempt so that an earlier Close does not cancel this one. A Close during
    // the poll below sets it again and ends the wait.
    m_wake.Reset();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(info->port));
    inet_pton(AF_INET, resolved.c_str(), &sa.sin_addr);
    bool made = platform::Connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    int err = platform::WSAGetLastError();
    if (!made && err == platform::WSAEWOULDBLOCK) {
      pollfd fds[2] = {{static_cast<int>(s), POLLOUT, 0}, {m_wake.fd(), POLLIN, 0}};
      int n = poll(fds, m_wake.valid() ? 2 : 1, kConnectTimeoutSec * 1000);
      // Being writable does not prove success, since a refused connection becomes writable too;
      // the pending socket error decides. A wake-up from Close counts as failure even if the
      // connection was just made. With m_wake invalid, its entry is not polled and revents stays
      // 0.
      made = n > 0 && (fds[0].revents & POLLOUT) != 0 && (fds[1].revents & POLLIN) == 0 &&
             platform::TakeSocketError(s) == 0;
    }
    m_connecting = false;
    if (!made) {
      if (err == platform::WSAENOBUFS) RTSP_TRACE(kTraceWarn)("CRTSPProtocol::Connect Connect RTSP Failed. WSAENOBUFS");
      platform::CloseSocket(s);
      m_lastError = kRtspConnectFailed;
      ReportStatus(kStatusConnectFailed);
      return kRtspConnectFailed;
    }
    // m_socket owns the descriptor from here. The failure returns below leave it open for
    // CloseRtspSocket, which the next Connect or DisConnect calls.
    m_socket = s;
    m_transport = info->transport;
    m_port = info->port;
    m_path = path;
    m_altHost = alt;
    m_user = Limit(info->userName, 255);
    m_password = Limit(info->password, 255);
    m_address = address;
    m_peerAddress = resolved;
    BuildRequestUrl();
    m_lastError = 0;
    if (!m_recv) m_recv.reset(new (std::nothrow) uint8_t[kRecvSize]);
    if (!m_recv) return kRtspNoBuffer;
    // A UDP session creates its media sockets in this virtual call, and AttachRtspToSockev
    // registers them, so the two cannot be swapped. The thread starts last, once everything it
    // reads is in place.
    SetClientPorts();
    if (AttachRtspToSockev() == 0) {
      RTSP_TRACE(kTraceWarn)("FATAL ERROR in AttachRtspToSockev\n");
      return -1;
    }
    m_loop = std::make_unique<RtspLoopThread>(this);
    if (m_loop->Start() != 0 || !m_loop->IsRunning()) return -1;
    return kRtspOk;
  } catch (...) {
    m_connecting = false;
    RTSP_TRACE(kTraceError)("catch CRTSPProtocol::Connect");
    return -1;
  }
}

// Sends only the first query. The loop thread sends the following ones from HandleLoginReply:
// authentication mode, a user check where needed, showweb, then devvecfg, whose reply sets
// kStateRunning and ends the wait.
int CRTSPProtocol::QxpLogin() {
  // Ready for the signal before the first reply can come.
  m_loginEvent->Reset();
  m_waiting = true;
  SendLoginQuery("version -act list", kStateVersionQuery);
  return WaitForLoginEvent(kStateRunning);
}

std::string CRTSPProtocol::Realm() {
  std::lock_guard<std::mutex> hold(m_textLock);
  return m_realm;
}

int CRTSPProtocol::SendLoginCommand(const char* command) {
  // Content-Length includes the added line end: "version -act list" has 17 characters, so the
  // header says 19.
  std::string body = std::string(command != nullptr ? command : "") + "\r\n";
  char head[256];
  int n = snprintf(head, sizeof head, "%s * %s\r\nCSeq: %d\r\nAccept:TEXT/QXP\r\nContent-Length:%d\r\n\r\n", "CMD",
                   "RTSP/1.0", m_cseq.fetch_add(1), static_cast<int>(body.size()));
  if (n <= 0) return kRtspCmdHeadFailed;
  std::string req = std::string(head, n) + body;
  if (SendData(req.data(), static_cast<int>(req.size())) != kRtspOk) {
    RTSP_TRACE(kTraceWarn)("%s error = %d\n", "SendGetAuthModeRequest : Send Des Failed.", kRtspSendFailed);
    return kRtspSendFailed;
  }
  return kRtspOk;
}

// The state is set before the send: the first query goes out on the caller's
// thread and its reply may be read before the send returns.
int CRTSPProtocol::SendLoginQuery(const char* command, int state) {
  int old = m_state.exchange(state);
  int r = SendLoginCommand(command);
  if (r != kRtspOk) m_state.store(old);
  return r;
}

// Chooses the step after the authentication mode. Mode 0 skips the user check. Version 2.0 fetches
// the user list, which is compared here. Otherwise the server checks the user, and mode 2 sends
// the MD5 of user:realm:password in place of the password.
int CRTSPProtocol::AfterAuthMode() {
  if (m_authMode.load() == 0) return SendLoginQuery("showweb -act list", kStateHardwareQuery);
  if (GetProtocolVersion() == "2.0") return SendLoginQuery("userpasswd -act list", kStateUserList);
  char check[1024];
  if (m_authMode.load() == 2) {
    std::string ha1 = Md5Hex(m_user + ":" + Realm() + ":" + m_password);
    snprintf(check, sizeof check, "checkuser  -act set -user %s -password %s", m_user.c_str(), ha1.c_str());
  } else {
    snprintf(check, sizeof check, "checkuser -act set -user %s -password %s", m_user.c_str(), m_password.c_str());
  }
  return SendLoginQuery(check, kStateUserCheck);
}

// Returns 0 when the login can go on, kStepFailed when the reply lacks what the step needs, and -1
// when the next query was not sent or the version is unknown. DispatchByState ends the caller's
// wait early only for positive results.
int CRTSPProtocol::HandleLoginReply(int state, const std::string& r) {
  static constexpr int kStepFailed = 1;
  if (!Contains(r, "200 OK") || !Contains(r, "[Success]")) return kStepFailed;
  std::string value;
  switch (state) {
    case kStateVersionQuery: {
      if (!Between(r, "qxpver=", ";", &value)) return kStepFailed;
      {
        std::lock_guard<std::mutex> hold(m_textLock);
        m_version = value;
      }
      if (value == "2.0") return SendLoginQuery("authen -act list", kStateAuthQuery) == kRtspOk ? 0 : -1;
      if (value == "3.0") return SendLoginQuery("authmode -act list", kStateAuthQuery) == kRtspOk ? 0 : -1;
      return -1;  // no command set speaks it: the wait runs out
    }
    case kStateAuthQuery: {
      const bool v2 = GetProtocolVersion() == "2.0";
      // Both names end up in m_authMode, so "enable=0" from version 2.0 skips the user check just
      // as "mode=0" does.
      if (!Between(r, v2 ? "enable=" : "mode=", ";", &value)) return kStepFailed;
      m_authMode = atoi(value.c_str());
      if (!v2 && m_authMode.load() == 2) {
        std::string realm;
        if (!Between(r, "realm=", ";", &realm)) return kStepFailed;
        // Stored before AfterAuthMode, which hashes it into the checkuser command.
        SetRealm(realm);
      }
      return AfterAuthMode() == kRtspOk ? 0 : -1;
    }
    case kStateUserList: {
      // The reply holds every user's password: it is never traced.
      bool found = false;
      // Tries user0 with passwd0, user1 with passwd1 and so on. The first missing number ends the
      // search, so a gap hides the entries behind it. Name and password must match exactly, case
      // included.
      for (int i = 0; !found; ++i) {
        char key[32];
        snprintf(key, sizeof key, "user%d=", i);
        CKxString name, passwd;
        if (!GetNamedKeyValue(r, key, ";", name)) break;
        snprintf(key, sizeof key, "passwd%d=", i);
        if (!GetNamedKeyValue(r, key, ";", passwd)) break;
        found = name.str() == m_user && passwd.str() == m_password;
      }
      if (!found) {
        // The loop thread still watches the descriptor: shut it down here,
        // DisConnect closes it; the refusal is the one status reported.
        m_failReported = true;
        {
          std::lock_guard<std::mutex> hold(m_sendLock);
          SOCKET s = m_socket.load();
          if (s != INVALID_SOCKET) platform::Shutdown(s, SHUT_RDWR);
        }
        m_lastError = kRtspPasswordRejected;
        ReportStatus(kStatusUserRejected);
        return kRtspPasswordRejected;
      }
      return SendLoginQuery("showweb -act list", kStateHardwareQuery) == kRtspOk ? 0 : -1;
    }
    case kStateUserCheck:
      return SendLoginQuery("showweb -act list", kStateHardwareQuery) == kRtspOk ? 0 : -1;
    case kStateHardwareQuery: {
      m_newPelco = Contains(r, "new_pelco=1") ? 1 : 0;
      int ptz = 0, grain = 0;
      if (Between(r, "ptz_ctrl=", ";", &value)) ptz = atoi(value.c_str());
      if (Between(r, "graintype=", ";", &value)) grain = atoi(value.c_str());
      m_ptzFlag = ptz;
      m_capability[1] = grain;
      m_capability[2] = ptz != 0 ? 1 : 0;
      // Version 3.0 overrides the two flags whatever the reply said, while m_capability keeps the
      // values that were read.
      if (GetProtocolVersion() == "3.0") {
        m_newPelco = 1;
        m_ptzFlag = 1;
      }
      return SendLoginQuery("devvecfg -act list", kStateChannelQuery) == kRtspOk ? 0 : -1;
    }
    case kStateChannelQuery: {
      std::string list;
      std::string first;
      if (Contains(r, "gnum")) {
        list = "stream1,stream2,";
      } else if (!Contains(r, "capabiliby")) {
        list = "0";
      } else {
        static constexpr const char* kNames[] = {"QCIF", "CIF", "D1", "720P", "UVGA", "1080P"};
        size_t from = 0;
        // Takes at most two vi and enctype pairs. "vi:0," with "enctype:3," gives "1/720P,", as
        // the channel is counted from 1 and 3 indexes kNames; an enctype outside 0 to 5 shows as
        // "-". After each pair the search continues just behind its enctype.
        for (int n = 0; n < 2; ++n) {
          std::string rest = r.substr(from);
          std::string vi, enc;
          if (!Between(rest, "vi:", ",", &vi) || !Between(rest, "enctype:", ",", &enc)) return kStepFailed;
          const int index = atoi(enc.c_str());
          char entry[64];
          snprintf(entry, sizeof entry, "%d/%s,", atoi(vi.c_str()) + 1,
                   index >= 0 && index <= 5 ? kNames[index] : "-");
          list += entry;
          if (first.empty()) first = entry;
          size_t at = rest.find("enctype:");
          from += at + strlen("enctype:");
          if (r.find("enctype:", from) == std::string::npos) break;
        }
      }
      {
        std::lock_guard<std::mutex> hold(m_textLock);
        m_channelList = list;
        if (m_streamName.empty() && !first.empty()) m_streamName = first;
      }
      // Set before the signal, because the woken thread compares m_state with kStateRunning.
      m_state = kStateRunning;
      SignalLoginEvent();
      return 0;
    }
    default:
      return 0;
  }
}

// Returns 1 for success and 0 for failure, the reverse of the sockev calls inside.
// DetachFromSockev takes the same lock, so it has to run before the lock is taken here.
int CRTSPProtocol::AttachRtspToSockev() {
  DetachFromSockev();
  std::lock_guard<std::mutex> hold(sockev_lock());
  if (m_base == nullptr) m_base = sockev_base_new();
  if (m_base == nullptr) {
    RTSP_TRACE(kTraceWarn)("sockev_new falied");
    return 0;
  }
  if (sockev_new(m_base, m_socket.load(), &m_readEvent, &OnSockevRead, this) != 0) return 0;
  if (sockev_timer_new(m_base, 0, 50000, &m_timerEvent, &OnSockevTimer, this) != 0) return 0;
  return 1;
}

// Frees the events before the base they are registered with. The loop thread must have stopped,
// since it runs on m_base.
void CRTSPProtocol::DetachFromSockev() {
  std::lock_guard<std::mutex> hold(sockev_lock());
  for (event** ev : {&m_readEvent, &m_timerEvent, &m_videoEvent, &m_audioEvent}) {
    sockev_event_free(*ev);
    *ev = nullptr;
  }
  sockev_base_free(m_base);
  m_base = nullptr;
}

// Serves the RTSP and the media sockets alike; the virtual OnReadSockets tells them apart by
// descriptor.
void CRTSPProtocol::OnSockevRead(int fd, short /*flags*/, void* arg) {
  static_cast<CRTSPProtocol*>(arg)->OnReadSockets(static_cast<SOCKET>(fd));
}

void CRTSPProtocol::OnSockevTimer(int /*fd*/, short /*flags*/, void* arg) {
  static_cast<CRTSPProtocol*>(arg)->OnTimer();
}

void CRTSPProtocol::StopLoop() {
  if (m_loop == nullptr) return;
  m_loop->stop = true;
  // The flag is already set when the loop is broken, so Thread() sees it as soon as its pass
  // returns. In the reverse order it could begin another pass and sleep until the next event.
  if (m_base != nullptr) sockev_loopbreak(m_base);
  if (OnLoopThread()) return;  // a callback of this loop: joined at the next Connect or the end
  m_loop->Stop();
  m_loop.reset();
  // The system may reuse the id of a joined thread, and a stale one would make OnLoopThread true
  // for a stranger.
  m_loopThreadId.store(std::thread::id());
}

// The exchange lets one caller alone close the descriptor. m_sendLock makes the close wait for a
// SendData in progress, which would otherwise write to a closed or reused number.
void CRTSPProtocol::CloseRtspSocket() {
  std::lock_guard<std::mutex> hold(m_sendLock);
  SOCKET s = m_socket.exchange(INVALID_SOCKET);
  if (s == INVALID_SOCKET) return;
  platform::Shutdown(s, SHUT_RDWR);
  platform::CloseSocket(s);
}

int CRTSPProtocol::IsRunning() { return m_loop != nullptr && m_loop->IsRunning() ? 1 : 0; }

// The callback runs under m_callbackLock. The lock is recursive, so the callback may itself call
// SetStatusCallback; from another thread that call waits until the running callback has returned.
void CRTSPProtocol::ReportStatus(int code) {
  std::lock_guard<std::recursive_mutex> hold(m_callbackLock);
  if (m_statusCallback != nullptr) m_statusCallback(m_statusOwner, code, m_statusContext);
}

int CRTSPProtocol::SetStatusCallback(KX_HANDLE owner, KX_STATUS_CALLBACK callback, void* context) {
  std::lock_guard<std::recursive_mutex> hold(m_callbackLock);
  m_statusOwner = owner;
  m_statusCallback = callback;
  m_statusContext = context;
  return 0;
}

int CRTSPProtocol::SetStreamCallbacks(KX_HANDLE owner, KX_STREAM_CALLBACK data, KX_STREAM_CALLBACK alarm,
                                      void* context) {
  std::lock_guard<std::mutex> hold(m_streamCbLock);
  m_streamCb = {owner, data, alarm, context};
  return 0;
}

// Returns a copy, so the caller can run a callback without holding m_streamCbLock.
CRTSPProtocol::StreamCallbacks CRTSPProtocol::GetStreamCallbacks() {
  std::lock_guard<std::mutex> hold(m_streamCbLock);
  return m_streamCb;
}

void CRTSPProtocol::SetReplyCallback(RtspReplyCallback callback, void* context) {
  std::lock_guard<std::recursive_mutex> hold(m_requestLock);
  m_replyCallback = callback;
  m_replyContext = context;
}

void CRTSPProtocol::SetRealm(const std::string& realm) {
  std::lock_guard<std::mutex> hold(m_textLock);
  m_realm = realm;
}

std::string CRTSPProtocol::GetStreamName() {
  std::lock_guard<std::mutex> hold(m_textLock);
  return m_streamName;
}
void CRTSPProtocol::SetStreamName(const std::string& name) {
  std::lock_guard<std::mutex> hold(m_textLock);
  m_streamName = name;
}
std::string CRTSPProtocol::GetChannelList() {
  std::lock_guard<std::mutex> hold(m_textLock);
  return m_channelList;
}
std::string CRTSPProtocol::GetProtocolVersion() {
  std::lock_guard<std::mutex> hold(m_textLock);
  return m_version;
}
// For version 3.0 this is the width as a fraction of 1920, so 960 gives 0.5. GetVerticalScale does
// the same with the height and 1080, and other versions get 1.0 from both.
double CRTSPProtocol::GetHorizontalScale() {
  return GetProtocolVersion() == "3.0" ? m_video.width / 1920.0 : 1.0;
}
double CRTSPProtocol::GetVerticalScale() {
  return GetProtocolVersion() == "3.0" ? m_video.height / 1080.0 : 1.0;
}
// Writes nothing when the pointer is null or the frame rate is 0, yet still returns 0, so the
// caller should preset the value. 250 frames at a rate of 25 give 10.
int CRTSPProtocol::GetDuration(double* duration) {
  if (duration != nullptr && m_video.frameRate != 0.0) *duration = m_video.frames / m_video.frameRate;
  return 0;
}

// Holds m_sendLock for the whole message, so that requests from callers and from the loop thread
// do not mix on the wire.
int CRTSPProtocol::SendData(const char* data, int length) {
  std::lock_guard<std::mutex> hold(m_sendLock);
  SOCKET s = m_socket.load();
  if (s == INVALID_SOCKET) {
    RTSP_TRACE(kTraceWarn)("SendData Invalid RTSP Socket");
    return kRtspNoSocket;
  }
  // A partial send is finished within the time-out; a peer that takes nothing
  // for that long counts as gone.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
  int sent = 0;
  while (sent < length) {
    int n = platform::Send(s, data + sent, length - sent, 0);
    if (n > 0) {
      sent += n;
      continue;
    }
    int err = platform::WSAGetLastError();
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (n < 0 && err == platform::WSAEWOULDBLOCK && left > 0) {
      // Sleeps until the socket takes data again or the time left runs out; the next Send shows
      // which it was.
      pollfd p{static_cast<int>(s), POLLOUT, 0};
      poll(&p, 1, left);
      continue;
    }
    RTSP_TRACE(kTraceWarn)("SendData : Send Des Failed. Err = %d", err);
    platform::Shutdown(s, SHUT_RDWR);  // the loop thread sees the end and closes it
    // The exchange is shared with OnReadSockets, so a lost connection is reported by whichever
    // side notices it first and not by both.
    if (!m_failReported.exchange(true)) ReportStatus(kStatusSocketFailed);
    return kRtspSendFailed;
  }
  return kRtspOk;
}

// Interrupts a session from outside: it wakes a login wait, cancels a connect through m_wake and
// shuts the socket down, after which the loop thread reads the end and closes it. It does not take
// m_connLock, which Connect holds while it waits.
int CRTSPProtocol::Close() {
  SignalLoginEvent();
  m_wake.Set();
  // Keeps the descriptor from being closed, and its number reused, between the load and the
  // shutdown.
  std::lock_guard<std::mutex> hold(m_sendLock);
  SOCKET s = m_socket.load();
  if (s != INVALID_SOCKET) platform::Shutdown(s, SHUT_RDWR);
  return 0;
}

// A signal outside a wait is dropped, which is why QxpLogin and OpenStream set m_waiting before
// they send anything.
void CRTSPProtocol::SignalLoginEvent() {
  if (m_waiting.load()) m_loginEvent->Set();
}

int CRTSPProtocol::WaitForLoginEvent(int expected) {
  m_waiting = true;
  int r = m_loginEvent->WaitFor(m_loginWaitMs.load());
  m_waiting = false;
  int state = m_state.load();
  // A signal alone is not success, as failed steps, Close and DisConnect give it too, so the state
  // is checked. The loop thread may also have moved on before this thread wakes: OpenStream
  // therefore accepts states from kStateSetupVideo upwards, and kStateDescribe where the digest
  // state was expected.
  bool ok = r == kWaitObject0 &&
            (state == expected || (expected == kStateDescribeDigest && state == kStateDescribe) ||
             ((expected == kStateDescribe || expected == kStateDescribeDigest) && state >= kStateSetupVideo));
  if (!ok) {
    RTSP_TRACE(kTraceWarn)("emRTPRunStateWait=%d %d", expected, state);
    // A failed wait ends the whole connection and removes the status callback, so the caller has
    // to set it and connect again.
    DisConnect();
    m_lastError = 0;
    m_state = kStateIdle;
    RTSP_TRACE(kTraceWarn)("%s error = %d\n", "WaitForLoginEvent Failed. ", 0);
    return kRtspLoginTimeout;
  }
  m_lastError = 0;
  return kRtspOk;
}

// Returns once the stream description is accepted; SETUP and PLAY go on afterwards on the loop
// thread. With m_authMode 2 the first DESCRIBE goes out without credentials in a header, to obtain
// the nonce that the second one answers.
int CRTSPProtocol::OpenStream(const char* path) {
  m_path = Lower(Limit(path, 255));  // requested in lower case, as Connect does
  BuildRequestUrl();
  // Ready for the signal before the request can be answered.
  m_loginEvent->Reset();
  m_waiting = true;
  int expected = m_authMode.load() == 2 ? kStateDescribeDigest : kStateDescribe;
  SendDescribeRequest();
  return WaitForLoginEvent(expected);
}

int CRTSPProtocol::SendDescribeRequest() {
  std::lock_guard<std::recursive_mutex> hold(m_requestLock);
  char req[kReplySize];
  int n = snprintf(req, sizeof req, "%s %s %s\r\nCSeq: %d\r\nAccept: %s\r\nUser-Agent: %s\r\n\r\n", "DESCRIBE",
                   m_url.c_str(), "RTSP/1.0", m_cseq.load(), "application/sdp", kUserAgent);
  // Keeps the number just written into the request and moves m_cseq on. It is stored before the
  // send, as the loop thread may compare the reply with it at once.
  m_setupCSeq = m_cseq++;
  // The state is set before the send: the reply may be read on the loop
  // thread before SendData returns here. A failed send puts it back.
  int before = m_state.exchange(m_authMode.load() == 2 ? kStateDescribeDigest : kStateDescribe);
  if (SendData(req, n) != kRtspOk) {
    m_state = before;
    return kRtspSendFailed;
  }
  return kRtspOk;
}

int CRTSPProtocol::SendDescribeDigestRequest() {
  std::lock_guard<std::recursive_mutex> hold(m_requestLock);
  char uri[256];
  // The same text has to appear in the request line, in the hash and in the uri field, or the
  // server computes a different digest.
  snprintf(uri, sizeof uri, "rtsp://%s:%d/%s", m_address.c_str(), m_port, m_path.c_str());
  std::string realm, nonce;
  {
    std::lock_guard<std::mutex> t(m_textLock);
    realm = m_realm;
    nonce = m_nonce;
  }
  // Digest without qop: MD5(ha1:nonce:ha2). The hashes use the raw user, realm and nonce, while
  // the header carries them escaped. The realm was stored through SetRealm, the nonce by
  // HandleDescribeRealmReply.
  std::string ha1 = Md5Hex(m_user + ":" + realm + ":" + m_password);
  std::string ha2 = Md5Hex(std::string("DESCRIBE:") + uri);
  std::string response = Md5Hex(ha1 + ":" + nonce + ":" + ha2);
  char req[kReplySize];
  int n = snprintf(req, sizeof req,
                   "%s %s%s %s\r\nCSeq: %d\r\nAuthorization: Digest username=\"%s\", realm=\"%s\", "
                   "nonce=\"%s\", uri=\"%s\", response=\"%s\"\r\nUser-Agent: %s\r\nAccept: application/sdp\r\n\r\n",
                   "DESCRIBE", uri, "", "RTSP/1.0", m_cseq.load(), platform::EscapeAuthValue(m_user).c_str(),
                   platform::EscapeAuthValue(realm).c_str(), platform::EscapeAuthValue(nonce).c_str(), uri,
                   response.c_str(), kUserAgent);
  m_setupCSeq = m_cseq++;
  RTSP_TRACE(kTraceInfo)("%s", platform::MaskSecrets(std::string(req, n > 0 ? n : 0)).c_str());
  if (SendData(req, n) != kRtspOk) {
    RTSP_TRACE(kTraceWarn)("SendDescribeRequest : Send Des Failed. Err = %d", platform::WSAGetLastError());
    return kRtspSendFailed;
  }
  // Called from HandleSetupStep on the loop thread, which also reads the reply, so here the state
  // may follow the send.
  m_state = kStateDescribe;
  return kRtspOk;
}

// Transport 0 asks for interleaved channels 0-1 for video and 2-3 for audio, the numbers
// ProcessInterleaved expects. Unicast UDP names port pairs: m_clientPort 40000 gives 40000-40001
// for video and 40002-40003 for audio, so the sockets must be bound before this is called.
int CRTSPProtocol::MakeSetupRequest(bool video) {
  std::lock_guard<std::recursive_mutex> hold(m_requestLock);
  const char* control = video ? m_video.control : m_audio.control;
  char req[kReplySize];
  int n = snprintf(req, sizeof req, "%s %s/%s %s\r\nCSeq: %d\r\n", "SETUP", m_url.c_str(), control, "RTSP/1.0",
                   m_cseq.load());
  // The session id comes from the reply to the video SETUP, so only the audio SETUP can carry it
  // and join the same session.
  if (!video && !m_sessionId.empty()) n += snprintf(req + n, sizeof req - n, "Session:%s\r\n", m_sessionId.c_str());
  const char* proto = m_transport == 0 ? "RTP/AVP/TCP" : "RTP/AVP";
  const char* delivery = m_transport == 2 ? "multicast" : "unicast";
  if (m_transport == 0) {
    n += snprintf(req + n, sizeof req - n, video ? "Transport: %s;%s;interleaved=0-1\r\nUser-Agent: %s \r\n\r\n"
                                                 : "Transport: %s;%s;interleaved=2-3\r\nUser-Agent: %s \r\n\r\n",
                  proto, delivery, kUserAgent);
  } else {
    int p = video ? m_clientPort : m_clientPort + 2;
    n += snprintf(req + n, sizeof req - n, "Transport: %s;%s;client_port=%d-%d\r\nUser-Agent: %s \r\n\r\n", proto,
                  delivery, p, p + 1, kUserAgent);
  }
  m_setupCSeq = m_cseq++;
  if (SendData(req, n) != kRtspOk) return kRtspSendFailed;
  m_state = video ? kStateSetupVideo : kStateSetupAudio;
  return kRtspOk;
}

// Asks for the stream from 0.000 with no end. The next block read in kStatePlay moves the session
// to kStateRunning.
int CRTSPProtocol::SendPlayRequest() {
  std::lock_guard<std::recursive_mutex> hold(m_requestLock);
  char req[kReplySize];
  int n = snprintf(req, sizeof req, "%s %s/ %s\r\nCSeq: %d\r\nSession: %s\r\nRange: npt=0.000-\r\n\r\n", "PLAY",
                   m_url.c_str(), "RTSP/1.0", m_cseq.load(), m_sessionId.c_str());
  m_setupCSeq = m_cseq++;
  if (SendData(req, n) != kRtspOk) return kRtspSendFailed;
  m_state = kStatePlay;
  return kRtspOk;
}

// The reply is not waited for: DisConnect closes the socket straight afterwards. State and
// m_setupCSeq are left alone for the same reason.
int CRTSPProtocol::SendTearDownRequest() {
  std::lock_guard<std::recursive_mutex> hold(m_requestLock);
  char req[kReplySize];
  int n = snprintf(req, sizeof req,
                   "%s %s %s\r\nCSeq: %d\r\nSession: %s\r\nUser-Agent: %s \r\nContent-Length:0\r\n\r\n", "TEARDOWN",
                   SessionUrl().c_str(), "RTSP/1.0", m_cseq.load(), m_sessionId.c_str(), kUserAgent);
  m_cseq++;
  return SendData(req, n) != kRtspOk ? kRtspSendFailed : kRtspOk;
}

// Remembers its CSeq so that DeliverQueuedReply can discard the answer. After a failed send
// neither m_heartbeatCSeq nor m_cseq changes, and the number is used by the next request.
void CRTSPProtocol::HeartBeat() {
  std::lock_guard<std::recursive_mutex> hold(m_requestLock);
  char req[kReplySize];
  int cseq = m_cseq.load();
  int n = snprintf(req, sizeof req, "%s %s %s\r\nCSeq: %d\r\nSession: %s\r\nUser-Agent: %s\r\n\r\n", "ANNOUNCE",
                   SessionUrl().c_str(), "RTSP/1.0", cseq, m_sessionId.c_str(), kUserAgent);
  if (SendData(req, n) != kRtspOk) {
    RTSP_TRACE(kTraceWarn)("%s error = %d\n", "HeartBeat : Send  Failed.", platform::WSAGetLastError());
    return;
  }
  m_heartbeatCSeq = cseq;
  m_cseq++;
}

// Works in every state but kStateIdle, so a command may also go out during set-up;
// DispatchSetupBlock then moves its reply to the queue.
int CRTSPProtocol::SendCMDRequest(const char* command, int* cseq) {
  try {
    if (m_state.load() == kStateIdle) {
      RTSP_TRACE(kTraceWarn)("SendCMDRequest not Authrication");
      return kRtspNotLoggedIn;
    }
    std::lock_guard<std::recursive_mutex> hold(m_requestLock);
    // A command sharing the last heartbeat's number would have its reply dropped as the
    // heartbeat's.
    if (m_cseq.load() == m_heartbeatCSeq.load()) m_cseq++;
    // Filled in before the send, since the reply can arrive before this call returns.
    if (cseq != nullptr) *cseq = m_cseq.load();
    std::string body = std::string(command != nullptr ? command : "") + "\r\n";
    char head[256];
    int n = snprintf(head, sizeof head, "%s * %s\r\nCSeq: %d\r\nAccept:TEXT/QXP\r\nContent-Length:%d\r\n\r\n", "CMD",
                     "RTSP/1.0", m_cseq.load(), static_cast<int>(body.size()));
    m_cseq++;
    if (n <= 0) return kRtspCmdHeadFailed;
    std::string req = std::string(head, n) + body;
    if (SendData(req.data(), static_cast<int>(req.size())) != kRtspOk) {
      RTSP_TRACE(kTraceWarn)("SendCMDRequest : Send Des Failed. Err = %d", platform::WSAGetLastError());
      return kRtspSendFailed;
    }
    return kRtspOk;
  } catch (...) {
    RTSP_TRACE(kTraceError)("Catch CRTSPProtocol::SendCMDRequest %s", "");
    return kRtspOk;
  }
}

// Needs kStateRunning. An empty or null body leaves out the Content-Type and Content-Length
// headers.
int CRTSPProtocol::SendVodRequest(const char* method, const char* body, int* cseq) {
  if (m_state.load() != kStateRunning) {
    RTSP_TRACE(kTraceInfo)("CRTSPProtocol::SendVodRequest too early");
    return kRtspVodTooEarly;
  }
  std::lock_guard<std::recursive_mutex> hold(m_requestLock);
  if (m_cseq.load() == m_heartbeatCSeq.load()) m_cseq++;
  if (cseq != nullptr) *cseq = m_cseq.load();
  std::string m = method != nullptr ? method : "";
  std::string b = body != nullptr ? body : "";
  char req[kReplySize];
  int n;
  if (b.empty()) {
    n = snprintf(req, sizeof req, "%s %s %s\r\nCSeq: %d\r\nSession: %s\r\nUser-Agent: %s \r\n\r\n", m.c_str(),
                 SessionUrl().c_str(), "RTSP/1.0", m_cseq.load(), m_sessionId.c_str(), kUserAgent);
  } else {
    n = snprintf(req, sizeof req,
                 "%s %s %s\r\nCSeq: %d\r\nContent-Type: application/param \r\nContent-Length:%d\r\nSession: "
                 "%s\r\nUser-Agent: %s \r\n\r\n%s",
                 m.c_str(), SessionUrl().c_str(), "RTSP/1.0", m_cseq.load(), static_cast<int>(b.size()),
                 m_sessionId.c_str(), kUserAgent, b.c_str());
  }
  m_cseq++;
  // snprintf returns the length the full text needed, so a result at or above the buffer size
  // reveals the cut. The CSeq is used up even then.
  if (n <= 0 || n >= static_cast<int>(sizeof req)) return kRtspSendFailed;  // never sends a cut request
  return SendData(req, n) != kRtspOk ? kRtspSendFailed : kRtspOk;
}

// A match empties the whole queue, not just that reply, and the copy is made first because r
// refers into it. Without a match the queue stays as it was and the result is -1.
int CRTSPProtocol::FindReplyBySeq(int cseq, std::string* reply) {
  std::lock_guard<std::recursive_mutex> hold(m_requestLock);
  for (const std::string& r : m_replies) {
    int c = 0;
    if (GetReplyCSeq(r, &c) && c == cseq) {
      if (reply != nullptr) *reply = r;
      m_replies.clear();
      return 0;
    }
  }
  return -1;
}

size_t CRTSPProtocol::QueuedReplies() {
  std::lock_guard<std::recursive_mutex> hold(m_requestLock);
  return m_replies.size();
}

// Fills info from what HandleDescribeReply parsed. Success also stores a copy in m_streamInfo and
// reports kStatusStreamInfo; an unknown video or audio encoding returns before either happens,
// with info partly filled.
int CRTSPProtocol::GetStreamInfo(KX_STREAM_INFO* info) {
  if (info == nullptr) return 0;
  memset(info, 0, sizeof *info);
  std::string name = Upper(m_video.encoding);
  info->videoCodec = name == "H264" ? 4 : name == "H265" ? 5 : name == "JPEG" ? 6 : name == "MPEG4" ? 3 : -1;
  if (info->videoCodec == -1) {
    RTSP_TRACE(kTraceWarn)("CRTSPProtocol::GetStreamInfo error");
    return kRtspUnknownCodec;
  }
  info->videoWidth = m_video.width;
  info->videoHeight = m_video.height;
  // Copies at most one byte less than the field holds, so the zero left by the memset ends the
  // text.
  memcpy(info->videoParams, m_video.params, strnlen(m_video.params, sizeof info->videoParams - 1));
  info->videoPayloadType = m_video.payloadType;
  info->frameRate = m_video.frameRate;
  if (m_audio.present) {
    std::string a = Upper(m_audio.encoding);
    if (a == "AMR") {
      info->audioCodec = 5, info->audioPayloadType = m_audio.payloadType;
    } else if (a == "PCMU") {
      info->audioCodec = 2, info->audioPayloadType = m_audio.payloadType;
    } else if (a == "ALAW") {
      info->audioCodec = 1, info->audioPayloadType = 8;
    } else {
      info->audioCodec = -1;
      return kRtspUnknownCodec;
    }
    // Fixed for the three encodings accepted here; the values are not taken from the SDP.
    info->audioSampleRate = 8000;
    info->audioBits = 16;
    info->audioChannels = 1;
  }
  m_streamInfo = *info;
  ReportStatus(kStatusStreamInfo);
  return 0;
}

// The order matters. kStatusDisconnecting is the last status the caller gets, as the callback is
// removed right after it. The loop stops next, so that nothing else reads the socket, and TEARDOWN
// goes out before the close. An exception ends in FullReset and -1.
int CRTSPProtocol::DisConnect() {
  std::lock_guard<std::mutex> hold(m_connLock);
  try {
    m_state = kStateIdle;
    {
      std::lock_guard<std::recursive_mutex> r(m_requestLock);
      ReportStatus(kStatusDisconnecting);
      SetStatusCallback(0, nullptr, nullptr);
      m_replyCallback = nullptr;
      m_replyContext = nullptr;
    }
    StopLoop();
    if (m_socket.load() != INVALID_SOCKET) {
      if (SendTearDownRequest() != kRtspOk) RTSP_TRACE(kTraceWarn)("DisConnect : SendTearDownRequest Failed.");
      CloseRtspSocket();
    }
    SignalLoginEvent();
    for (SOCKET* s : {&m_videoSocket, &m_audioSocket}) {
      if (*s == INVALID_SOCKET) continue;
      if (m_transport == 2 && !m_multicastSource.empty()) {
        // The interface stays zero, which equals the INADDR_ANY used for the join, so the same
        // membership is dropped.
        ip_mreq mreq{};
        inet_pton(AF_INET, m_multicastSource.c_str(), &mreq.imr_multiaddr);
        if (platform::SetSockOpt(*s, IPPROTO_IP, IP_DROP_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
          RTSP_TRACE(kTraceWarn)("setsockopt IP_DROP_MEMBERSHIP Failed. Err = %d", platform::WSAGetLastError());
        }
      }
      platform::CloseSocket(*s);
      *s = INVALID_SOCKET;
    }
    return 0;
  } catch (...) {
    RTSP_TRACE(kTraceError)("catch CRTSPProtocol::DisConnect");
    FullReset();
    return -1;
  }
}

// Plain numbers with no socket behind them; transport 0 does not send them. CRtspOverUdp overrides
// this to create real sockets.
void CRTSPProtocol::SetClientPorts() {
  m_clientPort = 5000;
  m_clientPort2 = 5002;
}

// The base class discards media; a derived class overrides this to receive it. The last argument
// is 1 for video and 0 for audio.
void CRTSPProtocol::OnRecvData(uint8_t* /*data*/, int /*length*/, int /*video*/) {}

void CRTSPProtocol::OnReadSockets(SOCKET s) {
  if (s == INVALID_SOCKET || s != m_socket.load() || !m_recv) return;
  // One byte is kept free for the zero written below, which the set-up steps need because they
  // search the block as a C string.
  int n = platform::Recv(s, m_recv.get(), kRecvSize - 1, 0);
  if (n < 1) {
    int err = platform::WSAGetLastError();
    if (n < 0 && err == platform::WSAEWOULDBLOCK) return;  // nothing there after all
    if (err == platform::WSAECONNRESET) RTSP_TRACE(kTraceWarn)("OnReadSockets recv failed %d", err);
    // The connection is gone: stop watching it and close it here, where it is read.
    sockev_del(m_readEvent);
    if (!m_failReported.exchange(true)) ReportStatus(kStatusSocketFailed);
    CloseRtspSocket();
    return;
  }
  m_recv[n] = 0;
  // An exception must not unwind through libevent's C frames, so it ends here and the rest of the
  // block is dropped.
  try {
    DispatchByState(reinterpret_cast<char*>(m_recv.get()), n);
  } catch (...) {
  }
}

// One tick delivers at most one queued reply, so a burst is spread over several ticks. A heartbeat
// is due every kHeartbeatTicks ticks and is sent only once a session id exists.
void CRTSPProtocol::OnTimer() {
  DeliverQueuedReply();
  if (--m_heartbeatCountdown > 0) return;
  m_heartbeatCountdown = kHeartbeatTicks;
  bool session;
  {
    std::lock_guard<std::mutex> t(m_textLock);
    session = !m_sessionId.empty();
  }
  if (session) HeartBeat();
}

// Selects the parser by state. A login reply is taken as one whole block, whereas set-up blocks
// are split into replies and running data is reassembled across reads.
void CRTSPProtocol::DispatchByState(char* block, int length) {
  switch (m_state.load()) {
    case kStateDescribe:
    case kStateDescribeDigest:
    case kStateSetupVideo:
    case kStateSetupAudio:
    case kStatePlay:
      DispatchSetupBlock(block, length);
      break;
    case kStateRunning:
      _ThreadRTSP(block, length);
      break;
    case kStateAuthQuery:
    case kStateVersionQuery:
    case kStateUserList:
    case kStateUserCheck:
    case kStateHardwareQuery:
    case kStateChannelQuery: {
      // Indexed by the state's number, so the order has to follow the values of the login states.
      static constexpr const char* kSteps[] = {"",
                                               "HandleAuthModeReply",
                                               "HandleVersionReply",
                                               "HandleUserListReply",
                                               "HandleCheckUserReply",
                                               "HandleShowWebReply",
                                               "HandleDevveReply"};
      const int state = m_state.load();
      const int r = HandleLoginReply(state, std::string(block, static_cast<size_t>(length)));
      if (r > 0) {
        RTSP_TRACE(kTraceWarn)("%s error = %d\n", kSteps[state], r);
        // Steps before the channel query end the wait at once.
        if (state != kStateChannelQuery) SignalLoginEvent();
      }
      break;
    }
    default:
      break;  // idle
  }
}

namespace {
// Size of the whole RTSP reply at the front of text (head, blank line and a
// Content-Length body), or 0 when it is not a complete reply.
size_t WholeReplySize(const char* text, size_t held) {
  if (held < 8 || memcmp(text, "RTSP/1.0", 8) != 0) return 0;
  const char* end = static_cast<const char*>(memmem(text, held, "\r\n\r\n", 4));
  if (end == nullptr) return 0;
  const size_t head = static_cast<size_t>(end - text);
  // A head of 40 bytes with Content-Length 10 makes 40 + 4 + 10 = 54; with 50 bytes held the
  // result is 0.
  size_t size = head + 4;
  const std::string upper = Upper(std::string(text, head));
  const int named = FindNamedKey(CKxString(upper), "CONTENT-LENGTH:");
  const size_t cl = named < 0 ? std::string::npos : static_cast<size_t>(named);
  if (cl != std::string::npos) {
    // 15 is the length of "CONTENT-LENGTH:"; strtol skips the space behind it.
    const long body = strtol(upper.c_str() + cl + 15, nullptr, 10);
    if (body < 0) return 0;
    size += static_cast<size_t>(body);
  }
  return size <= held ? size : 0;
}
}  // namespace

// One read may hold several replies, so they are separated here and each step sees its own. The
// state is loaded again on each round because a step changes it. With 12 expected, a whole reply
// numbered 11 goes to the queue and the step keeps waiting.
void CRTSPProtocol::DispatchSetupBlock(char* block, int length) {
  size_t at = 0;
  const size_t total = static_cast<size_t>(length);
  while (at < total) {
    const int state = m_state.load();
    if (state == kStateRunning) {
      _ThreadRTSP(block + at, static_cast<int>(total - at));
      return;
    }
    if (state < kStateDescribe || state > kStatePlay) return;  // the wait gave up meanwhile
    char* front = block + at;
    const size_t held = total - at;
    const size_t size = WholeReplySize(front, held);
    int cseq = 0;
    const int expected = m_setupCSeq.load();
    if (size > 0 && expected >= 0 && GetReplyCSeq(std::string(front, size), &cseq) && cseq != expected) {
      // A command or keep-alive answered in the middle of the set-up: it
      // belongs to its own waiter, not to this step.
      PushRTSPReplyToQueue(std::string(front, size).c_str());
      at += size;
      continue;
    }
    // Another reply right behind this one is looked at on its own; anything
    // else stays with the step, as a block always did.
    if (size == 0 || held - size < 8 || memcmp(front + size, "RTSP/1.0", 8) != 0) {
      HandleSetupStep(state, front, static_cast<int>(held));
      return;
    }
    const char next = front[size];
    // The step searches a C string, so the reply is ended in place; the byte is put back because
    // it begins the next reply.
    front[size] = '\0';
    HandleSetupStep(state, front, static_cast<int>(size));
    front[size] = next;
    at += size;
  }
}

// A successful step sends the next request: DESCRIBE, SETUP for video, SETUP for audio if there is
// any, then PLAY. A failed one is traced and sends nothing further.
void CRTSPProtocol::HandleSetupStep(int state, char* block, int length) {
  switch (state) {
    case kStateDescribeDigest:
      if (HandleDescribeRealmReply(block) == 0) {
        SendDescribeDigestRequest();
      } else {
        RTSP_TRACE(kTraceWarn)("%s error = %d\n", "MakeAuthentication : HandleDescribeRealmReply Failed.", 1024);
      }
      break;
    case kStateDescribe:
      if (HandleDescribeReply(block) == 0) {
        SignalLoginEvent();
        // Has to come before the SETUP request, which quotes the m_clientPort found here. For
        // other transports it does nothing.
        if (!InitUnicastUdp()) RTSP_TRACE(kTraceWarn)("%s error = %d\n", "MakeAVStream : InitUnicastUdp Failed .", 1043);
        MakeSetupRequest(true);
      } else {
        RTSP_TRACE(kTraceWarn)("%s error = %d\n", "MakeAuthentication : HandleDescribeReply Failed.", 1024);
      }
      break;
    case kStateSetupVideo:
      if (HandleSetupReply(true, block) == 0) {
        // Waits for this reply because the group address and the server's video port are taken
        // from it.
        if (!InitMulticastUdp()) {
          RTSP_TRACE(kTraceWarn)("%s error = %d\n", "MakeAVStream : InitMulticastUdp Failed .", 1044);
        }
        if (m_hasAudio == 0) {
          SendPlayRequest();
        } else {
          MakeSetupRequest(false);
        }
      } else {
        RTSP_TRACE(kTraceWarn)("%s error = %d\n", "MakeAVStream : HandleSetupReply Failed.", 1026);
      }
      break;
    case kStateSetupAudio:
      if (HandleSetupReply(false, block) == 0) {
        SendPlayRequest();
      } else {
        RTSP_TRACE(kTraceWarn)("%s error = %d\n", "MakeAVStream : HandleSetupReply Failed.", 1026);
      }
      break;
    case kStatePlay: {
      HandlePlayReply(block);
      // Media the server sent right behind the reply belongs to the running state.
      const char* end = strstr(block, "\r\n\r\n");
      if (end != nullptr) {
        int used = static_cast<int>(end + 4 - block);
        if (used < length) _ThreadRTSP(block + used, length - used);
      }
      break;
    }
    default:
      break;
  }
}

int CRTSPProtocol::HandleDescribeReply(const char* reply) {
  try {
    std::string r = reply != nullptr ? reply : "";
    if (!Contains(r, "200 OK") || !Contains(r, "application/sdp")) {
      RTSP_TRACE(kTraceInfo)("HandleDescribeReply : Content %s", platform::MaskSecrets(r).c_str());
      return Contains(r, "401") ? kRtspNotLoggedIn : kRtspDescribeFailed;
    }
    // ResetConnection assumed audio; without an audio section the audio SETUP is skipped and PLAY
    // follows the video SETUP.
    if (!Contains(r, "m=audio")) m_hasAudio = 0;
    CSdpHelper sdp(r.c_str());
    sdp.GetVideoInfo(&m_video);
    sdp.GetAudioInfo(&m_audio);
    if (strstr(m_video.encoding, "265") != nullptr) m_h265 = 1;
    // Parameter sets already decoded on this connection are kept: m_sps.length goes back to 0 in
    // ResetConnection.
    if (m_video.params[0] != '\0' && m_sps.length == 0) {
      std::unique_ptr<char[]> f1(new char[2048]()), f2(new char[2048]()), f3(new char[2048]());
      auto decode = [](const char* text, ParamSet* set, const char* what) {
        if (text[0] == '\0') return;
        // Decodes behind four free bytes, which then take the start code 00 00 00 01. A set of 20
        // decoded bytes ends with length 24; a failed decode leaves length 0.
        int n = Base64Decode(text, static_cast<int>(strlen(text)), set->data + 4, kParamSetMax, false);
        if (n > 0) {
          set->data[0] = set->data[1] = set->data[2] = 0;
          set->data[3] = 1;
          set->length = n + 4;
        } else {
          set->length = 0;
          RTSP_TRACE(kTraceWarn)("base64_decode %s failed", what);
        }
      };
      if (m_h265 == 0) {
        // H.264 lists SPS,PPS and H.265 lists VPS,SPS,PPS. If a part is missing, none is decoded.
        // The limit of 2047 leaves room for the terminator in the 2048-byte buffers.
        if (sscanf(m_video.params, "%2047[^,],%2047[^;]", f1.get(), f2.get()) != 2) {
          RTSP_TRACE(kTraceWarn)("h264 parse sps failed");
        } else {
          decode(f1.get(), &m_sps, "sps");
          decode(f2.get(), &m_pps, "pps");
        }
      } else if (sscanf(m_video.params, "%2047[^,],%2047[^,],%2047[^;]", f1.get(), f2.get(), f3.get()) != 3) {
        RTSP_TRACE(kTraceWarn)("h265 parse vps failed");
      } else {
        decode(f1.get(), &m_vps, "vps");
        decode(f2.get(), &m_sps, "sps");
        decode(f3.get(), &m_pps, "pps");
      }
    }
    // Searches the whole reply, and the first match wins. If nothing matches, m_codecId keeps its
    // earlier value, which is 4 after a reset.
    if (Contains(r, "H264")) {
      m_codecId = 2;
    } else if (Contains(r, "H265")) {
      m_codecId = 7;
    } else if (Contains(r, "MP4V-ES")) {
      m_codecId = 4;
    } else if (Contains(r, "RTP/AVP 26")) {
      m_codecId = 5;
    }
    return 0;
  } catch (...) {
    RTSP_TRACE(kTraceError)("Catch exception in CRTSPProtocol::HandleDescribeReply() 1");
    return 0;
  }
}

int CRTSPProtocol::HandleDescribeRealmReply(const char* reply) {
  std::string r = reply != nullptr ? reply : "";
  std::string nonce;
  // The Digest challenge's nonce, read whole: quoted values may hold commas
  // and escaped quotes (RFC 7616). A reply without a readable challenge falls
  // back to the first quoted nonce anywhere in it.
  std::string header;
  platform::AuthChallenge challenge;
  const std::string* found = nullptr;
  if (platform::FindHeaderValue(r, "WWW-Authenticate", header) && platform::ParseAuthChallenge(header, challenge) &&
      strcasecmp(challenge.scheme.c_str(), "Digest") == 0)
    found = challenge.Find("nonce");
  if (found != nullptr && !found->empty()) {
    nonce = *found;
  } else if (!Between(r, "nonce=\"", "\"", &nonce)) {
    RTSP_TRACE(kTraceInfo)("HandleDescribeReply no realm: Content %s", platform::MaskSecrets(r).c_str());
    return -1;
  }
  std::lock_guard<std::mutex> t(m_textLock);
  m_nonce = nonce;
  return 0;
}

int CRTSPProtocol::HandleSetupReply(bool video, const char* reply) {
  std::string r = reply != nullptr ? reply : "";
  if (!Contains(r, "200 OK")) {
    RTSP_TRACE(kTraceInfo)("RTSP_HandleSetupReply : Content %s", platform::MaskSecrets(r).c_str());
    return -1;
  }
  if (HandleSetupInfo(r, video) != 0) {
    RTSP_TRACE(kTraceWarn)("HandleSetupInfo Failed.");
    return -1;
  }
  return 0;
}

// Field names of the transport line are matched in a lower-cased copy, but the session id is taken
// from the original because its case matters. "server_port=6970-6971" gives 6970.
int CRTSPProtocol::HandleSetupInfo(const std::string& reply, bool video) {
  std::string lower = Lower(reply);
  std::string value;
  if (m_transport == 1 || m_transport == 2) {
    if (!Between(lower, "server_port=", "-", &value)) return -1;
    (video ? m_videoServerPort : m_audioServerPort) = atoi(value.c_str());
  }
  if (!Between(reply, "Session:", "\r\n", &value)) return -1;
  size_t semi = value.find(';');
  // Drops parameters such as ";timeout=60", which are not part of the id sent back in later
  // requests.
  if (semi != std::string::npos) value.resize(semi);
  if (value.size() > 63) value.resize(63);
  {
    std::lock_guard<std::mutex> t(m_textLock);
    m_sessionId = value;
  }
  if (m_transport == 2) {
    // This address is the one PrepareMulticast joins and DisConnect leaves, so a reply without it
    // fails the step.
    if (!Between(lower, "source=", ";", &value)) return -1;
    if (value.size() > 255) value.resize(255);
    m_multicastSource = value;
  }
  return 0;
}

// Enters kStateRunning whatever the block says; one without "200 OK" is only traced.
int CRTSPProtocol::HandlePlayReply(const char* reply) {
  if (reply == nullptr || strstr(reply, "200 OK") == nullptr) {
    RTSP_TRACE(kTraceInfo)("media data too early***********************\n");
  }
  m_state = kStateRunning;
  return 0;
}

// Drops all held bytes and makes the next block pass the clean-start test in _ThreadRTSP again.
void CRTSPProtocol::Resync() {
  m_resync = true;
  m_accumFill = 0;
  m_skipBytes = 0;
}

// Rebuilds units from a TCP stream whose reads may split or join them anywhere. A unit is either
// '$', a channel byte, two length bytes and the payload, or an RTSP reply with an optional body.
// Bytes gather in m_accum until a unit is whole. Where the length of a unit cannot be trusted, the
// parser starts over through Resync.
void CRTSPProtocol::_ThreadRTSP(const char* block, int length) {
  if (block == nullptr || length <= 0) return;
  if (m_skipBytes > 0) {  // the rest of a reply too long to keep
    const uint64_t n = std::min<uint64_t>(m_skipBytes, static_cast<uint64_t>(length));
    m_skipBytes -= n;
    block += n;
    length -= static_cast<int>(n);
    if (length == 0) return;
  }
  if (!m_accum) m_accum.reset(new uint8_t[kAccumSize]);
  uint8_t* buf = m_accum.get();
  if (m_accumFill + static_cast<uint32_t>(length) > kAccumSize) {
    RTSP_TRACE(kTraceWarn)("接收RTSP数据缓冲溢出URL ");
    Resync();
    return;
  }
  memcpy(buf + m_accumFill, block, length);
  m_accumFill += length;
  if (m_resync) {
    // Four bytes make a full '$' header, but recognising "RTSP/1.0" takes eight.
    if (m_accumFill < 4 || (buf[0] != '$' && m_accumFill < 8)) return;  // wait for more
    if (buf[0] != '$' && memcmp(buf, "RTSP/1.0", 8) != 0) {
      // A reply glued behind the bad bytes in one read is kept.
      const void* at = memmem(buf, m_accumFill, "RTSP/1.0", 8);
      if (at == nullptr) {
        m_accumFill = 0;  // dropped; still looking for a clean start
        return;
      }
      const uint32_t skip = static_cast<uint32_t>(static_cast<const uint8_t*>(at) - buf);
      memmove(buf, buf + skip, m_accumFill - skip);
      m_accumFill -= skip;
    }
    m_resync = false;
  }
  // Consume every whole unit held; what is left moves to the front once and
  // waits for the next block.
  uint32_t pos = 0;
  while (m_accumFill - pos >= 4) {
    const uint8_t* front = buf + pos;
    const uint32_t held = m_accumFill - pos;
    uint32_t used = 0;
    if (front[0] == '$') {
      // The length is big-endian and excludes the header: bytes 0x05 0xDC give 1500, so the unit
      // takes 1504.
      uint32_t payload = uint32_t(front[2]) << 8 | front[3];
      uint32_t size = payload + 4;
      // Such a unit could never be held whole, so waiting for the rest would stall the stream.
      if (size > kAccumSize) {
        RTSP_TRACE(kTraceWarn)("CRTSPProtocol::_ThreadRTSP Interleave Wrong RTP Data ... ");
        Resync();
        return;
      }
      if (held < size) break;
      int channel = front[1];
      // Another channel number with a payload means that this '$' was not the start of a packet.
      // An empty packet is stepped over whatever its channel.
      if (payload > 0 && channel != 0 && channel != 1 && channel != 2 && channel != 3 && channel != 99) {
        RTSP_TRACE(kTraceWarn)("CRTSPProtocol::_ThreadRTSP Unkown Packet...");
        Resync();
        return;
      }
      if (payload > 0) ProcessInterleaved(buf + pos + 4, static_cast<int>(payload), channel);
      used = size;
    } else if (held < 8) {
      break;
    } else if (memcmp(front, "RTSP/1.0", 8) == 0) {
      const char* text = reinterpret_cast<const char*>(front);
      const char* end = static_cast<const char*>(memmem(text, held, "\r\n\r\n", 4));
      if (end == nullptr) {
        // The blank line may still be incomplete. A head of exactly kMaxHead bytes needs kMaxHead
        // + 4 in all, so only more than kMaxHead + 3 bytes without a blank line prove the head too
        // long.
        if (held > static_cast<uint32_t>(kMaxHead) + 3) {
          RTSP_TRACE(kTraceWarn)("CRTSPProtocol::_ThreadRTSP Judge RTSP Length Failed... ");
          Resync();
          return;
        }
        break;
      }
      int head = static_cast<int>(end - text);
      if (head > kMaxHead) {
        RTSP_TRACE(kTraceWarn)("CRTSPProtocol::_ThreadRTSP Judge RTSP Length Failed... ");
        Resync();
        return;
      }
      std::string headText(text, head);
      int size = head + 4;
      const int named = FindNamedKey(CKxString(headText), "Content-Length:");
      size_t cl = named < 0 ? std::string::npos : static_cast<size_t>(named);
      if (cl != std::string::npos) {
        size_t eol = headText.find("\r\n", cl);
        std::string v = headText.substr(cl + 15, eol == std::string::npos ? std::string::npos : eol - cl - 15);
        char* stop = nullptr;
        long value = strtol(v.c_str(), &stop, 10);
        // stop equal to the start means there were no digits. Without a usable length the next
        // unit cannot be found.
        if (stop == v.c_str() || value < 0) {
          RTSP_TRACE(kTraceWarn)("CRTSPProtocol::_ThreadRTSP1 Judge RTSP Content Length Failed... ");
          Resync();
          return;
        }
        if (value > static_cast<long>(kReplySize) - head - 4) {
          // Too long to keep, but its length is known: step over it (here
          // and in the reads to come) and stay in step with what follows.
          RTSP_TRACE(kTraceWarn)("CRTSPProtocol::_ThreadRTSP2 Judge RTSP Content Length Failed... ");
          // Say such a reply has a head of 200 and a length of 100000, with 1000 bytes held: whole
          // is 100204, used is 1000, and m_skipBytes becomes 99204 for the next reads.
          const uint64_t whole = static_cast<uint64_t>(head) + 4 + static_cast<uint64_t>(value);
          used = whole < held ? static_cast<uint32_t>(whole) : held;
          m_skipBytes = whole - used;
          pos += used;
          continue;
        }
        size = head + 4 + static_cast<int>(value);
      }
      if (size < 1 || size > static_cast<int>(kReplySize)) {
        RTSP_TRACE(kTraceWarn)("CRTSPProtocol::_ThreadRTSP2 Judge RTSP Content Length Failed... ");
        Resync();
        return;
      }
      if (held < static_cast<uint32_t>(size)) break;
      memset(m_replyBuf, 0, sizeof m_replyBuf);
      memcpy(m_replyBuf, text, size);
      PushRTSPReplyToQueue(m_replyBuf);
      used = static_cast<uint32_t>(size);
    } else {
      RTSP_TRACE(kTraceWarn)("CRTSPProtocol::_ThreadRTSP Process Interleave Wrong Data ... ");
      // Skip to the next reply if one is already held; only then start over.
      const void* at = memmem(front + 1, held - 1, "RTSP/1.0", 8);
      if (at == nullptr) {
        Resync();
        return;
      }
      used = static_cast<uint32_t>(static_cast<const uint8_t*>(at) - front);
    }
    if (m_accumFill == 0) return;  // a callback reset the connection
    pos += used;
  }
  if (pos > 0) {
    memmove(buf, buf + pos, m_accumFill - pos);
    m_accumFill -= pos;
  }
}

// The channels are those requested in MakeSetupRequest, plus 99 for alarm texts. packet points
// into m_accum, so a receiver that needs the data after the call has to copy it.
void CRTSPProtocol::ProcessInterleaved(uint8_t* packet, int length, int channel) {
  switch (channel) {
    case 0:
      OnRecvData(packet, length, 1);
      break;
    case 2:
      OnRecvData(packet, length, 0);
      break;
    case 99:
      RTSP_ProcessMsg(reinterpret_cast<const char*>(packet), length);
      break;
    default:
      break;  // RTCP on 1 and 3: consumed, never answered
  }
}

void CRTSPProtocol::PushRTSPReplyToQueue(const char* reply) {
  std::lock_guard<std::recursive_mutex> hold(m_requestLock);
  if (reply == nullptr || reply[0] == '\0' || strstr(reply, "RTSP/1.0") == nullptr) {
    RTSP_TRACE(kTraceWarn)("CRTSPProtocol::PushRTSPReplyToQueue Invalid RTSP Reply...Push Queue Failed...");
    return;
  }
  // Copied as a C string, so a reply whose body holds a zero byte ends there.
  m_replies.emplace_back(reply);  // UTF-8 is the local code page here
}

// The front reply leaves the queue even when no callback is set, it has no CSeq or it answers the
// heartbeat. FindReplyBySeq therefore has to look before a tick removes the reply it wants.
void CRTSPProtocol::DeliverQueuedReply() {
  std::string reply;
  RtspReplyCallback callback;
  void* context;
  {
    std::lock_guard<std::recursive_mutex> hold(m_requestLock);
    if (m_replies.empty()) return;
    reply = std::move(m_replies.front());
    m_replies.pop_front();
    callback = m_replyCallback;
    context = m_replyContext;
  }
  // The callback runs without the request lock: its router takes the
  // channel's table lock, which senders hold while they take this one.
  int cseq = 0;
  if (callback != nullptr && GetReplyCSeq(reply, &cseq) && cseq != m_heartbeatCSeq.load()) {
    callback(reply.c_str(), cseq, context);
  }
}

// Works on an upper-case copy, so the spelling of the header does not matter. "CSeq: 7" gives 7,
// as atoi skips the space. A header without digits gives 0 and still counts as found.
bool CRTSPProtocol::GetReplyCSeq(const std::string& reply, int* cseq) {
  std::string value;
  if (!Between(Upper(reply), "CSEQ:", "\r\n", &value)) return false;
  if (cseq != nullptr) *cseq = atoi(value.c_str());
  return true;
}

// Keeps the text in m_alarmText even if no type can be read. "TYPE=MOTIONDETECT;" is passed on
// with code 4, and a type missing from the table with code 0.
void CRTSPProtocol::RTSP_ProcessMsg(const char* text, int length) {
  if (text == nullptr || length <= 0) return;
  std::string alarm(text, length);
  {
    std::lock_guard<std::mutex> t(m_textLock);
    m_alarmText = alarm;
  }
  std::string type;
  if (!Between(alarm, "TYPE=", ";", &type)) {
    RTSP_TRACE(kTraceWarn)("CRTSPProtocol::RTSP_ProcessMsg Parse Alarm Msg Type Failed.");
    return;
  }
  int code = 0;
  for (const AlarmType& t : kAlarmTypes) {
    if (type == t.name) code = t.code;
  }
  StreamCallbacks cb = GetStreamCallbacks();
  if (cb.alarm == nullptr) return;
  static const KX_STREAM_INFO kEmpty = {};
  // The text has no terminator of its own, so the receiver must go by length. kEmpty is static,
  // which keeps its pointer valid after the call.
  cb.alarm(cb.owner, code, reinterpret_cast<const unsigned char*>(text), length, 0, &kEmpty, cb.context);
}

}  // namespace kxnet
