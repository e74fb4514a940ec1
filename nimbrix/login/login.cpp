/*
 * Carries out a log-in in two steps: an HTTPS exchange with the account service, then the creation
 * of a streaming session with the open_id it returned. The login method drives both and stops at
 * the first step that fails, giving that step's code and message. Each step's result is kept in
 * the object, and a later renewal takes its identity and refresh token from the stored session
 * result, so it needs an earlier successful login on the same object.
 */
#include "login.h"

#include <curl/curl.h>

#include <cstdarg>
#include <cstring>

#include "AppKeyEncode.h"
#include "ZelkoraPullStream.h"
#include "https_post.h"
#include "login_json.h"
#include "platform/trace_sink.h"

namespace Nimbrix {
namespace {

void Trace(int line, int level, const char* fmt, ...) VYR_PRINTF(3, 4);
void Trace(int line, int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  platform::TraceV("nimbrix/login/login.cpp", line, level, true, fmt, args);
  va_end(args);
}

// Percent-encodes text for the query string, so "a b&c" becomes "a%20b%26c" and cannot start a new
// parameter. If curl returns null the result is empty.
std::string Escape(const std::string& text) {
  char* e = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  std::string out = e != nullptr ? e : "";
  curl_free(e);
  return out;
}

// Copies text into a record field, cut to the field less one and terminated.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  // For a field of 8, a text of 10 bytes is cut to 7 and the terminator goes to index 7.
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  memcpy(field, text.data(), n);
  field[n] = '\0';
}

template <size_t N>
std::string Get(const char (&field)[N]) {
  // The search for the terminator stops at the field's end, so a completely filled field is still
  // read within bounds.
  return std::string(field, strnlen(field, N));
}

}  // namespace

Login::Login(LoginSettings settings) : settings_(std::move(settings)) {
  appKey_ = settings_.appKey;
  appSecret_ = settings_.appSecret;
  platformApiUrl_ = settings_.platformApiUrl;
  // Without a host loginUrl_ stays empty, which postLogin takes as "not configured" and answers
  // without any network call.
  if (!settings_.loginHost.empty()) {
    std::string tenant = Escape(settings_.tenantId);
    loginUrl_ = "https://" + settings_.loginHost + kLoginPath + "?tenantId=" + tenant + "&devTenantId=" + tenant;
  }
}

std::string Login::buildLoginBody(const std::string& phone, const std::string& password,
                                  const std::string& phoneCode) const {
  return BuildLoginBody(phone, password, phoneCode, settings_.tenantId);
}

BrenlowLoginResult Login::parseLoginReply(const std::string& text) { return ParseLoginReply(text); }

// Every failure comes back as an empty string; the reason goes only to the trace.
std::string Login::postLogin(const std::string& phone, const std::string& password, const std::string& phoneCode) {
  if (loginUrl_.empty()) {
    Trace(__LINE__, 3, "%s: no account service: the setting [Nimbrix] LoginHost is empty", name_.c_str());
    return "";
  }
  PostRequest req;
  req.url = loginUrl_;
  req.body = buildLoginBody(phone, password, phoneCode);
  // The body must be built before this list, because Content-Length is taken from its size.
  req.headers = {"Connection: keep-alive",
                 "Accept-language: zh-cn",
                 "Content-Type: application/json;charset=UTF-8",
                 "Authorization: Basic " + settings_.clientCredential,
                 "appIdentity: " + settings_.appIdentity,
                 "Accept-Encoding: gzip",
                 "appVersion: 20403",
                 "Content-Length: " + std::to_string(req.body.size())};
  req.userAgent = userAgent_;
  req.timeoutSeconds = timeout_;
  req.caFile = settings_.caFile;
  req.maxBody = kMaxReplyBytes;
  PostReply reply = HttpsPost(req);
  // Only a completed transfer with status 200 and some body counts. The trace gives the body's
  // size and not its text, which can hold tokens.
  if (!reply.transferOk || reply.status != 200 || reply.body.empty()) {
    Trace(__LINE__, 3, "%s: account service gave no reply (%s, status %ld, %zu bytes)", name_.c_str(),
          reply.transferOk ? "transfer done" : reply.error.c_str(), reply.status, reply.body.size());
    return "";
  }
  return reply.body;
}

// No value means no reply. A reply that is not valid JSON still gives a result, with the default
// code 0, which login then treats as a refusal.
std::optional<BrenlowLoginResult> Login::loginAccount(const std::string& phone, const std::string& password,
                                                      const std::string& phoneCode) {
  std::string body = postLogin(phone, password, phoneCode);
  if (body.empty()) return std::nullopt;
  return parseLoginReply(body);
}

std::string Login::encodedAppSecret() const {
  char buffer[1024];
  // Zeroed so that the result is an empty string if nothing gets written.
  memset(buffer, 0, sizeof buffer);
  Zelk_Encode_String(appSecret_.c_str(), buffer, sizeof buffer);
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

void Login::createSession() {
  Zelk_Stream_SetEnvironment(0);
  auto info = std::make_unique<Oauth2SessionInfo>();
  // Zeroing first leaves the fields not set below empty. The same record carries the input to the
  // library and its answer back.
  memset(info.get(), 0, sizeof *info);
  Put(info->appKey, appKey_);
  Put(info->appSecret, encodedAppSecret());
  Put(info->apiUrl, platformApiUrl_);
  Put(info->openId, accountResult_ != nullptr ? accountResult_->open_id : "");
  Zelk_Stream_CreateSessionByOauth2(info.get());
  auto result = std::make_shared<ZelkLoginResult>();
  // The answer is copied out before the record is wiped.
  result->code = info->code;
  result->identity = Get(info->identity);
  result->refreshToken = Get(info->refreshToken);
  result->message = Get(info->message);
  memset(info.get(), 0, sizeof *info);  // the encoded secret and tokens do not linger
  sessionResult_ = std::move(result);
}

// An account code other than 200, say 401, is returned as it is and no session is created. The
// stored session result is replaced only when the second step runs.
ZelkLoginResult Login::login(const std::string& phone, const std::string& password, const std::string& phoneCode) {
  std::optional<BrenlowLoginResult> account = loginAccount(phone, password, phoneCode);
  accountResult_ = account ? std::make_shared<BrenlowLoginResult>(std::move(*account)) : nullptr;
  ZelkLoginResult final;
  if (accountResult_ == nullptr) {
    final.code = kNoReplyCode;
    final.message = kNoReplyMessage;
    return final;
  }
  if (accountResult_->code != 200) {
    final.code = accountResult_->code;
    final.message = accountResult_->msg;
    Trace(__LINE__, 3, "%s: account service answered %d", name_.c_str(), final.code);
    return final;
  }
  createSession();
  // Cannot be null here: createSession stores a result whatever the code.
  final.code = sessionResult_->code;
  final.message = sessionResult_->message;
  Trace(__LINE__, 5, "%s: session creation answered %d", name_.c_str(), final.code);
  return final;
}

bool Login::hasSession() const { return sessionResult_ != nullptr && sessionResult_->code == 200; }

// Needs a stored session result, which updateSession checks first. The answer is returned and not
// stored, so the identity and refresh token from login stay in use.
ZelkLoginResult Login::createSessionByToken() {
  Zelk_Stream_SetEnvironment(0);
  auto info = std::make_unique<TokenSessionInfo>();
  memset(info.get(), 0, sizeof *info);
  Put(info->appKey, appKey_);
  Put(info->appSecret, encodedAppSecret());
  Put(info->apiUrl, platformApiUrl_);
  Put(info->identity, sessionResult_->identity);
  Put(info->refreshToken, sessionResult_->refreshToken);
  Zelk_Stream_CreateSessionByTokenEx(info.get());
  ZelkLoginResult r;
  r.code = info->code;
  r.message = Get(info->message);
  memset(info.get(), 0, sizeof *info);
  return r;
}

ZelkLoginResult Login::updateSession() {
  // Without a session that answered 200, the caller gets 403 and the library is not called.
  if (!hasSession()) {
    ZelkLoginResult r;
    r.code = kNotLoggedInCode;
    r.message = kNoSessionMessage;
    return r;
  }
  return createSessionByToken();
}

}  // namespace Nimbrix
