// Account, terminal and log-in commands of V5 against the test server.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmsstate.h"
#include "support/cms_fixture.h"
#include "support/request_check.h"
#include "vumocms/account.h"

namespace {

using namespace cmstest;

// The target while no log-in has stored a token; the state then holds "0.notoken".
constexpr char kV5User[] = "/v5/user?token=0.notoken&client_id=app-id-1";
// The body both log-in calls must produce. app_core, app_did and client_type are not among the
// arguments of LogIn, so the library adds them itself, and the phone code "+86" is passed in but
// must not appear.
constexpr char kLoginBody[] =
    R"({"app_core":1,"app_did":"uuid","client_id":"cid","client_type":4,"app_lang":"en","location":"loc",)"
    R"("push_id":"pid","user_name":"eve","user_type":2,"user_pass":"pw","terminal_check":1,)"
    R"("terminal_device_id":"tid","terminal_device_name":"tname","terminal_device_type":"ttype"})";

class AccountCommands : public LoopbackCmsTest {
 protected:
  // The arguments have to agree with kLoginBody and with the params structure in the first test,
  // because all three describe the same log-in.
  int LogIn(VumoLoginResult* out) {
    return CVumoLogInV5("cid", "eve", "pw", 2, "+86", "loc", "en", "pid", 1, "tid", "tname", "ttype", out);
  }
};

// Runs one call per table row and compares the single request it causes with the expected target,
// header kind, command and body. The _2 variants, which take a structure, share the expected body
// of the calls with separate arguments, so the two forms cannot drift apart.
TEST_F(AccountCommands, EveryRequestAsSent) {
  struct Case {
    const char* name;
    std::function<int()> call;
    ExpectedRequest want;
  };
  VumoLoginParams params{};
  std::strcpy(params.client_id, "cid");
  std::strcpy(params.user_name, "eve");
  std::strcpy(params.user_pass, "pw");
  params.user_type = 2;
  std::strcpy(params.phone_code, "+86");
  std::strcpy(params.location, "loc");
  std::strcpy(params.app_lang, "en");
  std::strcpy(params.push_id, "pid");
  params.terminal_check = 1;
  std::strcpy(params.terminal_device_id, "tid");
  std::strcpy(params.terminal_device_name, "tname");
  // The five letters are copied without their terminator; the memset after it supplies that and
  // clears the rest of the field.
  std::memcpy(params.terminal_device_type, "ttype", 5);
  std::memset(params.terminal_device_type + 5, 0, sizeof params.terminal_device_type - 5);
  // The fields left zeroed here are still sent, as empty strings. checkBody therefore lists them,
  // and the RecordCheck row passes "" for the same ones.
  VumoDeviceRecordCheckParams check{};
  check.app_core = 1;
  std::strcpy(check.app_did, "did");
  std::strcpy(check.client_id, "cid");
  check.client_type = 4;
  std::strcpy(check.check_code, "1234");
  const std::string checkBody =
      R"({"app_core":1,"app_did":"did","client_id":"cid","client_type":4,"app_lang":"","location":"","push_id":"",)"
      R"("user_name":"","terminal_device_id":"","terminal_device_name":"","terminal_device_type":"","check_code":"1234"})";
  // Rows that fetch a list release it inside the lambda and return the code of the fetch, so a
  // row's result does not come from the release.
  const std::vector<Case> cases = {
      {"LogIn (phone_code not sent)", [&] { VumoLoginResult r{}; return LogIn(&r); },
       {kV5User, Header::kTerminal, "UserLogin", 8, kLoginBody}},
      {"LogIn_2", [&] { VumoLoginResult r{}; return CVumoLogInV5_2(&params, &r); },
       {kV5User, Header::kTerminal, "UserLogin", 8, kLoginBody}},
      {"LogOut", [] { return CVumoLogOutV5(); }, {kV5User, Header::kTerminal, "UserLogout", 14, "{}"}},
      {"Reg", [] { return CVumoUserRegV5("+1", "r", "c", "u", 3, "k"); },
       {kV5User, Header::kTerminal, "UserReg", 1,
        R"({"phone_code":"+1","region_code":"r","client_id":"c","user_name":"u","user_type":3,"core_code":"k"})"}},
      {"RegCheck", [] { return CVumoUserRegCheckV5("+1", "u", "v", "p", "l"); },
       {kV5User, Header::kTerminal, "UserRegCheck", 2,
        R"({"phone_code":"+1","user_name":"u","user_pass":"p","verification_code":"v","location":"l"})"}},
      {"VerifyUserName", [] { return CVumoVerifyUserNameV5("+1", "u", "v", 2); },
       {kV5User, Header::kTerminal, "VerifyUserName", 3,
        R"({"phone_code":"+1","user_name":"u","verify_type":2,"verification_code":"v"})"}},
      {"ForgetPwd", [] { return CVumoUserForgetPwdV5("+1", "u"); },
       {kV5User, Header::kTerminal, "UserForgetPwd", 4, R"({"phone_code":"+1","user_name":"u"})"}},
      {"ForgetPwdCheck", [] { return CVumoUserForgetPwdCheckV5("+1", "u", "c", "n"); },
       {kV5User, Header::kTerminal, "UserForgetPwdCheck", 5,
        R"({"phone_code":"+1","user_name":"u","check_code":"c","new_pass":"n"})"}},
      {"Edit", [] { return CVumoUserEditV5("o", "n"); },
       {kV5User, Header::kTerminal, "UserEdit", 4, R"({"old_pass":"o","new_pass":"n"})"}},
      {"Info", [] { VumoUserInfoV5 i{}; return CVumoUserInfoV5("u", "+1", &i); },
       {kV5User, Header::kTerminal, "UserInfo", 3, R"({"phone_code":"+1","user_name":"u"})"}},
      {"SetLikeName", [] { return CVumoUserSetLikeNameV5("l"); },
       {kV5User, Header::kTerminal, "UserSetLikeName", 5, R"({"like_name":"l"})"}},
      {"SetPhoto", [] { return CVumoUserSetPhotoV5("p"); }, {kV5User, Header::kTerminal, "UserSetPhoto", 4, R"({"photo_str":"p"})"}},
      {"SetSign", [] { return CVumoUserSetSignV5("s"); }, {kV5User, Header::kTerminal, "UserSetSign", 6, R"({"sign_text":"s"})"}},
      {"GetSetting", [] { int v = 0; return CVumoGetUserSetting(&v); }, {kV5User, Header::kTerminal, "GetUserSetting", 4, "{}"}},
      {"SetSetting", [] { return CVumoSetUserSetting(1); }, {kV5User, Header::kTerminal, "SetUserSetting", 4, R"({"is_open_safe":1})"}},
      {"Terminals", [] { VumoTerminalDeviceList* l = nullptr; int r = CVumoGetAllTerminalDevice(&l); CVumoFreeGetAllTerminalDevice(&l); return r; },
       {kV5User, Header::kTerminal, "GetAllTerminalDevice", 5, "{}"}},
      {"TerminalDelete", [] { return CVumoTerminalDeviceDelete("t"); },
       {kV5User, Header::kTerminal, "DeleteTerminalDevice", 4, R"({"terminal_device_id":"t"})"}},
      {"TerminalEdit", [] { return CVumoTerminalDeviceEdit("t", "n"); },
       {kV5User, Header::kTerminal, "TerminalDeviceEdit", 4, R"({"terminal_device_id":"t","terminal_new_name":"n"})"}},
      {"CommonDeviceRecord", [] { return CVumoCommonDeviceRecord(1, "+1", "u"); },
       {kV5User, Header::kTerminal, "CommonDeviceRecord", 5, R"({"user_type":1,"phone_code":"+1","user_name":"u"})"}},
      {"RecordCheck", [] { return CVumoCommonDeviceRecordCheck(1, "did", "cid", 4, "", "", "", "", "", "", "", "1234"); },
       {kV5User, Header::kTerminal, "CommonDeviceRecordCheck", 5, checkBody}},
      {"RecordCheck_2", [&] { return CVumoCommonDeviceRecordCheck_2(&check); },
       {kV5User, Header::kTerminal, "CommonDeviceRecordCheck", 5, checkBody}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With is_terminal 0 a log-in stores no token. The rows after the two log-ins can therefore
    // still expect "0.notoken" in their targets.
    server_.SetDefaultReply(apiPort_, R"({"code":0,"body":{"is_terminal":0}})");
    const int r = c.call();
    // The two log-in rows get the not-terminal code out of this reply, so that code is accepted
    // next to 0.
    EXPECT_TRUE(r == 0 || r == VUMOCMS_LOGIN_NOT_TERMINAL) << r;
    const auto sent = TakeRequests();
    // Exactly one request must have gone out; a retry or an extra query would fail here, and
    // indexing sent[0] needs it.
    ASSERT_EQ(sent.size(), 1u);
    // An empty string from CheckRequest means that the request matches.
    EXPECT_EQ(CheckRequest(sent[0], c.want), "");
  }
}

// Follows the token through four requests: the log-in, a settings query, the log-out and another
// query. It then repeats the log-in with a refusal, to see what is left of the token and the
// credentials.
TEST_F(AccountCommands, LogInStoresTheTokenThatLaterRequestsCarry) {
  const std::string token(40, 'T');
  Reply(R"({"code":0,"body":{"access_token":")" + token + R"(","is_perfect":1,"is_terminal":1,"user_id":"u-1"}})");
  VumoLoginResult result{};
  ASSERT_EQ(LogIn(&result), 0);
  EXPECT_EQ(std::string(result.access_token), token);
  EXPECT_EQ(result.is_perfect, 1);
  EXPECT_STREQ(result.user_id, "u-1");
  EXPECT_STREQ(vumocms::State().userName, "eve");
  EXPECT_STREQ(vumocms::State().password, "pw");
  // Starts at 5, a value the reply does not hold, so the 1 below must have been written by the
  // call.
  int safe = 5;
  Reply(R"({"code":0,"body":{"is_open_safe":1}})");
  ASSERT_EQ(CVumoGetUserSetting(&safe), 0);
  EXPECT_EQ(safe, 1);
  ASSERT_EQ(CVumoLogOutV5(), 0);
  ASSERT_EQ(CVumoGetUserSetting(&safe), 0);
  const auto sent = TakeRequests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].target, kV5User);  // the log-in itself: no earlier token
  // Index 3 is the query after the log-out. It still carries the token, so logging out does not
  // clear it from the state.
  for (size_t i = 1; i < 4; ++i)
    EXPECT_EQ(sent[i].target, "/v5/user?token=" + token + "&client_id=app-id-1") << i;

  // A new log-in goes out with "0.notoken" again; a failed one keeps its
  // credentials and leaves "0.notoken".
  Reply(R"({"code":3,"code_msg":"wrong password"})");
  // Cleared first, so the empty token below belongs to the refused log-in and not to the earlier
  // one.
  result = VumoLoginResult{};
  EXPECT_EQ(CVumoLogInV5("c", "frank", "bad", 1, "", "", "", "", 0, "", "", "", &result), 3);
  EXPECT_STREQ(result.access_token, "");
  EXPECT_STREQ(vumocms::State().userName, "frank");
  EXPECT_STREQ(vumocms::State().accessToken, "0.notoken");
  ASSERT_EQ(CVumoGetUserSetting(&safe), 0);
  const auto after = TakeRequests();
  // The second of these is the settings query: the forty-letter token is gone after the refusal,
  // although it had outlived the log-out.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].target, "/v5/user?token=0.notoken&client_id=app-id-1");
  EXPECT_EQ(after[1].target, "/v5/user?token=0.notoken&client_id=app-id-1");
}

TEST_F(AccountCommands, LogInOutcomes) {
  VumoLoginResult result;
  // Filled with a pattern so that a single byte written into the result would show in the memcmp
  // below.
  std::memset(&result, 0x41, sizeof result);
  const VumoLoginResult before = result;
  Reply(R"({"code":0,"body":{"access_token":"tok-abcdefgh","is_terminal":0}})");
  // The server says 0 here, but is_terminal 0 turns it into the not-terminal code. The result
  // stays untouched and the token offered in the reply is not stored.
  EXPECT_EQ(LogIn(&result), VUMOCMS_LOGIN_NOT_TERMINAL);
  EXPECT_EQ(std::memcmp(&result, &before, sizeof result), 0);
  EXPECT_STREQ(vumocms::State().accessToken, "0.notoken");

  Reply(R"({"code":0,"body":{"access_token":")" + std::string(128, 'k') + R"(","is_terminal":1}})");
  EXPECT_EQ(LogIn(&result), 0);
  // The field is left empty instead of holding a shortened token, and the call still returns 0.
  EXPECT_STREQ(result.access_token, "");  // too long for its field

  Reply("not json");
  // A reply that cannot be parsed gives 2, with no code from the server involved.
  EXPECT_EQ(LogIn(&result), 2);
}

TEST_F(AccountCommands, PasswordChangeStoresOnlyOnSuccess) {
  // Credentials are put into the state directly, so no log-in request is needed before the change.
  vumocms::SetCredentials("eve", "old");
  Reply(R"({"code":7,"code_msg":"no"})");
  // The server's own code comes back as the result, and the stored password stays the old one,
  // which is the one still valid on the server.
  EXPECT_EQ(CVumoUserEditV5("old", "new"), 7);
  EXPECT_STREQ(vumocms::State().password, "old");
  Reply(R"({"code":0})");
  EXPECT_EQ(CVumoUserEditV5("old", "new"), 0);
  EXPECT_STREQ(vumocms::State().password, "new");
}

// Covers two ways to treat text that is too long: the 128-letter sign text is dropped and leaves
// an empty field, while the 100-letter device type is cut to fit.
TEST_F(AccountCommands, UserInfoAndTerminalList) {
  VumoUserInfoV5 info{};
  Reply(R"({"code":0,"body":{"like_name":"E","photo_url":"http://p","sign_text":")" + std::string(128, 's') +
        R"(","user_name":"eve","user_type":2}})");
  ASSERT_EQ(CVumoUserInfoV5("eve", "", &info), 0);
  EXPECT_STREQ(info.like_name, "E");
  EXPECT_STREQ(info.sign_text, "");
  EXPECT_EQ(info.user_type, 2);

  Reply(R"({"code":0,"count":9,"body":[{"terminal_device_id":"a","terminal_device_name":"pc","login_time":1.7e9},
        {"terminal_device_id":"b","terminal_device_type":")" + std::string(100, 't') + R"("},{"name":"c"},
        {"terminal_device_id":"d"}]})");
  VumoTerminalDeviceList* list = nullptr;
  ASSERT_EQ(CVumoGetAllTerminalDevice(&list), 0);
  // The third element has no terminal_device_id and ends the reading, so "d" is not taken although
  // it has one. total follows the elements taken, not the 9 that the reply claims.
  EXPECT_EQ(list->count, 2);
  EXPECT_EQ(list->total, 2);
  EXPECT_EQ(list->items[0].login_time, 1.7e9);
  // 63 letters and the terminator fill the 64 bytes that are used.
  EXPECT_EQ(std::strlen(list->items[1].terminal_device_type), 63u);
  EXPECT_EQ(CVumoFreeGetAllTerminalDevice(&list), 0);
  EXPECT_EQ(list, nullptr);

  Reply(R"({"code":0,"body":[]})");
  // An empty body still yields a list object with count 0, so the caller has to release it like a
  // full one.
  ASSERT_EQ(CVumoGetAllTerminalDevice(&list), 0);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(CVumoFreeGetAllTerminalDevice(&list), 0);  // released although empty
  EXPECT_EQ(list, nullptr);
}

}  // namespace
