/*
 * Checks the three text steps of a log-in without any network: building the request body, parsing
 * the reply and forming the URL. The body and URL tests compare whole strings, so member order and
 * escaping count. The reply tests look at which fields were filled before the parse stopped.
 */
#include <gtest/gtest.h>

#include <string>

#include "login.h"
#include "login_json.h"

namespace {

using Nimbrix::BrenlowLoginResult;

TEST(LoginBody, MembersInOrderWithoutBlanksAndEscaped) {
  struct Case {
    std::string phone, password, code, body;
  };
  const Case cases[] = {
      {"13800000000", "pw", "",
       R"({"password":"pw","devTenantId":"T1","grant_type":"password","phone":"13800000000","scope":"all","tenantIdList":["T1"]})"},
      {"13800000000", "pw", "5678",
       R"({"password":"pw","devTenantId":"T1","grant_type":"password","phone":"13800000000","scope":"all","phoneCode":"5678","tenantIdList":["T1"]})"},
      {"1", "a\"b\\c", "",
       R"({"password":"a\"b\\c","devTenantId":"T1","grant_type":"password","phone":"1","scope":"all","tenantIdList":["T1"]})"},
      {"1", std::string("t\tn\n\x01\x7f\xe4\xb8\xad"), "",
       "{\"password\":\"t\\tn\\n\\u0001\x7f\xe4\xb8\xad\",\"devTenantId\":\"T1\",\"grant_type\":\"password\","
       "\"phone\":\"1\",\"scope\":\"all\",\"tenantIdList\":[\"T1\"]}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Nimbrix::BuildLoginBody(c.phone, c.password, c.code, "T1"), c.body);
}

TEST(LoginReply, ReadsDataOnlyOnSuccessAndAppendsArraysInOrder) {
  BrenlowLoginResult r = Nimbrix::ParseLoginReply(
      R"({"code":200,"success":true,"msg":"ok","data":{"access_token":"a","token_type":"bearer",)"
      R"("refresh_token":"r","expires_in":3600,"open_id":"open-9","user_name":"u",)"
      R"("tenant_id":["t1","t2"],"role_name":["admin"],"role_id":[7,"8"]}})");
  EXPECT_EQ(r.code, 200);
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.msg, "ok");
  EXPECT_EQ(r.access_token, "a");
  EXPECT_EQ(r.expires_in, 3600);
  EXPECT_EQ(r.open_id, "open-9");
  EXPECT_EQ(r.tenant_id, (std::vector<std::string>{"t1", "t2"}));
  // The number 7 and the text "8" both end up as texts, in the order of the array.
  EXPECT_EQ(r.role_id, (std::vector<std::string>{"7", "8"}));

  // Code 200 alone is not enough: with success false the data object is ignored, so open_id stays
  // empty.
  r = Nimbrix::ParseLoginReply(R"({"code":200,"success":false,"msg":"no","data":{"open_id":"x"}})");
  EXPECT_EQ(r.code, 200);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.open_id, "");
}

TEST(LoginReply, AMemberThatCannotBeConvertedEndsTheParse) {
  struct Case {
    const char* text;
    int code;
    std::string msg;
    std::string accessToken;
    std::string openId;
  };
  // What was read before the bad member is kept and what follows is not. With token_type an
  // object, access_token is still "a" but open_id stays empty; with tenant_id a plain text, the
  // open_id before it survives. The value 1e20 does not fit an int, so code stays 0.
  const Case cases[] = {
      {"not json", 0, "", "", ""},
      {"[1,2]", 0, "", "", ""},
      {"", 0, "", "", ""},
      {R"({"code":"200","msg":"m"})", 0, "", "", ""},  // a text where a number is expected
      {R"({"code":401,"msg":{"x":1}})", 401, "", "", ""},
      {R"({"code":200,"success":true,"msg":"m","data":"flat"})", 200, "m", "", ""},
      {R"({"code":200,"success":true,"data":{"access_token":"a","token_type":{},"open_id":"o"}})", 200, "", "a",
       ""},
      {R"({"code":200,"success":true,"data":{"access_token":"a","expires_in":"soon","open_id":"o"}})", 200, "",
       "a", ""},
      {R"({"code":200,"success":true,"data":{"open_id":"o","tenant_id":"t"}})", 200, "", "", "o"},
      {R"({"code":1e20})", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BrenlowLoginResult r = Nimbrix::ParseLoginReply(c.text);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.msg, c.msg);
    EXPECT_EQ(r.access_token, c.accessToken);
    EXPECT_EQ(r.open_id, c.openId);
  }
}

TEST(LoginUrl, BuiltFromTheHostThePathAndBothTenantKeys) {
  Nimbrix::LoginSettings s;
  s.loginHost = "127.0.0.1:8443";
  s.tenantId = "1234567890123456789";
  Nimbrix::Login login(s);
  EXPECT_EQ(login.loginUrl(),
            "https://127.0.0.1:8443/brenlowNorthbound/v1/user/account/login?tenantId=1234567890123456789"
            "&devTenantId=1234567890123456789");
  // The tenant id is percent-encoded in both places: a raw & or = would split it into further
  // query parameters, so a&b=c becomes a%26b%3Dc.
  s.tenantId = "a&b=c";
  EXPECT_EQ(Nimbrix::Login(s).loginUrl(),
            "https://127.0.0.1:8443/brenlowNorthbound/v1/user/account/login?tenantId=a%26b%3Dc&devTenantId=a%26b%3Dc");
  s.loginHost = "";
  // Without a host there is no URL at all, rather than one with a gap in it.
  EXPECT_EQ(Nimbrix::Login(s).loginUrl(), "");
}

}  // namespace
