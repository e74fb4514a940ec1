// Envelope headers, the session key and the result check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cmsstate.h"
#include "envelope.h"
#include "errorlog.h"
#include "platform/netif.h"
#include "resultcheck.h"
#include "vumocms/vumocms.h"
#include "support/temp_dir.h"

namespace {

using namespace vumocms;

// Lets a unique_ptr own a whole cJSON tree. cJSON_Delete frees the children too, so items fetched
// from a held header stay borrowed and must not be freed on their own.
struct JsonDeleter {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Walks the child list from head to tail, so the result shows the order in which the members will
// be printed. The object must not be null, and its children must have names: array elements have a
// null string.
std::vector<std::string> MemberNames(const cJSON* object) {
  std::vector<std::string> names;
  for (const cJSON* c = object->child; c != nullptr; c = c->next) names.push_back(c->string);
  return names;
}

// The library state and the adapter source outlive a single test. State is therefore reset on both
// sides, and TearDown also removes a fake adapter list that a test may have installed.
class Envelope : public ::testing::Test {
 protected:
  void SetUp() override { ResetStateForTest(); }
  void TearDown() override {
    ResetStateForTest();
    platform::SetAdapterSource(nullptr);
  }
};

TEST_F(Envelope, UserHeaderMembersInOrderWithSessionKey) {
  SetCredentials("alice", "secret");
  // The time is passed in because it enters the session key; a fixed value keeps the digest below
  // reproducible. Credentials must be set first, since the key starts with the user name.
  JsonPtr header(BuildUserHeaderAt("GetUserInfo", 10, 1700000000));
  // AddPage appends to a finished header, which is why page and page_size come last in the
  // expected order.
  AddPage(header.get(), 0, 0);
  EXPECT_EQ(MemberNames(header.get()), (std::vector<std::string>{"cmd", "request_id", "vumo_time", "app_did",
                                                                 "session_key", "app_type", "page", "page_size"}));
  EXPECT_STREQ(cJSON_GetObjectItem(header.get(), "app_did")->valuestring, "");
  EXPECT_EQ(cJSON_GetObjectItem(header.get(), "app_type")->valueint, 1);
  EXPECT_STREQ(cJSON_GetObjectItem(header.get(), "session_key")->valuestring,
               "alice 20de86e36da251d69df489d6ffbdc74c 1");
  const std::string printed = PrintRequest(header.get());
  EXPECT_NE(printed.find("\"vumo_time\":\t1700000000,"), std::string::npos) << printed;
}

TEST_F(Envelope, SessionKeyWithoutUserAndWithNegativeTime) {
  char key[kSessionKeyCap];
  // Without a user the separator remains, so the key starts with a space. A time before 1970 still
  // gives a normal digest.
  MakeSessionKey("GetUserInfo", 10, -5, key);
  EXPECT_STREQ(key, " bb424823cb1f4ad35e0f17502c00ec87 1");
  // 32 hex digits and the terminator.
  char hex[33];
  Md5HexOfBuffer("", 0, hex);
  EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(Envelope, SameSecondSameKey) {
  SetCredentials("bob", "pw");
  JsonPtr a(BuildUserHeader("X", 1));
  JsonPtr b(BuildUserHeader("X", 1));
  // Each header reads the clock for itself, so the second may change between the two calls. The
  // keys are compared only when both headers carry the same time.
  if (cJSON_GetObjectItem(a.get(), "vumo_time")->valuedouble == cJSON_GetObjectItem(b.get(), "vumo_time")->valuedouble) {
    EXPECT_STREQ(cJSON_GetObjectItem(a.get(), "session_key")->valuestring,
                 cJSON_GetObjectItem(b.get(), "session_key")->valuestring);
  }
}

TEST_F(Envelope, TerminalHeaderCarriesTheTerminalId) {
  // Supplies a single fake adapter, so the id does not depend on the machine. Each byte becomes
  // two upper-case hex digits joined by dashes: 0xde gives DE and 0x01 gives 01.
  platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
    platform::Adapter eth;
    eth.type = platform::kIfTypeEthernet;
    const unsigned char mac[6] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
    std::memcpy(eth.mac, mac, 6);
    eth.macLength = 6;
    *out = {eth};
    return 0;
  });
  JsonPtr header(BuildCloudHeaderAt("DeviceList", 130, 99));
  EXPECT_EQ(MemberNames(header.get()), (std::vector<std::string>{"cmd", "request_id", "app_did", "app_core", "vumo_time"}));
  EXPECT_STREQ(cJSON_GetObjectItem(header.get(), "app_did")->valuestring, "DE-AD-BE-EF-00-01");
  EXPECT_EQ(cJSON_GetObjectItem(header.get(), "app_core")->valueint, 1);
  EXPECT_EQ(cJSON_GetObjectItem(header.get(), "vumo_time")->valueint, 99);
}

// Adds an open daily log in a temporary folder to the fresh state. TearDown closes the log before
// its folder is deleted and before the state that holds the file is reset.
class ResultCheck : public Envelope {
 protected:
  void SetUp() override {
    Envelope::SetUp();
    std::string tmpl = vyrtest::TempTemplate("vyr-cmslog");
    // mkdtemp replaces the template's trailing characters in place, so the real folder name is in
    // tmpl only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(OpenDailyLog(dir_.c_str(), true), 0);
  }
  void TearDown() override {
    CloseDailyLog();
    std::filesystem::remove_all(dir_);
    Envelope::TearDown();
  }
  std::string Log() {
    // The library writes through its own buffered stream; without the flush, reading through a
    // second handle could miss the newest lines.
    std::fflush(State().logFile);
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      FILE* f = std::fopen(e.path().c_str(), "rb");
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
      std::fclose(f);
    }
    return all;
  }
  std::string LastError() {
    char text[256];
    CVumoGetErrorMsg(text);
    return text;
  }
  std::string dir_;
};

TEST_F(ResultCheck, UnusableRepliesGive2AndChangeNothing) {
  // Among these are a code given as a string, null or a boolean, a missing code, and an array as
  // the root. Only a numeric code in an object counts.
  for (const char* reply : {"", "not json", "{\"code\":\"0\"}", "{\"code_msg\":\"x\"}", "{\"code\":null}", "[0]",
                            "{\"code\":true}"}) {
    EXPECT_EQ(CheckResultCode("CVumoX", reply), 2) << reply;
  }
  EXPECT_EQ(CheckResultCode("CVumoX", nullptr), 2);
  EXPECT_EQ(State().sessionCode, 0);
  EXPECT_EQ(LastError(), "Unknow error");
  EXPECT_EQ(Log(), "");
}

TEST_F(ResultCheck, CodesStoredTextsAndLogLines) {
  struct Case {
    const char* reply;
    int code;
    int session;
    const char* error;
    bool logged;
  };
  // The rows share one library state, so their order matters. Codes 331, 307, 80021 and 1005
  // replace the session code, while 44 and 12 are returned but leave it alone: after 307, code 44
  // still reports 307. For 80021 and 1005 a fixed text replaces the reply's own message and no
  // line is logged.
  const Case cases[] = {
      {R"({"code":0,"body":[]})", 0, 0, "Unknow error", false},
      {R"({"code":331,"code_msg":"session expired"})", 331, 331, "session expired", true},
      {R"({"code":0})", 0, 331, "session expired", false},  // success keeps the session code
      {R"({"code":307,"code_msg":"token bad"})", 307, 307, "token bad", true},
      {R"({"code":44,"code_msg":"no such device"})", 44, 307, "no such device", true},
      {R"({"code":80021,"code_msg":"ignored"})", 80021, 80021, "Your account has been logged on the other device", false},
      {R"({"code":12})", 12, 80021, "Unknow error", true},
      {R"({"code":1005})", 1005, 1005, "Your account has been logged on the other device", false},
  };
  size_t lines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(CheckResultCode("CVumoUserDevList", c.reply), c.code);
    EXPECT_EQ(CVumoSessionState(), c.session);
    EXPECT_EQ(LastError(), c.error);
    const std::string log = Log();
    const size_t now = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    // The log grows across the rows, so each one is checked against the previous count: one more
    // line if it logs, otherwise none.
    EXPECT_EQ(now, lines + (c.logged ? 1 : 0));
    lines = now;
    if (c.logged) {
      EXPECT_NE(log.find(std::string("__CVumoUserDevList__") + c.error + "\n"), std::string::npos) << log;
    }
  }
}

// A non-zero outer code is returned as it is, here 9. With an outer 0 the first body element's
// ret_code decides, and an empty body or a ret_code given as a string yields 2.
TEST_F(ResultCheck, BodyRetCode) {
  EXPECT_EQ(CheckBodyRetCode("CVumoUserDeviceShareV5", nullptr), -1);
  EXPECT_EQ(CheckBodyRetCode("CVumoUserDeviceShareV5", R"({"code":9,"code_msg":"m"})"), 9);
  EXPECT_EQ(CheckBodyRetCode("CVumoUserDeviceShareV5", R"({"code":0,"body":[{"ret_code":0}]})"), 0);
  // A failing ret_code writes its ret_msg to the log but must leave the last error text untouched,
  // so that text is saved for comparison.
  const std::string before = LastError();
  EXPECT_EQ(CheckBodyRetCode("CVumoUserDeviceShareV5", R"({"code":0,"body":[{"ret_code":5,"ret_msg":"not yours"}]})"), 5);
  EXPECT_EQ(LastError(), before);
  EXPECT_NE(Log().find("__CVumoUserDeviceShareV5__not yours\n"), std::string::npos);
  EXPECT_EQ(CheckBodyRetCode("CVumoUserDeviceShareV5", R"({"code":0,"body":[]})"), 2);
  EXPECT_EQ(CheckBodyRetCode("CVumoUserDeviceShareV5", R"({"code":0,"body":[{"ret_code":"5"}]})"), 2);
}

}  // namespace
