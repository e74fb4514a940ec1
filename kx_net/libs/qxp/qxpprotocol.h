#pragma once
// CQxpProtocol: a camera session's text-command protocol object. Login opens
// the channel; every operation then runs one course: a fresh command set for
// the device's protocol version, its builder, one exchange, the success test
// and the copy of the cached record. Operations on one object must not
// overlap (the camera session serialises them).
#include <functional>

#include "kx_net/kx_net.h"
#include "qxpchannel.h"
#include "qxpcommandset.h"

namespace kxnet {

class CQxpProtocol : public CQxpProtocolBase {
 public:
  static constexpr int kNotLoggedIn = 200;
  static constexpr int kFailed = 201;
  static constexpr int kResultSize = 1024;

  using Builder = std::function<void(CQxpCommandSet& set, const CKxString& channel)>;
  using Copier = std::function<void(CQxpCommandSet& set)>;

  CQxpProtocol() = default;
  ~CQxpProtocol() override;
  CQxpProtocol(const CQxpProtocol&) = delete;
  CQxpProtocol& operator=(const CQxpProtocol&) = delete;

  // The channel's login result (0 logged in), or 1 without a channel.
  int Login(KX_HANDLE session, const KX_LOGIN_INFO* login);
  // 0, or -1 without a channel: the channel text of the following operations.
  int SetChannel(CKxString channel);
  // The set for the device's version, replacing the previous one; null for
  // a version without a set.
  CQxpCommandSet* CreateCommandSet();

  // One operation: 200 before login, 201 when nothing was built, the text
  // cannot go out as one line, or the reply fails the test; else 0 after
  // copy. withChannel passes the channel text to the builder.
  int RunCommand(bool withChannel, const Builder& build, const Copier& copy = nullptr);
  // A kept result text into a caller's 1,024 bytes, cut to 1,023 characters.
  static void CopyResultText(char* out, const CKxString& text);

  CQxpChannelOverRtsp* Channel() { return m_qxpChannel; }
  bool LoggedIn() const { return m_loggedIn != 0; }

 private:
  CQxpCommandSet* m_commandSet = nullptr;  // owned
};

}  // namespace kxnet
