/*
 * Runs one NVR connection on window messages. Connect starts a non-blocking connect, kMsgConnect
 * brings its outcome, and OnConnected sends the login; kMsgSocket then feeds received bytes to
 * mProtocol, which calls back into OnRecvPack and so reaches the listeners. Timers limit the
 * connect, send heartbeats, watch for silence and count down to a reconnect. Create comes before
 * Connect, because notifications and timers are addressed to mHwnd. mSocket is the state the
 * handlers share: -1 means no connection, and a message for another socket is stale.
 */
#include "QivNvrWnd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "debugtrace.h"
#include "kx_net/nvr_frame.h"
#include "platform/clock.h"

namespace {

// A fixed-size text field of a reply, up to its first zero.
std::string Field(const uint8_t* body, size_t offset, size_t size) {
  const char* p = reinterpret_cast<const char*>(body + offset);
  // The limit matters for a field filled to its last byte: with no zero inside, all size
  // characters are returned and the next field is not touched.
  return std::string(p, strnlen(p, size));
}

}  // namespace

QivNvrWnd::QivNvrWnd() {
  CDT_TRACE(5)("QivNvrWnd::QivNvrWnd");
  // mProtocol sends and delivers only through its callback; without one SendCmd returns -1 and
  // received frames are skipped.
  mProtocol.SetCallback(this);
}

QivNvrWnd::~QivNvrWnd() {
  CDT_TRACE(5)("QivNvrWnd::~QivNvrWnd");
  // The window goes first, cancelling the socket's notification while the handle still exists;
  // CloseSocket then finds mHwnd 0 and only closes.
  DestroyWindow();
  CloseSocket();
  mListeners.clear();
}

bool QivNvrWnd::Create() {
  if (mHwnd != 0) return true;
  mHwnd = platform::CreateWindowHandle("QivNvrWnd", platform::Rect{}, this);
  return mHwnd != 0;
}

void QivNvrWnd::DestroyWindow() {
  if (mHwnd == 0) return;
  if (mSocket >= 0) platform::AsyncSelect(mSocket, mHwnd, 0, 0);
  platform::DestroyWindowHandle(mHwnd);
  mHwnd = 0;
}

void QivNvrWnd::CloseSocket() {
  if (mSocket < 0) return;
  // Notification ends before the close, since the system may give the same descriptor number to
  // the next socket opened.
  if (mHwnd != 0) platform::AsyncSelect(mSocket, mHwnd, 0, 0);
  close(mSocket);
  mSocket = -1;
}

int QivNvrWnd::Connect(const std::string& address, int port, const std::string& user, const std::string& password) {
  // Kept for the reconnect timer, which calls Connect with these very members; the assignments are
  // then to themselves, which std::string allows.
  mAddress = address;
  mPort = port;
  mUser = user;
  mPassword = password;
  CloseSocket();
  // A new connection starts clean: what the last one left (a half frame,
  // requests never answered, its session) would make every reply a mismatch.
  mProtocol.Reset();
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    CDT_TRACE(3)("Fail socket");
    return -1;
  }
  mSocket = s;
  platform::AsyncSelect(s, mHwnd, kMsgConnect, platform::kFdConnect);
  platform::SetTimer(mHwnd, kTimerConnect, 10000);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  int rc = -1;
  // inet_pton does not set errno for a malformed address. Without this line an EINPROGRESS left by
  // an earlier connect would make an address that was never tried look like a connect under way.
  errno = EINVAL;
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) == 1)
    rc = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (rc != 0 && errno != EINPROGRESS) {
    CDT_TRACE(3)("Fail to connect");
    return -1;  // the socket stays; timer 10 closes it
  }
  return 0;
}

int QivNvrWnd::Disconnect() {
  CloseSocket();
  for (uint32_t id : {kTimerHeartbeat, kTimerConnect, kTimerKeepAlive, kTimerReconnect})
    platform::KillTimer(mHwnd, id);
  // Even a deliberate Disconnect leads to a new login while the flag is on.
  // SetAutoReconnect(false) prevents that, also during the countdown, because the timer tests the
  // flag again.
  if (mAutoReconnect) {
    mReconnectCountdown = 5;
    platform::SetTimer(mHwnd, kTimerReconnect, 1000);
  }
  return 0;
}

int QivNvrWnd::SubmitQivNvrCmd(uint16_t command, const void* body, int length) {
  // The login state is not checked here; a command sent before the login reply carries session 0.
  CDT_TRACE(5)("%s,cmdId=%s", "QivNvrWnd::SubmitQivNvrCmd", QivNvrProtocol::GetCmdName(command).c_str());
  return mProtocol.SendCmd(command, body, length);
}

int QivNvrWnd::AddListener(QivNvrListener* listener) {
  // A listener entered twice would get each packet twice.
  if (std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end()) return -1;
  mListeners.push_back(listener);
  return 0;
}

int QivNvrWnd::RemoveListener(QivNvrListener* listener) {
  auto it = std::find(mListeners.begin(), mListeners.end(), listener);
  if (it == mListeners.end()) return -1;
  mListeners.erase(it);
  return 0;
}

int QivNvrWnd::SendData(QivNvrProtocol*, const uint8_t* data, int length) {
  if (mSocket < 0) return -1;
  // MSG_NOSIGNAL turns a write to a connection the peer has closed into an error return; otherwise
  // SIGPIPE would by default end the process.
  const ssize_t sent = send(mSocket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (sent != length) CDT_TRACE(3)("Fail send,dataLen=%d,ret=%d", length, static_cast<int>(sent));
  return static_cast<int>(sent);
}

int64_t QivNvrWnd::OnWindowMessage(platform::WindowMessage& msg) {
  switch (msg.message) {
    case kMsgConnect:
      OnConnectEvent(static_cast<int>(msg.wparam), msg.lparam);
      return 0;
    case kMsgSocket:
      return OnSocketEvt(static_cast<int>(msg.wparam), msg.lparam);
    case platform::WM_TIMER:
      OnTimer(static_cast<uint32_t>(msg.wparam));
      return 0;
    default:
      return 0;
  }
}

void QivNvrWnd::OnConnectEvent(int s, int64_t lparam) {
  // The connect notification is needed once; OnConnected registers the socket again under
  // kMsgSocket for reading and closing.
  platform::AsyncSelect(s, mHwnd, 0, 0);
  if (s != mSocket) {
    close(s);
    return;
  }
  platform::KillTimer(mHwnd, kTimerConnect);
  if (platform::SelectError(lparam) != 0) {
    CloseSocket();
    return;
  }
  OnConnected();
}

void QivNvrWnd::OnConnected() {
  platform::AsyncSelect(mSocket, mHwnd, kMsgSocket, platform::kFdRead | platform::kFdWrite | platform::kFdClose);
  uint8_t login[ncp::kLoginBodySize] = {};
  // At most 15 characters each: the fields keep their terminating zero.
  memcpy(login, mUser.data(), std::min<size_t>(mUser.size(), ncp::kLoginFieldSize - 1));
  memcpy(login + ncp::kLoginFieldSize, mPassword.data(), std::min<size_t>(mPassword.size(), ncp::kLoginFieldSize - 1));
  mProtocol.SendCmd(ncp::NVR_CMD_LOGIN_REQ, login, sizeof login);
  // Starts before the login is answered, so an NVR that accepts the connection but stays silent is
  // dropped too. Until a login reply sets another limit, that is after 30 s.
  platform::SetTimer(mHwnd, kTimerKeepAlive, 1000);
}

int QivNvrWnd::OnSocketEvt(int s, int64_t lparam) {
  // Set while the loop below reads. If a listener's work dispatches another socket message, that
  // one returns at once, so bytes are not read out of order from inside a callback.
  if (mEventBusy) return 0;
  if (s != mSocket) {
    CDT_TRACE(2)("OnSocketEvt error,s=%d,m_sock=%d", s, mSocket);
    platform::AsyncSelect(s, mHwnd, 0, 0);
    close(s);
    return -1;
  }
  mEventBusy = true;
  const uint32_t event = platform::SelectEvent(lparam);
  if (event & platform::kFdRead) {
    uint8_t piece[16384];
    // Tested again for each piece, since a listener called from OnRecvData may have closed or
    // replaced the socket.
    while (s == mSocket) {
      const ssize_t n = recv(s, piece, sizeof piece, 0);
      if (n <= 0) break;
      if (mProtocol.OnRecvData(piece, static_cast<int>(n)) != 0) {
        Disconnect();  // a stream we cannot follow: start over
        break;
      }
    }
  }
  if (event & platform::kFdClose) CDT_TRACE(5)("QivNvrWnd::OnSocketClose");
  mEventBusy = false;
  return 0;
}

int QivNvrWnd::OnRecvPack(QivNvrProtocol*, uint16_t command, uint16_t result, const uint8_t* body, int length) {
  CDT_TRACE(5)("QivNvrWnd::OnRecvPack");
  switch (command) {
    case ncp::NVR_CMD_LOGIN_REQ + 1:
      if (result != 0) break;
      // With 0 no heartbeat timer is started and the present limit stays. Otherwise the heartbeat
      // replies renew LastRecvTick, which keeps an idle connection alive: at a limit of 30 s,
      // about 15 heartbeats fit in.
      if (const uint32_t keepAlive = ncp::GetU32(body + 8); keepAlive != 0) {
        CDT_TRACE(3)("IDT_KEEP_ALIVE,tick=%d", 2000);
        platform::SetTimer(mHwnd, kTimerHeartbeat, 2000);
        mKeepAliveSecond = static_cast<int>(keepAlive);
      }
      CDT_TRACE(3)("device_type=%d,chn_nums=%d", body[0], body[1]);
      for (uint16_t next : {ncp::NVR_CMD_GETDEVINFO_REQ, ncp::NVR_CMD_GETEMAIL_REQ, ncp::NVR_CMD_GETSYSTIME_REQ,
                            ncp::NVR_CMD_GET_UENV_REQ})
        mProtocol.SendCmd(next, nullptr, 0);
      break;
    case ncp::NVR_CMD_GETDEVINFO_REQ + 1: {
      CDT_TRACE(5)("result=%d", result);
      CDT_TRACE(5)("alarmin_chns=%d", body[0]);
      CDT_TRACE(5)("alarmout_chns=%d", body[1]);
      CDT_TRACE(5)("videoin_chns=%d", body[2]);
      CDT_TRACE(5)("eth_num=%d", body[3]);
      CDT_TRACE(5)("build_time=%s", Field(body, 4, 32).c_str());
      CDT_TRACE(5)("dev_type=%s", Field(body, 36, 32).c_str());
      CDT_TRACE(5)("software_version=%s", Field(body, 68, 32).c_str());
      CDT_TRACE(5)("device_id=%s", Field(body, 100, 32).c_str());
      // Each channel reply adds one before use, so the first is traced as 0. The number comes from
      // the order of replies, which mProtocol matches to the oldest request: with body[2] = 3,
      // channels 0, 1 and 2 are asked for and traced in that order.
      mChannelCounter = -1;
      for (uint32_t channel = 0; channel < body[2]; ++channel) {
        uint8_t index[4];
        ncp::PutU32(index, channel);
        mProtocol.SendCmd(ncp::NVR_CMD_GETPUADDCFG_REQ, index, sizeof index);
      }
      break;
    }
    case ncp::NVR_CMD_GETPUADDCFG_REQ + 1:
      ++mChannelCounter;
      // The channel's password stays out of the trace.
      CDT_TRACE(3)("ipcam[%d]=%s:%d,user=%s", mChannelCounter, Field(body, 140, 16).c_str(),
                   static_cast<int>(ncp::GetU32(body + 156)), Field(body, 76, 32).c_str());
      break;
    case ncp::NVR_CMD_GET_UENV_REQ + 1:
      CDT_TRACE(3)("deviceId=%s", Field(body, 0, 32).c_str());
      break;
    default:
      break;
  }
  // A listener may remove itself.
  const std::vector<QivNvrListener*> listeners = mListeners;
  // The loop runs over the copy, so a listener removed during the round still gets this packet and
  // must live until the round ends.
  for (QivNvrListener* l : listeners) l->OnNvrPacket(this, command, result, body, length);
  return 0;
}

void QivNvrWnd::OnTimer(uint32_t id) {
  switch (id) {
    case kTimerConnect:
      // Window timers repeat until killed, and this one is meant to fire once.
      platform::KillTimer(mHwnd, kTimerConnect);
      CDT_TRACE(3)("connect timeout,close socket");
      CloseSocket();
      break;
    case kTimerHeartbeat:
      mProtocol.SendCmd(ncp::NVR_CMD_HEARTBEAT_REQ, nullptr, 0);
      break;
    case kTimerKeepAlive: {
      const uint64_t elapsed = platform::NowMs() - mProtocol.LastRecvTick();
      // Limit in seconds, elapsed in milliseconds: at 30 the connection is dropped from 30000 ms
      // without a frame. The check runs once a second, so the drop may come up to about a second
      // later.
      if (elapsed >= static_cast<uint64_t>(mKeepAliveSecond) * 1000) {
        CDT_TRACE(3)("nvr fail to keepalive,disconnect it now,tick=%d,mKeepAliveSecond=%d", static_cast<int>(elapsed),
                     mKeepAliveSecond);
        Disconnect();
      }
      break;
    }
    case kTimerReconnect:
      // Disconnect sets 5, so the fifth tick brings the count to 0 and connects. The timer runs on
      // during the attempt, and an open mSocket holds back another. If the attempt times out after
      // 10 s, the count is already below 0 and the next tick tries again.
      if (--mReconnectCountdown <= 0 && mSocket < 0 && mAutoReconnect) {
        CDT_TRACE(3)("start auto reconnect");
        // Counted again from here: an attempt that fails is tried again.
        mReconnectCountdown = 5;
        Connect(mAddress, mPort, mUser, mPassword);
      }
      break;
    default:
      break;
  }
}
