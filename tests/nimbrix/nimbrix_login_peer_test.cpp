// The cloud log-in against a real TLS server on loopback and the streaming
// library's loopback fake.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AppKeyEncode.h"
#include "Nimbrix.h"
#include "nimbrix/support/nimbrix_env.h"
#include "support/held_port.h"

namespace {

// One recorded HTTP request in pieces. The headers keep their order and exact spelling, since the
// tests compare both.
struct Raw {
  std::string requestLine;
  std::vector<std::string> headers;
  std::string body;
};

// Cuts a request at its first blank line. With "POST / HTTP/1.1", the header "A: b" and the body
// "xy", the blank line is found at 21 and the body starts at 25. Without a blank line the whole
// text is taken as the head and the body is empty.
Raw Split(const std::string& raw) {
  Raw r;
  size_t end = raw.find("\r\n\r\n");
  std::string head = raw.substr(0, end);
  r.body = end == std::string::npos ? "" : raw.substr(end + 4);
  size_t pos = 0;
  bool first = true;
  // The head was cut before its last line end, so its final line has none; that line is stored
  // first and then ends the loop.
  while (pos <= head.size()) {
    size_t nl = head.find("\r\n", pos);
    std::string line = head.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (first) {
      r.requestLine = line;
      first = false;
    } else if (!line.empty()) {
      r.headers.push_back(line);
    }
    if (nl == std::string::npos) break;
    pos = nl + 2;
  }
  return r;
}

std::string Lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(tolower(c)); });
  return s;
}

class NimbrixLoginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(env_.ok()); }
  // Runs one log-in and returns its message; ok receives the return value when the caller asks for
  // it. r must not be null, since it is written before the call and read after it.
  std::string Login(const char* phone, const char* password, const char* code, StreamLoginResult* r,
                    uint8_t* ok = nullptr) {
    // The pattern fills the record with non-zero bytes, so a field the log-in leaves alone cannot
    // pass for a zero or an empty text.
    memset(r, 0x55, sizeof *r);
    uint8_t result = Zelk_Stream_Login(phone, password, code, r);
    if (ok != nullptr) *ok = result;
    return std::string(r->message);
  }
  NimbrixEnv env_;
};

TEST_F(NimbrixLoginTest, BodyAndHeadersGoOutByteForByteInTheirOrder) {
  struct Case {
    const char* phone;
    const char* password;
    const char* code;
    std::string body;
  };
  const std::string t = kTenant;
  // A null code and an empty one give the same body, without phoneCode. A real code puts phoneCode
  // between scope and tenantIdList. The third password also shows a quote and a backslash being
  // escaped.
  const Case cases[] = {
      {"13800000000", "pw", nullptr,
       R"({"password":"pw","devTenantId":")" + t + R"(","grant_type":"password","phone":"13800000000","scope":"all","tenantIdList":[")" + t + R"("]})"},
      {"13800000000", "pw", "",
       R"({"password":"pw","devTenantId":")" + t + R"(","grant_type":"password","phone":"13800000000","scope":"all","tenantIdList":[")" + t + R"("]})"},
      {"13800000000", "p\"w\\", "4321",
       R"({"password":"p\"w\\","devTenantId":")" + t + R"(","grant_type":"password","phone":"13800000000","scope":"all","phoneCode":"4321","tenantIdList":[")" + t + R"("]})"},
  };
  env_.server().SetReply(NimbrixEnv::SuccessReply("open-1"));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    StreamLoginResult r;
    uint8_t ok = 0;
    Login(c.phone, c.password, c.code, &r, &ok);
    EXPECT_EQ(ok, 1);
    // Requests are numbered from 1, so n is raised before it is used.
    Raw raw = Split(env_.server().Request(++n));
    EXPECT_EQ(raw.body, c.body);
    EXPECT_EQ(raw.requestLine, "POST /brenlowNorthbound/v1/user/account/login?tenantId=" + t + "&devTenantId=" + t +
                                   " HTTP/1.1");
    const std::vector<std::string> ours = {
        "Connection: keep-alive",
        "Accept-language: zh-cn",
        "Content-Type: application/json;charset=UTF-8",
        std::string("Authorization: Basic ") + kCanaryCredential,
        "appIdentity: org.vyr.client",
        "Accept-Encoding: gzip",
        "appVersion: 20403",
        "Content-Length: " + std::to_string(c.body.size()),
    };
    // Collects just the headers listed in ours, in the order they arrived. Comparing the two lists
    // then catches one that is missing, repeated, changed or out of place, while other headers
    // such as Host may appear anywhere.
    std::vector<std::string> seen;
    int acceptEncoding = 0;
    for (const auto& h : raw.headers) {
      if (std::find(ours.begin(), ours.end(), h) != ours.end()) seen.push_back(h);
      // Counted by name and not by value, so a second Accept-Encoding with different contents
      // would be noticed. rfind with position 0 is a test for "starts with".
      if (Lower(h).rfind("accept-encoding:", 0) == 0) ++acceptEncoding;
      if (Lower(h).rfind("user-agent:", 0) == 0) {
        EXPECT_EQ(h, "User-Agent: otter");
      }
      EXPECT_NE(Lower(h).rfind("expect:", 0), 0u) << h;
    }
    EXPECT_EQ(seen, ours);
    EXPECT_EQ(acceptEncoding, 1);
  }
}

TEST_F(NimbrixLoginTest, AGzipReplyIsDecoded) {
  env_.server().SetReply(R"({"status":200,"gzip":true,"body":"{\"code\":200,\"success\":true,\"msg\":\"ok\",)"
                         R"(\"data\":{\"open_id\":\"open-gz\"}}"})");
  StreamLoginResult r;
  uint8_t ok = 0;
  Login("1", "pw", "", &r, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(r.code, 200);
  ZelkFakeSessionSeen seen;
  // The open id exists only inside the compressed body, so finding it in the session call shows
  // that the reply was unpacked and parsed.
  ASSERT_EQ(zelkfake_session_seen(env_.fake(), 0, &seen), 1);
  EXPECT_STREQ(seen.openId, "open-gz");
}

TEST_F(NimbrixLoginTest, NoUsableReplyIs404AndNoSessionIsTried) {
  // A port with nobody behind it, held so no other test takes it.
  const vyrtest::DeadPort closed(SOCK_STREAM);
  ASSERT_NE(closed.port(), 0);
  const std::string closedHost = "127.0.0.1:" + std::to_string(closed.port());
  struct Case {
    const char* what;
    std::string reply;
    std::string host;
  };
  // An empty host stands for the environment's own server. The oversized case asks for 1,100,000
  // bytes, which is above the 1,048,576 of 1 MiB.
  const Case cases[] = {
      {"closed port", NimbrixEnv::SuccessReply("o"), closedHost},
      {"status 500", R"({"status":500,"body":"{\"code\":200}"})", ""},
      {"empty body", R"({"status":200,"body":""})", ""},
      {"dropped", R"({"close":true})", ""},
      {"over 1 MiB", R"({"status":200,"size":1100000})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_.server().SetReply(c.reply);
    // The host is set again for each case; otherwise the closed port of the first case would stay
    // in force and the later ones would never reach the server.
    env_.SetLoginHost(c.host.empty() ? env_.server().host() : c.host);
    StreamLoginResult r;
    // Starts at 1 so that the 0 expected below has to come from the log-in.
    uint8_t ok = 1;
    EXPECT_EQ(Login("1", "pw", "", &r, &ok), "connect server fail on one step");
    EXPECT_EQ(r.code, 404);
    EXPECT_EQ(ok, 0);
  }
  // Checked once after the loop, so it covers all the cases: none of them got as far as a session.
  EXPECT_EQ(zelkfake_session_count(env_.fake()), 0);
}

TEST_F(NimbrixLoginTest, AccountAnswersOtherThan200EndTheLogIn) {
  struct Case {
    std::string body;
    int code;
    std::string message;
  };
  // The quotes are already escaped because each body is placed inside a JSON string in the reply.
  // A code sent as the text "200" does not count as the number 200: it gives code 0 and an empty
  // message, just like a body that is not JSON.
  const Case cases[] = {
      {R"({\"code\":401,\"success\":false,\"msg\":\"bad password\"})", 401, "bad password"},
      {"not json at all", 0, ""},
      {R"({\"code\":\"200\",\"msg\":\"text code\"})", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    env_.server().SetReply(R"({"status":200,"body":")" + c.body + R"("})");
    StreamLoginResult r;
    uint8_t ok = 1;
    EXPECT_EQ(Login("1", "pw", "", &r, &ok), c.message);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(ok, 0);
  }
  EXPECT_EQ(zelkfake_session_count(env_.fake()), 0);
}

TEST_F(NimbrixLoginTest, ASuccessfulAccountOpensTheSessionWithTheEncodedSecret) {
  env_.server().SetReply(NimbrixEnv::SuccessReply("open-77"));
  // The message the caller sees comes from this session answer and not from the account reply that
  // precedes it.
  zelkfake_set_session_answer(env_.fake(), 200, "identity-5", "refresh-5", "session made");
  StreamLoginResult r;
  uint8_t ok = 0;
  EXPECT_EQ(Login("13800000000", "pw", "", &r, &ok), "session made");
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(r.code, 200);
  ZelkFakeSessionSeen seen;
  ASSERT_EQ(zelkfake_session_seen(env_.fake(), 0, &seen), 1);
  EXPECT_STREQ(seen.kind, "oauth2");
  EXPECT_STREQ(seen.openId, "open-77");
  EXPECT_STREQ(seen.appKey, kAppKey);
  EXPECT_STREQ(seen.apiUrl, kApiUrl);
  char encoded[1024];
  // The expected secret is made with the library's own encoder and not written out, so this checks
  // that the encoded form is what reaches the session call, and again in the renewal.
  ASSERT_GT(Zelk_Encode_String(kCanarySecret, encoded, sizeof encoded), 0);
  EXPECT_STREQ(seen.appSecret, encoded);

  // Renewal carries the identity and refresh token of that session.
  StreamLoginResult u;
  EXPECT_EQ(Zelk_Stream_Update_Session(&u), 1);
  EXPECT_EQ(u.code, 200);
  // Index 1 is the renewal; index 0 was the log-in's own session.
  ASSERT_EQ(zelkfake_session_seen(env_.fake(), 1, &seen), 1);
  EXPECT_STREQ(seen.kind, "token");
  EXPECT_STREQ(seen.identity, "identity-5");
  EXPECT_STREQ(seen.refreshToken, "refresh-5");
  EXPECT_STREQ(seen.appSecret, encoded);
  EXPECT_EQ(Zelk_Stream_Update_Session(nullptr), 1);

  // A failed log-in becomes current: no session to renew.
  env_.server().SetReply(R"({"status":200,"body":"{\"code\":401,\"msg\":\"no\"}"})");
  // A null result is accepted. The failed log-in replaces the earlier good one, so the renewal
  // after it gets 403 although that session had been opened.
  EXPECT_EQ(Zelk_Stream_Login("1", "pw", nullptr, nullptr), 0);
  EXPECT_EQ(Zelk_Stream_Update_Session(&u), 0);
  EXPECT_EQ(u.code, 403);
  EXPECT_STREQ(u.message, "not authorization(not login)");
}

TEST_F(NimbrixLoginTest, SessionRefusalsComeBackAsTheStreamingLibrarysCodeAndMessage) {
  // success false: no data is read, the session call gets an empty open id
  // and the streaming library refuses it: never a session.
  env_.server().SetReply(R"({"status":200,"body":"{\"code\":200,\"success\":false,\"data\":{\"open_id\":\"x\"}}"})");
  StreamLoginResult r;
  uint8_t ok = 1;
  EXPECT_EQ(Login("1", "pw", "", &r, &ok), "open id is empty");
  EXPECT_EQ(r.code, 400);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(zelkfake_session_count(env_.fake()), 0);

  // A 300-character refusal arrives cut to 255.
  env_.server().SetReply(NimbrixEnv::SuccessReply("open-1"));
  zelkfake_set_session_answer(env_.fake(), 500, "", "", std::string(300, 'r').c_str());
  // The refusal is cut to 255 characters, while its code passes through unchanged.
  EXPECT_EQ(Login("1", "pw", "", &r, &ok), std::string(255, 'r'));
  EXPECT_EQ(r.code, 500);
  StreamLoginResult u;
  // A refused session leaves nothing to renew, so this answers as if nobody had logged in.
  EXPECT_EQ(Zelk_Stream_Update_Session(&u), 0);
  EXPECT_EQ(u.code, 403);
}

TEST_F(NimbrixLoginTest, LongAndMissingInputsKeepTheBodyWholeAndCutTheRecords) {
  // Created before the first log-in, so that the check at the end covers the traces of the whole
  // test and not only the last step.
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  const std::string phone(5000, '7');
  // The marker comes after 5,000 other characters, so finding the password whole in the body shows
  // that its end was not cut off.
  const std::string password = std::string(5000, 'p') + kCanaryPassword;
  const std::string openId(100, 'o');
  env_.server().SetReply(NimbrixEnv::SuccessReply(openId));
  StreamLoginResult r;
  uint8_t ok = 0;
  Login(phone.c_str(), password.c_str(), nullptr, &r, &ok);
  EXPECT_EQ(ok, 1);
  Raw raw = Split(env_.server().Request(1));
  EXPECT_NE(raw.body.find("\"password\":\"" + password + "\""), std::string::npos);
  EXPECT_NE(raw.body.find("\"phone\":\"" + phone + "\""), std::string::npos);
  ZelkFakeSessionSeen seen;
  ASSERT_EQ(zelkfake_session_seen(env_.fake(), 0, &seen), 1);
  // The session record keeps 63 of the 100 characters of the open id, while the request body above
  // keeps its 5,000-character texts whole.
  EXPECT_EQ(std::string(seen.openId), openId.substr(0, 63));

  // Null texts are empty; a null result still gives the return value.
  EXPECT_EQ(Zelk_Stream_Login(nullptr, nullptr, nullptr, nullptr), 1);
  raw = Split(env_.server().Request(2));
  EXPECT_NE(raw.body.find("\"password\":\"\""), std::string::npos);

  // No login host: 404 and a trace that names the setting.
  env_.SetLoginHost("");
  EXPECT_EQ(Login("1", kCanaryPassword, "", &r), "connect server fail on one step");
  EXPECT_EQ(r.code, 404);
  // Waiting for this line first means the last log-in's trace has arrived before the traces are
  // searched for the password, the credential and the secret.
  EXPECT_NE(viewer.WaitForLine("[Nimbrix] LoginHost", 5000), "");
  EXPECT_TRUE(NoTraceHolds(viewer, {kCanaryPassword, kCanaryCredential, kCanarySecret}));
}

TEST_F(NimbrixLoginTest, TwoLogInsAtOnceBothFinishAndOneIsCurrent) {
  env_.server().SetReply(NimbrixEnv::SuccessReply("open-c"));
  uint8_t a = 0, b = 0;
  StreamLoginResult ra, rb;
  // Each thread writes only its own flag and record, and these are read after both joins, so the
  // test needs no lock of its own.
  std::thread ta([&] { a = Zelk_Stream_Login("1", "pw", "", &ra); });
  std::thread tb([&] { b = Zelk_Stream_Login("2", "pw", "", &rb); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(zelkfake_session_count(env_.fake()), 2);
  StreamLoginResult u;
  // Which of the two log-ins ends up current depends on timing, so the test asks only that there
  // is one that can be renewed.
  EXPECT_EQ(Zelk_Stream_Update_Session(&u), 1);
}

}  // namespace
