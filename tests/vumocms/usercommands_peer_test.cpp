// User-API user and system commands, V5 client, agreement and system-message
// commands against the test server.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmsstate.h"
#include "support/cms_fixture.h"
#include "support/request_check.h"
#include "vumocms/userapi.h"

namespace {

using namespace cmstest;

// The expected URL targets. They are exact strings, so the V5 ones hold only while no access token
// is set and the fixture's client id is app-id-1.
constexpr char kV3[] = "/apiv3/user";
constexpr char kUser[] = "/v5/user?token=0.notoken&client_id=app-id-1";
constexpr char kClient[] = "/v5/client?token=0.notoken&client_id=app-id-1";
constexpr char kMsg[] = "/v5/msg?token=0.notoken&client_id=app-id-1";

using UserCommands = LoopbackCmsTest;

// A table with one row per command: the call, and the request it must produce. A new command needs
// only a new row, with its body written as compact JSON in the order the members are sent.
TEST_F(UserCommands, EveryRequestAsSent) {
  struct Case {
    const char* name;
    std::function<int()> call;
    ExpectedRequest want;
  };
  // Rows on the V3 target expect the user header and rows on V5 targets the terminal header. Rows
  // with a list result free it inside the call, so nothing outlives the row. Some arguments do not
  // appear as given: LogIn's "+86" is absent from the body, the address passed for CountryCodes
  // goes out as "", and Edit sends only the new password. The last two numbers, where present, are
  // page and page size; otherwise both must be 0.
  const std::vector<Case> cases = {
      {"LogIn", [] { char id[64] = ""; return CVumoLogIn("u", "p", "+86", "loc", "en", "push", id); },
       {kV3, Header::kUser, "UserAuth", 8,
        R"({"user_name":"u","user_pass":"p","app_device_id":"1","app_type":4,"app_lang":"en","location":"loc","push_id":"push"})"}},
      {"LogOut", [] { return CVumoLogOut(); }, {kV3, Header::kUser, "UserLogout", 14, "{}"}},
      {"RegV2", [] { return CVumoUserRegV2("+1", "u", 2, "c"); },
       {kV3, Header::kUser, "UserRegV2", 3, R"({"phone_code":"+1","user_name":"u","user_type":2,"core_code":"c"})"}},
      {"RegCheckV2", [] { return CVumoUserRegCheckV2("+1", "u", "v", "p"); },
       {kV3, Header::kUser, "UserRegCheckV2", 5, R"({"phone_code":"+1","user_name":"u","user_pass":"p","verification_code":"v"})"}},
      {"VerifyV2", [] { return CVumoVerifyUserNameV2("+1", "u", "v", 3); },
       {kV3, Header::kUser, "VerifyUserName", 4, R"({"phone_code":"+1","user_name":"u","verify_type":3,"verification_code":"v"})"}},
      {"ForgetV2", [] { return CVumoUserForgetPwdV2("+1", "u"); },
       {kV3, Header::kUser, "UserForgetPwd", 6, R"({"phone_code":"+1","user_name":"u"})"}},
      {"ForgetCheckV2", [] { return CVumoUserForgetPwdCheckV2("+1", "u", "c", "n"); },
       {kV3, Header::kUser, "UserForgetPwdCheck", 7, R"({"phone_code":"+1","user_name":"u","check_code":"c","new_pass":"n"})"}},
      {"Edit", [] { return CVumoUserEdit(9, "n"); }, {kV3, Header::kUser, "UserEdit", 10, R"({"new_pass":"n"})"}},
      {"Info", [] { VumoUserInfo i{}; return CVumoUserInfo("u", &i); }, {kV3, Header::kUser, "UserInfo", 9, R"({"user_name":"u"})"}},
      {"LikeName", [] { return CVumoUserSetLikeName("l"); }, {kV3, Header::kUser, "UserSetLikeName", 11, R"({"like_name":"l"})"}},
      {"Sign", [] { return CVumoUserSetSign("s"); }, {kV3, Header::kUser, "UserSetSign", 12, R"({"sign_text":"s"})"}},
      {"Photo", [] { return CVumoUserSetPhoto("p"); }, {kV3, Header::kUser, "UserSetPhoto", 13, R"({"photo_str":"p"})"}},
      {"CountryCodes", [] { VumoCountryCodeList* l = nullptr; int r = CVumoGetCountryCodes("1.2.3.4", &l); CVumoFreeGetCountryCodes(&l); return r; },
       {kV3, Header::kUser, "GetCountryCodes", 1, R"({"ipaddr":""})", 1, 250}},
      {"CurrentCountry", [] { VumoCurrentCountry c{}; return CVumoGetCurrentCountryCode("loc", "ip", &c); },
       {kV3, Header::kUser, "GetCurrentCountryCode", 2, R"({"address_info":[{"location":"loc","ipaddr":"ip"}]})", 1, 10}},
      {"SysMsgV2", [] { VumoSysMsgList* l = nullptr; int r = CVumoGetSysMsgListV2(1.5, 10, &l); CVumoFreeGetSysMsgListV2(&l); return r; },
       {kV3, Header::kUser, "GetSysMsgListV2", 15, R"({"end_time":1.5,"total_num":10})"}},
      {"SysMsgReadV2", [] { return CVumoSetSysMsgReadV2("m"); }, {kV3, Header::kUser, "SetSysMsgReadV2", 16, R"({"msg_id":"m"})"}},
      {"DeleteSysMsg", [] { return CVumoDeleteSystemMsg("m", 1); },
       {kV3, Header::kUser, "DeleteSystemMsg", 17, R"({"msg_id":"m","clear_all":1})"}},
      {"AgreementV5", [] { VumoUserAgreement a{}; return CVumoGetUserAgreementV5("en", &a); },
       {kUser, Header::kTerminal, "GetUserAgreement", 4, R"({"app_lang":"en"})"}},
      {"AgreementCheckV5", [] { VumoUserAgreement a{}; return CVumoUserAgreementCheckV5("en", &a); },
       {kUser, Header::kTerminal, "UserAgreementCheck", 10, R"({"app_lang":"en"})"}},
      {"AcceptV5", [] { return CVumoAcceptUserAgreementV5(1, "v2", "en"); },
       {kUser, Header::kTerminal, "AcceptUserAgreement", 11, R"({"accept_agreement":1,"agreement_ver":"v2","agreement_lang":"en"})"}},
      {"ComplaintV5", [] { return CVumoAccountComplaintV5("+1", "u", 1, "cc", "c", "rc", "r"); },
       {kClient, Header::kTerminal, "AccountComplaint", 11,
        R"({"phone_code":"+1","user_name":"u","user_type":1,"contacts_code":"cc","contacts":"c","region_code":"rc","reason":"r"})"}},
      {"UpdateV5", [] { VumoAppUpdateInfo i{}; return CVumoAppUpdateCheckV5("1.0", "10", "cid", 4, "en", "pkg", 3, &i); },
       {kClient, Header::kTerminal, "AppUpdateCheck", 11,
        R"({"version_name":"1.0","version_code":"10","client_id":"cid","client_type":4,"app_lang":"en","package_name":"pkg","channel_code":3})"}},
      {"RegionCodesV5", [] { VumoRegionCodeList* l = nullptr; int r = CVumoGetCountryCodesV5("en", "ip", &l); CVumoFreeGetCountryCodesV5(&l); return r; },
       {kClient, Header::kTerminal, "GetRegionCodes", 1, R"({"app_lang":"en","ipaddr":"ip"})", 1, 400}},
      {"CurrentRegionV5", [] { VumoCurrentRegion r{}; return CVumoGetCurrentRegionCodeV5("loc", "ip", &r); },
       {kClient, Header::kTerminal, "GetCurrentRegionCode", 1, R"({"address_info":[{"location":"loc","ipaddr":"ip"}]})", 1, 10}},
      {"SysMsgV5", [] { VumoSysMsgList* l = nullptr; int r = CVumoGetSysMsgListV5(2, 5, &l); CVumoFreeGetSysMsgListV5(&l); return r; },
       {kMsg, Header::kTerminal, "GetSysMsgList", 5, R"({"end_time":2,"total_num":5})"}},
      {"SysMsgReadV5", [] { return CVumoSetSysMsgReadV5("m"); }, {kMsg, Header::kTerminal, "SetSysMsgRead", 6, R"({"msg_id":"m"})"}},
      {"DeleteSysMsgV5", [] { return CVumoDeleteSystemMsgV5("m", 0); },
       {kMsg, Header::kTerminal, "DeleteSystemMsg", 7, R"({"msg_ids":["m"],"clear_all":0})"}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to any failure below, since every row fails at the same source lines.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), 0);
    // Taking the requests after every call leaves the record empty for the next row, which is why
    // exactly one is expected each time.
    const auto sent = TakeRequests();
    // Ends the whole test on a wrong count, because the next line reads the first element.
    ASSERT_EQ(sent.size(), 1u);
    // Comparing with "" makes a failure print the list of differences.
    EXPECT_EQ(CheckRequest(sent[0], c.want), "");
  }
}

TEST_F(UserCommands, LogInSignsWithItsOwnCredentialsAndKeepsThem) {
  // Stores other credentials first, so that the checks below can tell whether the log-in used its
  // own arguments or the stored ones.
  vumocms::SetCredentials("old", "oldpw");
  Reply(R"({"code":4,"code_msg":"bad"})");
  char id[64] = "untouched";
  // The server's code 4 is passed through as the result. The id buffer keeps its content, but the
  // new user name is already stored although the log-in was refused.
  EXPECT_EQ(CVumoLogIn("neo", "pw1", "", "", "", "", id), 4);
  EXPECT_STREQ(id, "untouched");
  EXPECT_STREQ(vumocms::State().userName, "neo");
  const auto sent = TakeRequests();
  ASSERT_EQ(sent.size(), 1u);
  // The key begins with the new name and not with "old". The tab after the colon is how cJSON's
  // formatted printing separates name and value, so this search depends on the body being sent in
  // that form.
  EXPECT_NE(sent[0].body.find("\"session_key\":\t\"neo "), std::string::npos) << sent[0].body;

  Reply(R"({"code":0,"body":{"user_id":"uid-7"}})");
  // On success the user_id from the reply body is written to the caller's buffer.
  EXPECT_EQ(CVumoLogIn("neo", "pw1", "", "", "", "", id), 0);
  EXPECT_STREQ(id, "uid-7");
  Reply(R"({"code":0})");
  // A reply without a body is enough here; the accepted password replaces the stored one, which
  // later requests would sign with.
  EXPECT_EQ(CVumoUserEdit(0, "pw2"), 0);
  EXPECT_STREQ(vumocms::State().password, "pw2");
}

// Shows where reading a table stops, and that a later entry can overwrite part of an earlier one.
TEST_F(UserCommands, CountryAndRegionTables) {
  Reply(R"({"code":0,"count":300,"body":[{"country_code":"a","phone_code":"1"},{"country_code":"b","phone_code":"2","is_default":1},
        {"country_code":"c","phone_code":"3"},{"country_code":"d"},{"country_code":"e","phone_code":"5"}]})");
  VumoCountryCodeList* codes = nullptr;
  ASSERT_EQ(CVumoGetCountryCodes("x", &codes), 0);
  // Reading stops at "d", which has no phone_code. Were it merely skipped, "e" would be stored as
  // well and the count would be 4.
  EXPECT_EQ(codes->count, 3);
  // The total is the reply's own "count" and is independent of how many entries were stored.
  EXPECT_EQ(codes->total, 300);
  EXPECT_EQ(codes->items[1].is_default, 1);
  CVumoFreeGetCountryCodes(&codes);

  VumoCurrentRegion region{};
  Reply(R"({"code":0,"count":1,"body":[{"country_code":"first","ipaddr":"1"},{"country_code":"second"}]})");
  ASSERT_EQ(CVumoGetCurrentRegionCodeV5("l", "i", &region), 0);
  // The array holds two entries, but "count" is 1, so the second is not read.
  EXPECT_STREQ(region.country_code, "first");
  Reply(R"({"code":0,"count":2,"body":[{"country_code":"first","ipaddr":"1"},{"country_code":"second"}]})");
  ASSERT_EQ(CVumoGetCurrentRegionCodeV5("l", "i", &region), 0);
  // With "count" 2 the entries are applied in turn to the same struct: the second replaces
  // country_code and has no ipaddr to replace the other field with.
  EXPECT_STREQ(region.country_code, "second");
  EXPECT_STREQ(region.ipaddr, "1");  // kept from the first
}

TEST_F(UserCommands, SystemMessagesV2) {
  // msg_body is a JSON document inside a string, so it is parsed a second time; the first
  // message's sender_id and action come from that inner document.
  Reply(R"({"code":0,"count":2,"body":[
        {"msg_id":"m1","msg_type":1,"msg_body":"{\"sender_id\":\"s\",\"device_name\":\"cam\",\"action\":2}"},
        {"msg_id":"m2","msg_type":3,"msg_body":"not json","is_read":1}]})");
  VumoSysMsgList* list = nullptr;
  ASSERT_EQ(CVumoGetSysMsgListV2(0, 10, &list), 0);
  EXPECT_EQ(list->count, 2);
  EXPECT_EQ(list->total, 2);
  EXPECT_STREQ(list->items[0].sender_id, "s");
  EXPECT_EQ(list->items[0].action, 2);
  EXPECT_STREQ(list->items[1].msg_id, "m2");
  EXPECT_EQ(list->items[1].is_read, 1);
  // An inner text that is not JSON does not drop the message in V2: its id and read flag are kept
  // and the inner fields stay empty. The V5 list treats this case differently.
  EXPECT_STREQ(list->items[1].sender_id, "");
  CVumoFreeGetSysMsgListV2(&list);
  // Asking for zero messages is refused with -1 instead of giving an empty list.
  EXPECT_EQ(CVumoGetSysMsgListV2(0, 0, &list), -1);
}

TEST_F(UserCommands, SystemMessagesV5ByType) {
  // The body is inserted as it stands, so the caller supplies the outer quotes and the escapes of
  // the inner JSON string.
  auto msg = [](const char* id, int type, const std::string& body) {
    return std::string(R"({"msg_id":")") + id + R"(","msg_type":)" + std::to_string(type) + R"(,"msg_body":)" + body + "}";
  };
  // Traced as stored/met: a gives 1/1, type 12 changes nothing, b gives 2/2, nosender is met but
  // not stored for want of a sender_id, 2/3, c gives 3/4, and bad is met but cannot be parsed,
  // 3/5. Reading ends there: the entry named after has the same form as the messages stored
  // further down, yet it is neither counted nor stored.
  Reply(std::string(R"({"code":0,"body":[)") + msg("a", 1, R"("{\"sender_id\":\"s1\"}")") + "," +
        msg("skip", 12, R"("{}")") + "," + msg("b", 2, R"("{\"trial_duration\":7,\"plan_name\":\"p\",\"device_name\":\"d\"}")") +
        "," + msg("nosender", 1, R"("{\"x\":1}")") + "," + msg("c", 5, R"("{\"money\":\"9.9\"}")") + "," +
        msg("bad", 6, R"("{oops")") + "," + msg("after", 6, R"("{}")") + "]}");
  VumoSysMsgList* list = nullptr;
  ASSERT_EQ(CVumoGetSysMsgListV5(0, 10, &list), 0);
  // The two fields mean something else than in the V2 list: here total is the number of stored
  // items and so the bound for reading items, while count can be larger.
  EXPECT_EQ(list->total, 3);  // a, b, c stored
  EXPECT_EQ(list->count, 5);  // a, b, nosender, c, bad met (type 12 not counted)
  EXPECT_STREQ(list->items[0].sender_id, "s1");
  EXPECT_EQ(list->items[1].trial_duration, 7);
  // The device name of a type 2 message is stored in plan_device_name, not in the field a type 1
  // message would use.
  EXPECT_STREQ(list->items[1].plan_device_name, "d");
  EXPECT_STREQ(list->items[2].money, "9.9");
  EXPECT_STREQ(list->items[2].msg_id, "c");
  CVumoFreeGetSysMsgListV5(&list);

  std::string eight;
  // Eight valid messages against a request for five: both numbers must stop at 5 even when the
  // server sends more than was asked for.
  for (int i = 0; i < 8; ++i) eight += (i ? "," : "") + msg("m", 6, R"("{}")");
  Reply(R"({"code":0,"body":[)" + eight + "]}");
  ASSERT_EQ(CVumoGetSysMsgListV5(0, 5, &list), 0);
  EXPECT_EQ(list->total, 5);
  EXPECT_EQ(list->count, 5);
  CVumoFreeGetSysMsgListV5(&list);
}

TEST_F(UserCommands, UpdateCheckCopiesOnlyWhenThereIsANewVersion) {
  VumoAppUpdateInfo info;
  std::memset(&info, 0, sizeof info);
  // A marker in the caller's struct. With has_new 0 it must survive although the reply carries a
  // URL.
  std::strcpy(info.full_url, "caller");
  Reply(R"({"code":0,"body":{"has_new":0,"full_url":"https://x"}})");
  ASSERT_EQ(CVumoAppUpdateCheckV5("", "", "", 0, "", "", 0, &info), 0);
  EXPECT_EQ(info.has_new, 0);
  EXPECT_STREQ(info.full_url, "caller");
  // The change log has 1024 characters and does not fit. The field stays empty rather than holding
  // a shortened text, and the other fields are still copied.
  Reply(R"({"code":0,"body":{"has_new":1,"full_url":"https://x","release_time":1.5e9,"change_log":")" +
        std::string(1024, 'c') + R"("}})");
  ASSERT_EQ(CVumoAppUpdateCheckV5("", "", "", 0, "", "", 0, &info), 0);
  EXPECT_STREQ(info.full_url, "https://x");
  EXPECT_EQ(info.release_time, 1.5e9);
  EXPECT_STREQ(info.change_log, "");  // bounded: too long
}

}  // namespace
