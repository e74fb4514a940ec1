#pragma once
// One log-in: the account service's step and the streaming session's step.
// Runs on the caller's thread; a Login is shared through std::shared_ptr and
// only read once it is the current one (Update_Session holds the process lock).
#include <memory>
#include <optional>
#include <string>

#include "login_results.h"
#include "login_settings.h"

namespace Nimbrix {

inline constexpr int kNoReplyCode = 404;
inline constexpr char kNoReplyMessage[] = "connect server fail on one step";
inline constexpr int kNotLoggedInCode = 403;
inline constexpr char kNoSessionMessage[] = "not authorization(not login)";
inline constexpr char kLoginPath[] = "/brenlowNorthbound/v1/user/account/login";
inline constexpr size_t kMaxReplyBytes = 1 << 20;

class Login {
 public:
  explicit Login(LoginSettings settings);

  // Steps 1 and 2; the final code and message.
  ZelkLoginResult login(const std::string& phone, const std::string& password, const std::string& phoneCode);
  // Step 1: none when the service gave no usable reply.
  std::optional<BrenlowLoginResult> loginAccount(const std::string& phone, const std::string& password,
                                                 const std::string& phoneCode);
  // The exchange: the reply body, or "" when it does not count.
  std::string postLogin(const std::string& phone, const std::string& password, const std::string& phoneCode);
  std::string buildLoginBody(const std::string& phone, const std::string& password,
                             const std::string& phoneCode) const;
  static BrenlowLoginResult parseLoginReply(const std::string& text);
  // Step 2: stores sessionResult.
  void createSession();
  ZelkLoginResult updateSession();
  ZelkLoginResult createSessionByToken();
  std::string encodedAppSecret() const;
  bool hasSession() const;

  const std::string& loginUrl() const { return loginUrl_; }

 private:
  const std::string name_ = "Login";
  const int timeout_ = 10;  // seconds, connect and whole transfer
  const std::string userAgent_ = "otter";
  std::string loginUrl_;  // empty without a login host
  std::string appKey_;
  std::string appSecret_;
  std::string platformApiUrl_;
  std::shared_ptr<BrenlowLoginResult> accountResult_;
  std::shared_ptr<ZelkLoginResult> sessionResult_;
  LoginSettings settings_;
};

}  // namespace Nimbrix
