// Calls of the cloud streaming library other than streams, against the
// loopback fake endpoint.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ZelkoraPullStream.h"
#include "outside_env.h"
#include "platform/profile.h"
#include "zelk_fake.h"

namespace {

// Distinctive texts for the two secret fields, so a match in a trace line can only come from the
// field that carried it.
constexpr char kCanarySecret[] = "CanarySecret-7731";
constexpr char kCanaryRefresh[] = "CanaryRefresh-5519";

// Runs each test against a newly initialised library with its own settings and runtime folders.
// The folders are members, so they exist before SetUp calls Init and are removed only after
// TearDown has called Exit. The fake endpoint is not started by SetUp, which lets a test see the
// library with no endpoint configured.
class ZelkCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Zelk_Stream_Init();
    Zelk_Stream_SetLogLevel(1);  // progress lines too: they must hold no secret either
  }
  void TearDown() override {
    // The library shuts down while the fake still runs, so nothing it does on exit meets an
    // endpoint that is already gone.
    Zelk_Stream_Exit();
    if (fake_ != nullptr) zelkfake_stop(fake_);
  }
  // ASSERT_NE leaves the function with a plain return, so this helper has to stay void.
  void StartFake() {
    fake_ = zelkfake_start();
    ASSERT_NE(fake_, nullptr);
  }
  // Needs StartFake first: without an endpoint the session call returns 0. The braces zero every
  // field not set here, so the optional ones go in as empty strings.
  bool LogIn() {
    Oauth2SessionInfo info{};
    strcpy(info.appKey, "12345678");
    strcpy(info.appSecret, kCanarySecret);
    strcpy(info.openId, "open-1");
    return Zelk_Stream_CreateSessionByOauth2(&info) == 1;
  }

  ScopedConfigHome config_;
  ScopedRuntimeDir runtime_;
  ZelkFake* fake_ = nullptr;
};

TEST_F(ZelkCallsTest, WithoutAnEndpointEveryCloudCallFailsAndNamesTheSetting) {
  // make_unique zeroes the record, so the open id is the only input here. It has to be filled,
  // because an empty one is answered with ZELK_CODE_BAD_ARGUMENT and would hide the missing
  // endpoint.
  auto oauth = std::make_unique<Oauth2SessionInfo>();
  strcpy(oauth->openId, "open-1");
  EXPECT_EQ(Zelk_Stream_CreateSessionByOauth2(oauth.get()), 0);
  EXPECT_EQ(oauth->code, ZELK_CODE_NO_ENDPOINT);
  EXPECT_NE(std::string(oauth->message).find("[ZelkoraPullStream] Endpoint"), std::string::npos);
  auto token = std::make_unique<TokenSessionInfo>();
  strcpy(token->identity, "id");
  EXPECT_EQ(Zelk_Stream_CreateSessionByTokenEx(token.get()), 0);
  EXPECT_EQ(token->code, ZELK_CODE_NO_ENDPOINT);

  auto list = std::make_unique<ZelkDeviceList>();
  EXPECT_EQ(Zelk_Stream_GetDeviceList(list.get()), 0);
  EXPECT_EQ(list->code, ZELK_CODE_NO_ENDPOINT);
  EXPECT_NE(std::string(list->message).find("Endpoint"), std::string::npos);
  EXPECT_EQ(Zelk_Stream_GetSubDeviceList("nvr", list.get()), 0);
  EXPECT_EQ(list->code, ZELK_CODE_NO_ENDPOINT);

  // Starts with old text so that the empty string below proves a failed call clears the caller's
  // buffer.
  char reply[64] = "old";
  EXPECT_EQ(Zelk_Stream_ThingService("d", "ChannelInfo", "{}", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "");
  EXPECT_EQ(Zelk_Stream_ThingGetProperty("d", reply, sizeof reply), 0);
  EXPECT_EQ(Zelk_Stream_ThingSetProperty("d", "{}", reply, sizeof reply), 0);

  VumoRecordQuery q{0, 86400, 99, 512};
  auto res = std::make_unique<VumoRecordListResult>();
  EXPECT_EQ(Zelk_Stream_QueryCloudRecordList("d", &q, res.get()), 0);
  EXPECT_EQ(res->code, ZELK_CODE_NO_ENDPOINT);
  EXPECT_EQ(Zelk_Stream_QueryRecordList("d", &q, res.get()), 0);
  EXPECT_EQ(res->code, ZELK_CODE_NO_ENDPOINT);

  VumoRecordEntry e{};
  int32_t code = 0;
  char url[2048];
  EXPECT_EQ(Zelk_Stream_CloudVod("d", &e, &code, url, sizeof url), 0);
  EXPECT_EQ(code, ZELK_CODE_NO_ENDPOINT);
  // The calls that open a stream have no code output; a handle of 0 is their only sign of failure.
  EXPECT_EQ(Zelk_Stream_RealPlay("d", 0, 0), 0);
  EXPECT_EQ(Zelk_Stream_LocalVod("d", 0, 86399, 0, 0, 0), 0);
  EXPECT_EQ(Zelk_Stream_Open_HLS("https://127.0.0.1/a", -1, 0), 0);
  EXPECT_EQ(Zelk_Stream_Talk("d"), 0);
}

TEST_F(ZelkCallsTest, AnEndpointThatCannotBeVerifiedIsRefused) {
  StartFake();
  platform::Profile profile = platform::AppProfile();
  // The system's store does not know the throw-away CA.
  ASSERT_TRUE(profile.RemoveKey("ZelkoraPullStream", "CAFile"));
  auto oauth = std::make_unique<Oauth2SessionInfo>();
  strcpy(oauth->openId, "open-1");
  EXPECT_EQ(Zelk_Stream_CreateSessionByOauth2(oauth.get()), 0);
  EXPECT_EQ(oauth->code, ZELK_CODE_TRANSPORT);
  EXPECT_NE(std::string(oauth->message).find("TLS"), std::string::npos) << oauth->message;
  // No session request was counted, so the failure came before the app's credentials reached the
  // endpoint.
  EXPECT_EQ(zelkfake_session_count(fake_), 0);
  // "localhost" is in the certificate, so a name endpoint verifies too once
  // the CA is given back; a malformed endpoint names the setting.
  ASSERT_TRUE(profile.WriteString("ZelkoraPullStream", "Endpoint", "127.0.0.1"));
  // CAFile is still missing, yet the message now says malformed and not TLS: the form of the
  // setting is judged before a connection is tried. The new value also counts without another
  // Init.
  EXPECT_EQ(Zelk_Stream_CreateSessionByOauth2(oauth.get()), 0);
  EXPECT_NE(std::string(oauth->message).find("malformed"), std::string::npos);
}

TEST_F(ZelkCallsTest, SessionsCarryTheRecordsAndSecretsReachNoTrace) {
  // The viewer has to listen before the first call, or lines traced early would escape the search
  // at the end.
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  StartFake();
  zelkfake_set_session_answer(fake_, 200, "identity-9", kCanaryRefresh, "welcome");
  auto oauth = std::make_unique<Oauth2SessionInfo>();
  // Fills the record with the letter A and no terminator, so the output checks pass only if the
  // library writes and terminates each of those fields itself.
  memset(oauth.get(), 0x41, sizeof *oauth);  // garbage outputs are overwritten
  strcpy(oauth->appKey, "12345678");
  strcpy(oauth->appSecret, kCanarySecret);
  strcpy(oauth->apiUrl, "https://127.0.0.1/api");
  memset(oauth->reserved, 0, sizeof oauth->reserved);
  strcpy(oauth->openId, "open-1");
  ASSERT_EQ(Zelk_Stream_CreateSessionByOauth2(oauth.get()), 1);
  EXPECT_EQ(oauth->code, 200);
  EXPECT_STREQ(oauth->identity, "identity-9");
  EXPECT_STREQ(oauth->refreshToken, kCanaryRefresh);
  EXPECT_STREQ(oauth->message, "welcome");
  ZelkFakeSessionSeen seen;
  // Sessions are numbered in order of arrival: 0 is the login above, and 1 the token session that
  // follows.
  ASSERT_EQ(zelkfake_session_seen(fake_, 0, &seen), 1);
  EXPECT_STREQ(seen.kind, "oauth2");
  EXPECT_STREQ(seen.appSecret, kCanarySecret);
  EXPECT_STREQ(seen.apiUrl, "https://127.0.0.1/api");

  auto token = std::make_unique<TokenSessionInfo>();
  strcpy(token->identity, "identity-9");
  strcpy(token->refreshToken, kCanaryRefresh);
  ASSERT_EQ(Zelk_Stream_CreateSessionByTokenEx(token.get()), 1);
  ASSERT_EQ(zelkfake_session_seen(fake_, 1, &seen), 1);
  EXPECT_STREQ(seen.kind, "token");
  EXPECT_STREQ(seen.refreshToken, kCanaryRefresh);

  // A refusal's message comes back whole within its field.
  std::string longMessage(400, 'm');
  zelkfake_set_session_answer(fake_, 403, "", "", longMessage.c_str());
  ASSERT_EQ(Zelk_Stream_CreateSessionByOauth2(oauth.get()), 0);
  EXPECT_EQ(oauth->code, 403);
  // The 400 characters are cut to 255 with a terminator behind them. The identity checked next
  // still held the value of the earlier success, so a refusal must overwrite it too.
  EXPECT_EQ(strlen(oauth->message), 255u);
  EXPECT_STREQ(oauth->identity, "");

  // Empty open id or identity never reaches the endpoint.
  oauth->openId[0] = '\0';
  token->identity[0] = '\0';
  EXPECT_EQ(Zelk_Stream_CreateSessionByOauth2(oauth.get()), 0);
  EXPECT_EQ(oauth->code, ZELK_CODE_BAD_ARGUMENT);
  EXPECT_EQ(Zelk_Stream_CreateSessionByTokenEx(token.get()), 0);
  EXPECT_EQ(token->code, ZELK_CODE_BAD_ARGUMENT);
  // Three requests arrived: the first login, the token session and the login refused with 403. The
  // two calls with empty ids added none.
  EXPECT_EQ(zelkfake_session_count(fake_), 3);
  EXPECT_EQ(Zelk_Stream_CreateSessionByOauth2(nullptr), 0);
  EXPECT_EQ(Zelk_Stream_CreateSessionByTokenEx(nullptr), 0);

  // NoTraceHolds is true for an empty list, so at least one line must have arrived for the next
  // check to mean anything.
  EXPECT_GE(viewer.Lines().size(), 1u);
  EXPECT_TRUE(NoTraceHolds(viewer, {kCanarySecret, kCanaryRefresh, "tok-"}));
}

TEST_F(ZelkCallsTest, CallsWithoutASessionAnswer401AndAnExpiredSessionToo) {
  StartFake();
  auto list = std::make_unique<ZelkDeviceList>();
  EXPECT_EQ(Zelk_Stream_GetDeviceList(list.get()), 0);
  EXPECT_EQ(list->code, 401);
  // The 401 above is the library's own answer. The later one, after the sessions expire, follows a
  // successful call and brings a message.
  EXPECT_EQ(zelkfake_call_count(fake_, "devices"), 0);  // refused before sending
  ASSERT_TRUE(LogIn());
  EXPECT_EQ(Zelk_Stream_GetDeviceList(list.get()), 1);
  EXPECT_EQ(list->code, 200);
  // An account without devices is a success with a count of 0, not a failure.
  EXPECT_EQ(list->count, 0);
  zelkfake_expire_sessions(fake_);
  EXPECT_EQ(Zelk_Stream_GetDeviceList(list.get()), 0);
  EXPECT_EQ(list->code, 401);
  EXPECT_STREQ(list->message, "session expired");
}

TEST_F(ZelkCallsTest, DeviceListsKeepAtMost1024RecordsAndCutLongTexts) {
  StartFake();
  ASSERT_TRUE(LogIn());
  ZelkDeviceRecord d{};
  // The last byte stays zero from the initialisation and ends the text. The loop rewrites only the
  // id, so all devices share this name.
  memset(d.displayName, 'n', sizeof d.displayName - 1);
  for (int i = 0; i < 1030; ++i) {
    snprintf(d.id, sizeof d.id, "dev-%d", i);
    zelkfake_add_device(fake_, nullptr, &d);
  }
  auto list = std::make_unique<ZelkDeviceList>();
  ASSERT_EQ(Zelk_Stream_GetDeviceList(list.get()), 1);
  // Of the 1030 devices, dev-0 to dev-1029, the first 1024 are kept in order, so the last slot
  // holds dev-1023. The call still reports success for the shortened list.
  EXPECT_EQ(list->count, ZELK_DEVICE_LIST_MAX);
  EXPECT_STREQ(list->devices[1023].id, "dev-1023");
  EXPECT_EQ(strlen(list->devices[0].displayName), 63u);
  EXPECT_EQ(Zelk_Stream_GetDeviceList(nullptr), 0);
}

TEST_F(ZelkCallsTest, RecordListsAnswerPagesInOrderAndKeepDescriptors) {
  StartFake();
  ASSERT_TRUE(LogIn());
  VumoRecordEntry e{};
  for (int i = 0; i < 600; ++i) {
    // Record i covers 1000 + 10i to 1005 + 10i, leaving a gap of five seconds before the next. The
    // descriptor repeats the low byte of i, so any byte of it tells which record it belongs to.
    e.begin = 1000 + i * 10;
    e.end = e.begin + 5;
    e.type = i % 3;
    memset(e.descriptor, i & 0xFF, sizeof e.descriptor);
    zelkfake_add_record(fake_, "nvr-ch", 0, &e);
  }
  auto res = std::make_unique<VumoRecordListResult>();
  // The 99 selects records of all three types stored above: the answer holds consecutive records
  // although their types alternate between 0, 1 and 2.
  VumoRecordQuery q{0, 86400, 99, 512};
  ASSERT_EQ(Zelk_Stream_QueryRecordList("nvr-ch", &q, res.get()), 1);
  ASSERT_EQ(res->count, 512);
  EXPECT_EQ(res->entries[511].begin, 1000 + 511 * 10);
  EXPECT_EQ(res->entries[7].descriptor[259], 7);
  // The next page from one second after the last end.
  q.begin = res->entries[511].end + 1;
  ASSERT_EQ(Zelk_Stream_QueryRecordList("nvr-ch", &q, res.get()), 1);
  EXPECT_EQ(res->count, 88);
  EXPECT_EQ(res->entries[0].begin, 1000 + 512 * 10);
  // A smaller capacity is honoured; a larger one is cut to 512.
  q = {0, 86400, 99, 3};
  ASSERT_EQ(Zelk_Stream_QueryRecordList("nvr-ch", &q, res.get()), 1);
  EXPECT_EQ(res->count, 3);
  q.maxCount = 100000;
  ASSERT_EQ(Zelk_Stream_QueryRecordList("nvr-ch", &q, res.get()), 1);
  EXPECT_EQ(res->count, 512);
  // Cloud storage is a list of its own.
  ASSERT_EQ(Zelk_Stream_QueryCloudRecordList("nvr-ch", &q, res.get()), 1);
  EXPECT_EQ(res->count, 0);
  char call[512];
  // Counting with a null name covers calls of every kind, so count - 1 is the latest one. Its text
  // shows 512 although the query asked for 100000: the limit is applied before the request is
  // sent.
  ASSERT_EQ(zelkfake_call(fake_, zelkfake_call_count(fake_, nullptr) - 1, call, sizeof call), 1);
  EXPECT_STREQ(call, "records.cloud nvr-ch 0 86400 99 512");
}

TEST_F(ZelkCallsTest, ScriptedFailuresComeBackAsCodesAndFalse) {
  StartFake();
  ASSERT_TRUE(LogIn());
  char reply[128];
  zelkfake_set_thing_reply(fake_, "cam", "ChannelInfo", "{}");
  zelkfake_fail(fake_, "thing.service", 500);
  EXPECT_EQ(Zelk_Stream_ThingService("cam", "ChannelInfo", "{}", reply, sizeof reply), 0);
  zelkfake_fail(fake_, "thing.service", 0);  // connection closed without a reply
  EXPECT_EQ(Zelk_Stream_ThingService("cam", "ChannelInfo", "{}", reply, sizeof reply), 0);
  // A scripted failure stays until it is replaced; -1 lifts it, and the reply stored at the start
  // comes through.
  zelkfake_fail(fake_, "thing.service", -1);
  EXPECT_EQ(Zelk_Stream_ThingService("cam", "ChannelInfo", "{}", reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "{}");

  zelkfake_fail(fake_, "devices", 0);
  auto list = std::make_unique<ZelkDeviceList>();
  EXPECT_EQ(Zelk_Stream_GetDeviceList(list.get()), 0);
  // A connection closed without a reply has no status to pass on, so the library reports its own
  // transport code. The 404 scripted below comes back unchanged.
  EXPECT_EQ(list->code, ZELK_CODE_TRANSPORT);

  zelkfake_fail(fake_, "cloudvod", 404);
  VumoRecordEntry e{};
  int32_t code = 0;
  char url[2048];
  EXPECT_EQ(Zelk_Stream_CloudVod("cam", &e, &code, url, sizeof url), 0);
  EXPECT_EQ(code, 404);
  zelkfake_fail(fake_, "play.live", 503);
  EXPECT_EQ(Zelk_Stream_RealPlay("cam", 0, 0), 0);
}

TEST_F(ZelkCallsTest, BadArgumentsAreRefusedWithoutWritingPastSizes) {
  StartFake();
  ASSERT_TRUE(LogIn());
  // Ten characters, so the table can show a reply that fits in 16 bytes and one that is cut.
  zelkfake_set_thing_reply(fake_, "cam", "ChannelInfo", "0123456789");
  const std::string longId(64, 'i');
  char reply[16];
  struct Case {
    const char* id;
    const char* service;
    int32_t size;
    uint8_t result;
    const char* text;
  };
  // A short buffer is no error: size 4 gives three characters and the terminator, size 1 the
  // terminator alone, both with result 1. Size 0 fails and leaves the buffer untouched, which the
  // null text marks. Bad ids and a missing service fail but still empty the buffer.
  const Case cases[] = {
      {"cam", "ChannelInfo", 16, 1, "0123456789"},
      {"cam", "ChannelInfo", 4, 1, "012"},
      {"cam", "ChannelInfo", 1, 1, ""},
      {"cam", "ChannelInfo", 0, 0, nullptr},
      {longId.c_str(), "ChannelInfo", 16, 0, ""},
      {"", "ChannelInfo", 16, 0, ""},
      {nullptr, "ChannelInfo", 16, 0, ""},
      {"cam", nullptr, 16, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Refilled for each case, so bytes written by the previous one cannot pass for an overrun or
    // hide one.
    memset(reply, 'x', sizeof reply);
    EXPECT_EQ(Zelk_Stream_ThingService(c.id, c.service, "{}", reply, c.size), c.result);
    // With size 0 the buffer is all x and has no terminator, so it must not be compared as a
    // string.
    if (c.text != nullptr) {
      EXPECT_STREQ(reply, c.text);
    }
    // Nothing is written at or past the size the caller gave.
    for (int i = c.size; i < 16; ++i) {
      ASSERT_EQ(reply[i], 'x') << i;
    }
  }
  EXPECT_EQ(Zelk_Stream_ThingService("cam", "ChannelInfo", "{}", nullptr, 16), 0);
  EXPECT_EQ(Zelk_Stream_ThingGetProperty(longId.c_str(), reply, 16), 0);
  EXPECT_EQ(Zelk_Stream_ThingSetProperty("cam", nullptr, reply, 16), 0);

  auto res = std::make_unique<VumoRecordListResult>();
  EXPECT_EQ(Zelk_Stream_QueryRecordList("cam", nullptr, res.get()), 0);
  EXPECT_EQ(res->code, ZELK_CODE_BAD_ARGUMENT);
  VumoRecordQuery q{0, 1, 99, 512};
  EXPECT_EQ(Zelk_Stream_QueryRecordList("cam", &q, nullptr), 0);
  EXPECT_EQ(Zelk_Stream_QueryCloudRecordList(longId.c_str(), &q, res.get()), 0);

  // A URL longer than the caller's buffer is refused, the buffer left empty.
  zelkfake_set_cloudvod(fake_, "cam", "https://127.0.0.1/a-rather-long-record-url.m3u8");
  VumoRecordEntry e{};
  int32_t code = 0;
  char url[16];
  memset(url, 'x', sizeof url);
  EXPECT_EQ(Zelk_Stream_CloudVod("cam", &e, &code, url, sizeof url), 0);
  EXPECT_NE(code, 200);
  EXPECT_STREQ(url, "");
  EXPECT_EQ(Zelk_Stream_CloudVod("cam", nullptr, &code, url, sizeof url), 0);
  EXPECT_EQ(Zelk_Stream_CloudVod("cam", &e, nullptr, url, 0), 0);

  // Unknown handles.
  for (int32_t h : {0, -1, 12345, INT32_MAX}) {
    EXPECT_EQ(Zelk_Stream_Pause(h, 1), 0);
    EXPECT_EQ(Zelk_Stream_Seek(h, 0), 0);
    EXPECT_EQ(Zelk_Stream_Close(h), 0);
    EXPECT_EQ(Zelk_Stream_SetTalkFormat(h, 1, 16, 16000, 1), 0);
    const uint8_t b[2] = {1, 2};
    EXPECT_EQ(Zelk_Stream_SendTalkData(h, b, 2, 0), 0);
  }
  EXPECT_EQ(Zelk_Stream_SetEnvironment(1), 0);
  EXPECT_EQ(Zelk_Stream_RealPlay(longId.c_str(), 0, 0), 0);
  EXPECT_EQ(Zelk_Stream_Talk(nullptr), 0);
  EXPECT_EQ(Zelk_Stream_Open_HLS(nullptr, -1, 0), 0);
  EXPECT_EQ(Zelk_Stream_Open_HLS("https://127.0.0.1/x", -2, 0), 0);
  // The range ends at 50, before its beginning at 100. The fake is running and a session exists,
  // so a missing endpoint or login cannot explain the refusal.
  EXPECT_EQ(Zelk_Stream_LocalVod("cam", 100, 50, 0, 0, 0), 0);
}

}  // namespace
