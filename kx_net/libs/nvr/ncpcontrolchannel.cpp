/*
 * Runs one TCP control connection to an NVR: it logs in synchronously, then lets a loop thread
 * collect frames while callers send requests. Connect resolves the address, connects, sends the
 * login body and reads the reply itself; only then does it attach the socket to the event loop. A
 * request checks its arguments, records the command in m_pending, sends its frame and sleeps on
 * m_reply until OnReadSockets has scanned in a matching reply, which the caller then copies out of
 * m_recv. Locks are taken in the order m_connectLock, m_requestLock, m_bufLock. Close sets its
 * stop signals before it takes either of the first two, because a waiting call may be holding
 * them.
 */
#include "ncpcontrolchannel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "kx_net/nvr_frame.h"
#include "kxtrace.h"
#include "ncpcodes.h"
#include "ncpframereader.h"
#include "osthread.h"
#include "ossocket.h"
#include "platform/clock.h"
#include "sockev.h"

namespace kxnet {

namespace {
constexpr int kDefaultLoginTimeoutSec = 5;
constexpr int kRecvBufferOption = 4096;     // SO_RCVBUF of the control socket
constexpr size_t kDrainSize = 64 * 1024;    // what a full buffer drops per read
// Every 50 ms the timer looks at m_stop, so a stop request whose loop break came too early is
// noticed after about one period instead of never.
constexpr long kTimerPeriodUs = 50000;

// A text field of a record: at most its size, without trusting a terminator.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Copies a login text into its 16-byte field: with its terminator when that
// fits, else exactly 16 bytes.
void CopyLoginField(uint8_t* out, const std::string& text) {
  // "admin" copies 6 bytes including its terminator; a text of 16 or more characters copies
  // exactly 16 and leaves the field unterminated.
  size_t n = std::min(text.size() + 1, ncp::kLoginFieldSize);
  memcpy(out, text.c_str(), n);
}
}  // namespace

// Carries RunLoop on a thread of its own; the channel makes it a friend for that call. The
// destructor stops the thread here, while this class's Thread override and m_channel still exist.
// The channel is borrowed and must outlive this object.
class NcpLoopThread : public COsThread {
 public:
  explicit NcpLoopThread(CNcpControlChannel* channel) : m_channel(channel) {}
  ~NcpLoopThread() override { Stop(); }

 protected:
  void* Thread() override {
    ThreadStarted();
    m_channel->RunLoop();
    return nullptr;
  }

 private:
  CNcpControlChannel* m_channel;
};

CNcpControlChannel::CNcpControlChannel() : m_reply(EventCreate(false, false)) {}

CNcpControlChannel::~CNcpControlChannel() {
  // Close stops the loop and waits for a running Connect or request to let go of its locks. The
  // Detach below then finds only null pointers, and the thread object goes last.
  Close();
  std::lock_guard<std::mutex> hold(m_connectLock);
  Detach();
  m_loop.reset();
}

// Holds both locks for the whole login, so requests from other threads block until it ends, and
// Close must interrupt it through m_wake. Exceptions, such as a failed string allocation, become
// -1002 with the socket closed.
int CNcpControlChannel::Connect(void* /*owner*/, const NVR_LOGIN_INFO* info) {
  if (info == nullptr) return -2;
  std::lock_guard<std::mutex> connect(m_connectLock);
  std::lock_guard<std::mutex> request(m_requestLock);
  try {
    return ConnectLocked(*info);
  } catch (...) {
    KX_TRACE(kTraceInfo)("catch CNcpControlChannel::Connect");
    CloseSocketLocked();
    return -1002;
  }
}

int CNcpControlChannel::ConnectLocked(const NVR_LOGIN_INFO& info) {
  // The buffers are allocated once and reused by later logins. If either allocation fails both are
  // released, so the next Connect tries again.
  if (m_recv == nullptr) {
    m_recv.reset(new (std::nothrow) uint8_t[kRecvCapacity]());
    m_send.reset(new (std::nothrow) uint8_t[ncp::kSendBufferSize]());
    if (m_recv == nullptr || m_send == nullptr) {
      m_recv.reset();
      m_send.reset();
      return 4;
    }
  }
  // A second login on the same channel starts from a closed connection.
  StopLoop();
  CloseSocketLocked();
  // Cleared only after the old loop has ended, because StopLoop sets this flag and RunLoop leaves
  // when it sees it.
  m_stop = false;
  m_wake.Reset();
  {
    std::lock_guard<std::mutex> buf(m_bufLock);
    m_held = 0;
    m_pending = 0;
    m_framingError = m_peerClosed = m_closed = m_overflowTraced = false;
  }
  m_sessionId = 0;
  m_sequence = 0;

  std::string address = Field(info.address, sizeof info.address);
  const std::string user = Field(info.userName, sizeof info.userName);
  const std::string password = Field(info.password, sizeof info.password);
  const unsigned short port = info.port;
  char dotted[16] = "";
  in_addr probe{};
  // A dotted IPv4 address is used as it stands; any other text goes through name resolution. The
  // 16 bytes of dotted fit the longest form, 15 characters and a terminator.
  if (inet_pton(AF_INET, address.c_str(), &probe) == 1) {
    snprintf(dotted, sizeof dotted, "%s", address.c_str());
  } else if (!ResolveHost(address.c_str(), dotted, sizeof dotted)) {
    dotted[0] = '\0';
  }
  if (dotted[0] == '\0') return -1002;
  address = dotted;

  SOCKET s = platform::Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    KX_TRACE(kTraceError)("CNcpControlChannel::Login : Socket Failed.(%s:%u)", address.c_str(), port);
    return -1002;
  }
  m_socket = s;
  // Without non-blocking mode the connect below would block inside the system call, where neither
  // the login time-out nor Close could end it.
  if (platform::SetNonBlocking(s, 1) != 0) {
    KX_TRACE(kTraceError)("CNcpControlChannel::Login ioctlsocket Failed. Err = %d", SockLastError());
    CloseSocketLocked();
    return -1002;
  }
  int on = 1;
  if (platform::SetSockOpt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    KX_TRACE(kTraceWarn)("Connect setsockopt SO_REUSEADDR Failed. Err = %d", SockLastError());
  int rcvbuf = kRecvBufferOption;
  if (platform::SetSockOpt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) != 0)
    KX_TRACE(kTraceWarn)("Connect setsockopt SO_RCVBUF Failed. nErr = %d", SockLastError());
  linger off{};
  if (platform::SetSockOpt(s, SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0)
    KX_TRACE(kTraceWarn)("Connect setsockopt SO_LINGER Failed. nErr = %d", SockLastError());

  // Values outside 1 to 29 fall back to the default: 29 gives 29000 ms, while 0 and 30 both give
  // 5000 ms.
  const int timeoutSec =
      info.timeoutSec >= 1 && info.timeoutSec <= 29 ? info.timeoutSec : kDefaultLoginTimeoutSec;
  const int timeoutMs = timeoutSec * 1000;

  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sin.sin_addr);
  int err = 0;
  if (platform::Connect(s, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    err = SockLastError();
    if (err == platform::WSAEWOULDBLOCK) {
      // A connect in progress is waited for here. Both a time-out (0) and a wake by Close or a
      // poll error (-1) end up as WSAETIMEDOUT, so Connect returns -1002 for them alike.
      int ready = WaitSocket(POLLOUT, platform::NowMs() + static_cast<uint64_t>(timeoutMs));
      if (ready == 1) {
        // A refused connect is reported writable: the outcome is in SO_ERROR.
        int pending = platform::TakeSocketError(s);
        err = pending == 0 ? 0 : platform::WsaErrorFromErrno(pending < 0 ? EBADF : pending);
      } else {
        err = platform::WSAETIMEDOUT;
      }
    }
  }
  if (err != 0) {
    if (err == platform::WSAENOBUFS) {
      KX_TRACE(kTraceWarn)("CNcpControlChannel::Connect Connect NCP Failed. WSAENOBUFS");
    } else {
      KX_TRACE(kTraceWarn)("CNcpControlChannel::Connect Connect NCP Failed. nErr = %d (%s)", err,
                           address.c_str());
    }
    CloseSocketLocked();
    KX_TRACE(kTraceWarn)("NVR Login :connect %s timeout", address.c_str());
    return -1002;
  }

  // Zero-filled first, so the unused tail of each short field and the bytes after the two 16-byte
  // fields go out as zeros.
  uint8_t body[ncp::kLoginBodySize] = {};
  CopyLoginField(body, user);
  CopyLoginField(body + ncp::kLoginFieldSize, password);
  if (SendFrame(ncp::NVR_CMD_LOGIN_REQ, body, sizeof body) != 0) {
    CloseSocketLocked();
    return -1002;
  }
  int login = ReceiveLoginReply(address, user, timeoutMs);
  if (login != 0) {
    CloseSocketLocked();
    return login;
  }

  // Attached only after the login reply has been read; an earlier read event would let the loop
  // thread take those bytes from the same socket and buffer.
  if (!Attach()) {
    KX_TRACE(kTraceError)("FATAL ERROR in AttachNcpToSockev\n");
    Detach();
    CloseSocketLocked();
    return -1002;
  }
  if (m_loop == nullptr) m_loop = std::make_unique<NcpLoopThread>(this);
  // m_stop is looked at again because Close may have been called during the login; in that case
  // the loop is not started and the login is undone.
  if (m_stop || m_loop->Start() != 0 || !m_loop->IsRunning()) {
    KX_TRACE(kTraceError)("CNcpControlChannel::Connect loop thread failed");
    StopLoop();
    Detach();
    CloseSocketLocked();
    return -1002;
  }
  return 0;
}

// Reads the login reply on the caller's thread, straight into m_recv; this needs no buffer lock
// because the loop is not running yet. The target starts as the header size and grows once the
// header is in: a 20-byte header announcing 8 body bytes makes it 28. Close, time-out,
// disconnection and a refusal by the NVR all return -1003.
int CNcpControlChannel::ReceiveLoginReply(const std::string& address, const std::string& user,
                                          int timeoutMs) {
  const uint64_t deadline = platform::NowMs() + static_cast<uint64_t>(timeoutMs);
  uint32_t held = 0;
  uint64_t need = ncp::kHeaderSize;
  while (held < need) {
    int n = -1;
    if (WaitSocket(POLLIN, deadline) == 1) {
      n = platform::Recv(m_socket, m_recv.get() + held, static_cast<int>(kRecvCapacity - held), 0);
      // Readiness can be reported with nothing left to read; going round again keeps the same
      // deadline, so this cannot extend the wait.
      if (n < 0 && SockLastError() == platform::WSAEWOULDBLOCK) continue;
    }
    if (n <= 0) {
      KX_TRACE(kTraceInfo)("nvr login: failed to recv login result");
      return -1003;
    }
    held += static_cast<uint32_t>(n);
    ncp::FrameHeader h;
    if (ncp::ReadHeader(m_recv.get(), held, &h)) {
      // Added in 64 bits so that a huge announced length cannot wrap to a small one and slip past
      // the capacity check.
      need = ncp::kHeaderSize + static_cast<uint64_t>(h.bodyLength);
      if (need > kRecvCapacity) {
        KX_TRACE(kTraceInfo)("nvr login: failed to recv login result");
        return -1003;
      }
    }
  }
  ncp::FrameHeader h;
  ncp::ReadHeader(m_recv.get(), held, &h);
  if (h.result != 0) {
    KX_TRACE(kTraceInfo)("NVR Login failed %s, user %s", address.c_str(), user.c_str());
    return -1003;
  }
  // The session id is the second 32-bit word of the body, so it needs at least 8 body bytes. With
  // a shorter body the id stays 0, as set at the start of Connect. Later frames carry this id.
  if (h.bodyLength >= 8) m_sessionId = ncp::GetU32(m_recv.get() + ncp::kHeaderSize + 4);
  std::lock_guard<std::mutex> buf(m_bufLock);
  m_held = 0;
  return 0;
}

int CNcpControlChannel::ReceiveLoginReplyForTest(SOCKET socket, int timeoutMs) {
  std::lock_guard<std::mutex> hold(m_connectLock);
  if (m_recv == nullptr) m_recv.reset(new (std::nothrow) uint8_t[kRecvCapacity]());
  if (m_recv == nullptr) return 4;
  m_socket = socket;
  const int result = ReceiveLoginReply("127.0.0.1", "fuzz", timeoutMs);
  m_socket = INVALID_SOCKET;
  return result;
}

// Polls the socket together with the wake descriptor and recomputes the remaining time on each
// round, so interrupted polls do not lengthen the wait. A result of 1 covers error and hang-up
// events too, so the caller must still check the connect outcome or the Recv result.
int CNcpControlChannel::WaitSocket(short events, uint64_t deadlineMs) {
  for (;;) {
    uint64_t now = platform::NowMs();
    if (now >= deadlineMs) return 0;
    pollfd fds[2] = {{static_cast<int>(m_socket.load()), events, 0}, {m_wake.fd(), POLLIN, 0}};
    int n = poll(fds, m_wake.valid() ? 2 : 1, static_cast<int>(deadlineMs - now));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    // Tested before the socket, so that Close wins when both are ready.
    if (m_wake.valid() && fds[1].revents != 0) return -1;
    if (fds[0].revents != 0) return 1;
  }
}

// Creates the base, the read event and the periodic timer under the global sockev lock. A failure
// can leave some of them in place; the caller then runs Detach to free them.
bool CNcpControlChannel::Attach() {
  Detach();
  std::lock_guard<std::mutex> hold(sockev_lock());
  if (m_base == nullptr) {
    m_base = sockev_base_new();
    if (m_base == nullptr) {
      KX_TRACE(kTraceError)("sockev_new falied");
      return false;
    }
  }
  if (sockev_new(m_base, m_socket, &m_readEvent, &CNcpControlChannel::OnRead, this) != 0) return false;
  return sockev_timer_new(m_base, 0, kTimerPeriodUs, &m_timerEvent, &CNcpControlChannel::OnTimer,
                          this) == 0;
}

// Frees the events before the base they belong to. The loop must have stopped first, since RunLoop
// dispatches on m_base without a lock. Nulling the pointers lets this be called repeatedly.
void CNcpControlChannel::Detach() {
  std::lock_guard<std::mutex> hold(sockev_lock());
  sockev_event_free(m_readEvent);
  m_readEvent = nullptr;
  sockev_event_free(m_timerEvent);
  m_timerEvent = nullptr;
  sockev_base_free(m_base);
  m_base = nullptr;
}

void CNcpControlChannel::RunLoop() {
  // A break asked for before the loop began is repeated by the timer.
  while (!m_stop.load()) sockev_dispatch(m_base);
}

// The caller holds m_connectLock but must not hold m_bufLock: the read handler may be waiting for
// it, and the join would then never finish. m_stop is set before the break, otherwise RunLoop
// would simply dispatch again.
void CNcpControlChannel::StopLoop() {
  if (m_loop == nullptr) return;
  m_stop = true;
  sockev_loopbreak(m_base);
  m_loop->Stop();
}

// The exchange hands the descriptor to a single caller, so a repeated call finds INVALID_SOCKET
// and cannot close a number that has been reused.
void CNcpControlChannel::CloseSocketLocked() {
  SOCKET s = m_socket.exchange(INVALID_SOCKET);
  if (s == INVALID_SOCKET) return;
  platform::Shutdown(s, SHUT_RDWR);
  platform::CloseSocket(s);
}

// The first steps only signal: m_wake ends connect and login waits, while m_closed with m_reply
// ends a reply wait. Taking m_connectLock before them would mean sitting out a whole login
// time-out. m_requestLock comes last so that no sender is still using the socket when it is
// closed.
void CNcpControlChannel::Close() {
  m_stop = true;
  m_wake.Set();
  {
    std::lock_guard<std::mutex> buf(m_bufLock);
    m_closed = true;
  }
  m_reply->Set();  // a request waiting for its reply ends now
  std::lock_guard<std::mutex> connect(m_connectLock);
  StopLoop();
  // The read event leaves the poll set while its descriptor is still ours:
  // once closed, the number can belong to another thread's new descriptor.
  Detach();
  std::lock_guard<std::mutex> request(m_requestLock);
  CloseSocketLocked();
}

void CNcpControlChannel::OnRead(int fd, short /*flags*/, void* arg) {
  static_cast<CNcpControlChannel*>(arg)->OnReadSockets(fd);
}

void CNcpControlChannel::OnTimer(int /*fd*/, short /*flags*/, void* arg) {
  auto* self = static_cast<CNcpControlChannel*>(arg);
  if (self->m_stop.load()) sockev_loopbreak(self->m_base);
}

// Runs on the loop thread with m_bufLock held. Removing the read event matters because an ended
// connection stays readable and would fire without pause. m_peerClosed stays set until the next
// Connect, so later reply waits fail at once.
void CNcpControlChannel::PeerClosedLocked(int fd) {
  // The descriptor stays open until Close: a caller may be sending on it.
  sockev_del(m_readEvent);
  platform::Shutdown(static_cast<SOCKET>(fd), SHUT_RDWR);
  m_peerClosed = true;
  m_reply->Set();
}

// Does one read per event, appends it after the m_held bytes already present and lets
// NcpScanFrames look for the pending reply. The buffer stays full until the next request sets
// m_held back to 0.
void CNcpControlChannel::OnReadSockets(int fd) {
  std::lock_guard<std::mutex> buf(m_bufLock);
  if (m_held >= kRecvCapacity) {
    if (!m_overflowTraced) {
      KX_TRACE(kTraceWarn)("CNcpControlChannel::OnReadSockets buffer overflow,%d,%d",
                           static_cast<int>(m_held), static_cast<int>(kRecvCapacity));
      m_overflowTraced = true;
    }
    // Drop what waits: the read event is level-triggered and would spin.
    static thread_local std::vector<uint8_t> drain(kDrainSize);
    // The bytes are discarded, but the result still counts: 0 or a real error is how a lost
    // connection is noticed while the buffer is full.
    int n = platform::Recv(static_cast<SOCKET>(fd), drain.data(), static_cast<int>(drain.size()), 0);
    if (n == 0 || (n < 0 && SockLastError() != platform::WSAEWOULDBLOCK)) PeerClosedLocked(fd);
    return;
  }
  int n = platform::Recv(static_cast<SOCKET>(fd), m_recv.get() + m_held,
                         static_cast<int>(kRecvCapacity - m_held), 0);
  if (n == 0 || (n < 0 && SockLastError() != platform::WSAEWOULDBLOCK)) {
    PeerClosedLocked(fd);
    return;
  }
  if (n < 0) return;
  m_held += static_cast<uint32_t>(n);
  NcpScanResult r = NcpScanFrames(m_recv.get(), &m_held, kRecvCapacity, m_pending);
  if (r.framingError) m_framingError = true;
  // A framing error wakes the waiter as well, so it returns -1010 right away instead of running
  // into its time-out.
  if (r.framingError || r.replyReady) m_reply->Set();
}

// Needs m_requestLock, which protects m_send and m_sequence. m_pending is set before the send,
// because the loop thread may receive the answer before Send has returned. The 16-bit sequence
// number wraps from 65535 to 0; replies are matched by command, not by this number.
int CNcpControlChannel::SendFrame(uint16_t command, const void* body, size_t bodyLength) {
  if (bodyLength > ncp::kMaxRequestBody) return -1005;
  {
    std::lock_guard<std::mutex> buf(m_bufLock);
    m_pending = command;
  }
  size_t len = ncp::BuildFrame(m_send.get(), ncp::kSendBufferSize, m_sessionId, m_sequence++, command,
                               body, static_cast<long>(bodyLength));
  if (len == 0) return -1005;
  int sent = platform::Send(m_socket, m_send.get(), static_cast<int>(len), 0);
  // The socket is non-blocking and may accept only part of a frame; that counts as a failure and
  // the rest is not sent.
  return sent == static_cast<int>(len) ? 0 : -1005;
}

int CNcpControlChannel::GetConfig(uint32_t code, const void* request, int requestLength, void* reply,
                                  int replySize, int* replyLength) {
  return Request(code, true, request, requestLength, reply, replySize, replyLength);
}

int CNcpControlChannel::SetConfig(uint32_t code, const void* data, int dataLength, void* reply,
                                  int replySize, int* replyLength) {
  return Request(code, false, data, dataLength, reply, replySize, replyLength);
}

namespace {
// The smallest reply buffer a reading code accepts.
int MinReplyBuffer(const NcpCode& c) {
  // The padded kinds write their full reported size even for a 1-byte body, so the buffer must
  // hold 320 or 4 bytes whatever arrives.
  switch (c.reply) {
    case NcpReply::kPadded320:
      return 320;
    case NcpReply::kPadded4:
      return 4;
    default:
      return c.replyLength;
  }
}

// Checks the caller's body; returns 0 and what to send, or the code's error.
int CheckBody(const NcpCode& c, const void* body, int length, const void** send, size_t* sendLength) {
  *send = nullptr;
  *sendLength = 0;
  switch (c.body) {
    case NcpBody::kNone:
      return 0;
    case NcpBody::kAny:
      if (body != nullptr && length > 0) {
        *send = body;
        *sendLength = static_cast<size_t>(length);
      }
      return 0;
    case NcpBody::kMin:
    case NcpBody::kNotNull:
      if (body == nullptr) return -1004;
      // The negative test keeps a length such as -1 from turning into a huge size_t, even if a
      // table entry had a negative minimum.
      if (length < c.minLength || length < 0) return -1008;
      *send = body;
      *sendLength = static_cast<size_t>(length);
      return 0;
  }
  return -1001;
}
}  // namespace

// Serves both directions. Everything that can be checked is checked before SendFrame, so the
// argument errors mean the NVR received nothing. The output length is written only on success with
// a reply body; in other cases the caller's variable is left as it was.
int CNcpControlChannel::Request(uint32_t code, bool reading, const void* body, int bodyLength,
                                void* reply, int replySize, int* replyLength) {
  std::lock_guard<std::mutex> request(m_requestLock);
  if (m_send == nullptr) return -1;
  // Drops a signal left over from an earlier request. A signal from Close lost here does no harm,
  // because WaitReply tests m_closed before it sleeps.
  m_reply->Reset();
  {
    std::lock_guard<std::mutex> buf(m_bufLock);
    m_held = 0;
    m_framingError = false;
    m_overflowTraced = false;
  }
  const NcpCode* c = FindNcpCode(code);
  // kNone and kPtz mark writing codes, all other reply kinds reading codes. A kPtz code passed to
  // GetConfig thus gives false against true and is rejected with -1001.
  if (c == nullptr || (c->reply != NcpReply::kNone && c->reply != NcpReply::kPtz) != reading)
    return -1001;

  int ptzLength = 0;  // reply length that code 0x60000013 expects, 0 for none
  if (reading) {
    if (reply == nullptr || replyLength == nullptr) return -1004;
    if (replySize < MinReplyBuffer(*c)) return -1007;
  }
  const void* send = nullptr;
  size_t sendLength = 0;
  if (int rc = CheckBody(*c, body, bodyLength, &send, &sendLength); rc != 0) return rc;
  if (c->reply == NcpReply::kPtz) {
    // Reads the fifth body byte, so the table entry of a kPtz code must demand a non-null body of
    // at least 5 bytes. The character '0' expects 9184 reply bytes, '1' expects 18628, and any
    // other value expects no body and allows null reply arguments.
    char kind = static_cast<const char*>(body)[4];
    ptzLength = kind == '0' ? kPtzReplyLength0 : kind == '1' ? kPtzReplyLength1 : 0;
    // Checked before sending: a PTZ frame moves the camera.
    if (ptzLength != 0 && (reply == nullptr || replyLength == nullptr)) return -1004;
    if (ptzLength != 0 && replySize < ptzLength) return -1007;
  }

  if (int rc = SendFrame(c->command, send, sendLength); rc != 0) return rc;
  if (!c->waits) return 0;
  int timeout = m_timeoutOverrideMs.load() > 0 ? m_timeoutOverrideMs.load() : c->timeoutMs;
  if (int rc = WaitReply(timeout, c->traceTimeout); rc != 0) return rc;

  std::lock_guard<std::mutex> buf(m_bufLock);
  ncp::FrameHeader h;
  ncp::ReadHeader(m_recv.get(), m_held, &h);
  if (h.result != 0) return -1009;
  uint8_t* payload = m_recv.get() + ncp::kHeaderSize;
  const int len = static_cast<int>(h.bodyLength);
  auto* out = static_cast<uint8_t*>(reply);
  switch (c->reply) {
    case NcpReply::kNone:
      return 0;
    case NcpReply::kPtz:
      if (ptzLength == 0) return 0;
      if (len != ptzLength) return -1010;
      memcpy(out, payload, static_cast<size_t>(len));
      *replyLength = len;
      return 0;
    case NcpReply::kExact:
      if (len != c->replyLength) {
        if (c->lengthTrace != nullptr) KX_TRACE(kTraceInfo)(c->lengthTrace, len);
        return -1010;
      }
      // Changed in the receive buffer before the copy, so the caller's last byte is always 0,
      // whatever the NVR sent there.
      if (c->zeroLastByte && len > 0) payload[len - 1] = 0;
      memcpy(out, payload, static_cast<size_t>(len));
      *replyLength = len;
      return 0;
    case NcpReply::kVar:
      if (len > replySize) return -1010;
      if (len > 0) memcpy(out, payload, static_cast<size_t>(len));
      *replyLength = len;
      return 0;
    case NcpReply::kPadded320:
    case NcpReply::kPadded4: {
      // For these kinds an empty or oversized body is reported as -1007, not as the -1010 used for
      // wrong lengths elsewhere.
      if (len == 0 || len > replySize) return -1007;
      const int reported = c->replyLength;
      // With kPadded4 a 2-byte body gives 2 bytes plus 2 zeros, and a 10-byte body in a 16-byte
      // buffer gives its first 4; both report 4. With kPadded320 the whole body is copied, so 100
      // bytes are followed by 220 zeros.
      const int copied = c->reply == NcpReply::kPadded4 ? std::min(len, reported) : len;
      memcpy(out, payload, static_cast<size_t>(copied));
      // A short body is padded with zeros, not left with stale bytes.
      if (copied < reported) memset(out + copied, 0, static_cast<size_t>(reported - copied));
      *replyLength = reported;
      return 0;
    }
  }
  return -1010;
}

// Tests the shared state before each sleep, so a reply that arrived before the first wait is not
// missed and a wake-up without a matching reply just waits out the remaining time. The lock is
// released before sleeping because the loop thread needs it to store data.
int CNcpControlChannel::WaitReply(int timeoutMs, bool traceTimeout) {
  const uint64_t deadline = platform::NowMs() + static_cast<uint64_t>(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> buf(m_bufLock);
      if (m_framingError) return -1010;
      ncp::FrameHeader h;
      // A reply counts once its header and whole body are held and its command is the request's
      // plus one: request 100 is answered by 101. This comes before the closed test, so a complete
      // reply is still delivered when the peer disconnects right after sending it.
      if (ncp::ReadHeader(m_recv.get(), m_held, &h) &&
          m_held >= ncp::kHeaderSize + static_cast<uint64_t>(h.bodyLength) &&
          h.command == static_cast<uint32_t>(m_pending) + 1)
        return 0;
      // Nothing more can come: fail now instead of at the time-out.
      if (m_closed || m_peerClosed) return -1006;
    }
    uint64_t now = platform::NowMs();
    if (now >= deadline || m_reply->WaitFor(static_cast<int>(deadline - now)) != kWaitObject0) break;
  }
  if (traceTimeout) KX_TRACE(kTraceInfo)("NVR_CMD timeout");
  return -1006;
}

}  // namespace kxnet
