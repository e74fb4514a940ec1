#pragma once
// CQxpChannelOverRtsp: a camera's text-command channel. OpenQxp connects an
// RTSP session with the login record and runs its login-time queries; each
// command then goes out as a "CMD" request and its reply is routed back by
// CSeq. One command at a time: the channel lock is held across the wait.
//
// CQxpProtocolBase owns the channel and closes it on the way out.
#include <atomic>

#include "kx_net/kx_net.h"
#include "qxpcommand.h"
#include "streammediachannel.h"

namespace kxnet {

class CQxpChannelOverRtsp : public CStreamMediaChannel {
 public:
  static constexpr int kNoLogin = -2;
  static constexpr int kLoginFailed = 101;
  static constexpr int kNoCommand = 3;

  CQxpChannelOverRtsp() = default;
  ~CQxpChannelOverRtsp() override;

  // 0, -2 without a login record, 100 connect failed, 101 login failed, 2 on
  // an exception; an unknown transport makes no session and gives 0.
  int OpenQxp(KX_HANDLE owner, const KX_LOGIN_INFO* login);
  // 3 without a command, -1 when not sent, else 0 (reply empty on time-out).
  int SendQxpCmd(CQxpCommand* command, std::string* reply, int wait);
  // 3 without a command, else the send's result; the reply reaches callback
  // with the command's context.
  int SendQxpCmdAsync(CQxpCommand* command, ChannelReplyCallback callback, void* user);

  std::string GetStreamName() override;
  int GetNewPelcoFlag() override;
  int GetVideoWidth() override;
  int GetVideoHeight() override;
  double GetHorizontalScale() override;
  double GetVerticalScale() override;
  std::string GetProtocolVersion() override;
  void SetStreamName(std::string name) override;
  std::string GetChannelList() override;

  // Aborts a connect or login in progress (from any thread): 0.
  int CancelLogin();

  // The wait for one reply (10,000 ms) and for the login (5,000 ms).
  void SetReplyWaitMs(int ms) { m_replyWaitMs = ms; }
  void SetLoginWaitMs(int ms) { m_loginWaitMs = ms; }

 private:
  std::atomic<int> m_replyWaitMs{kReplyWaitMs};
  std::atomic<int> m_loginWaitMs{5000};
  std::mutex m_sessionMade;  // the session's creation against CancelLogin
};

class CQxpProtocolBase {
 public:
  virtual ~CQxpProtocolBase();

 protected:
  CQxpChannelOverRtsp* m_qxpChannel = nullptr;  // owned
  int m_loggedIn = 0;
};

}  // namespace kxnet
