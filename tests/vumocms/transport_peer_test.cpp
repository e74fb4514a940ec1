// The HTTPS senders against the test server: URLs and tokens, the port
// walk, time-out retries, failures stored in the state, reply limits.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cmshttpclient.h"
#include "cmsstate.h"
#include "errorlog.h"
#include "senders.h"
#include "support/cms_fixture.h"
#include "vumocms/vumocms.h"

namespace {

using namespace cmstest;
using vumocms::PathFamily;
using vumocms::ReplyBuffer;

// Each test starts with names resolved to loopback and a server that answers success, so it
// scripts only what deviates from that. The send helpers take the API mutex themselves, so a test
// must not hold it when calling them.
class Transport : public CmsTest {
 protected:
  void SetUp() override {
    CmsTest::SetUp();
    ResolveToLoopback();
    server_.SetDefaultReply(apiPort_, R"({"code":0,"body":[]})");
  }
  int UserApi(PathFamily family, std::string* reply = nullptr, size_t capacity = 4096) {
    // The buffer starts full of 'x', so an empty reply in a test proves that the sender wrote the
    // terminator itself.
    std::vector<char> buffer(capacity, 'x');
    vumocms::ApiLock lock(vumocms::ApiMutex());
    const int r = vumocms::PostUserApi("CVumoTest", "{\"a\":1}", ReplyBuffer{buffer.data(), capacity}, family);
    // Copies up to the first NUL, so the caller sees the text and not the capacity.
    if (reply) *reply = buffer.data();
    return r;
  }
  int Cloud() {
    char buffer[4096];
    vumocms::ApiLock lock(vumocms::ApiMutex());
    return vumocms::PostCloudService("CVumoCloud", "{}", ReplyBuffer{buffer, sizeof buffer});
  }
  int Device() {
    char buffer[4096];
    vumocms::ApiLock lock(vumocms::ApiMutex());
    return vumocms::PostDeviceServer("CVumoDevice", "{}", ReplyBuffer{buffer, sizeof buffer});
  }
  // Keeps arrival order, so a test can compare a whole sequence of sends with one list.
  std::vector<std::string> Targets() {
    std::vector<std::string> t;
    for (const auto& r : server_.Requests()) t.push_back(r.target);
    return t;
  }
  static size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
  }
  std::string TodaysLog() {
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // The file name comes from the library's own formatter and the local date, so the naming
    // pattern is not repeated here.
    return ReadFile(dir_ + "/" + vumocms::FormatLogFileName(today));
  }
};

// The sends share one token state, so their order is part of the test: each SetAccessToken affects
// the requests after it, and the list at the end has one entry per send.
TEST_F(Transport, UrlFamiliesTokensAndClientId) {
  ASSERT_EQ(UserApi(PathFamily::kUserV3), 0);
  ASSERT_EQ(UserApi(PathFamily::kV5User), 0);
  ASSERT_EQ(UserApi(PathFamily::kV5Push), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(Cloud(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "curl_easy_perform() Successful ... \n\n");
  vumocms::SetAccessToken("short");  // six characters or fewer: not used
  ASSERT_EQ(UserApi(PathFamily::kV5Msg), 0);
  // Eleven characters are long enough, so the next V5 request carries this token in place of
  // 0.notoken.
  vumocms::SetAccessToken("tok-1234567");
  ASSERT_EQ(UserApi(PathFamily::kV5Device), 0);
  ASSERT_EQ(UserApi(PathFamily::kUserV3), 0);
  vumocms::SetAccessToken("abc");  // once in force, the stored token is used for good
  ASSERT_EQ(UserApi(PathFamily::kV5OAuth), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(Cloud(), 0);
  testing::internal::GetCapturedStdout();
  // The /apiv3/user target has no token even after one is set, and the cloud service target has
  // the token but no client_id.
  EXPECT_EQ(Targets(), (std::vector<std::string>{
                           "/apiv3/user",
                           "/v5/user?token=0.notoken&client_id=app-id-1",
                           "/v5/push?token=0.notoken&client_id=app-id-1",
                           "/apiv5/vumo_cloud_service?token=0.notoken",
                           "/v5/msg?token=0.notoken&client_id=app-id-1",
                           "/v5/device?token=tok-1234567&client_id=app-id-1",
                           "/apiv3/user",
                           "/v5/oauth?token=abc&client_id=app-id-1",
                           "/apiv5/vumo_cloud_service?token=abc",
                       }));
}

TEST_F(Transport, CommandsCarryNoCustomHeaders) {
  ASSERT_EQ(UserApi(PathFamily::kV5User), 0);
  const auto requests = server_.Requests();
  // Asserted rather than expected, because the next line reads the first element.
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, "{\"a\":1}");
  // Header gives "" for a missing name, so this comparison is how absence is tested; the streamed
  // name tells which header failed.
  for (const char* name : {"User-Agent", "Accept-Language", "charset"}) EXPECT_EQ(r.Header(name), "") << name;
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(Transport, PortWalkReachesTheLastPort) {
  std::vector<int> ports;
  // Six refusing ports stand before the live one, so the user API has to make seven attempts and
  // print six failures before it succeeds.
  for (int i = 0; i < 6; ++i) ports.push_back(UnusedLoopbackPort());
  ports.push_back(apiPort_);
  Set("UserApiPorts", PortList(ports));
  testing::internal::CaptureStdout();
  EXPECT_EQ(UserApi(PathFamily::kUserV3), 0);
  EXPECT_EQ(Count(testing::internal::GetCapturedStdout(), "curl_easy_perform() failed:Couldn't connect to server\n"), 6u);

  // One more dead port in front moves the live server to eighth place for the cloud service, hence
  // seven failures and one success line.
  ports.insert(ports.begin(), UnusedLoopbackPort());
  Set("CloudServicePorts", PortList(ports));
  testing::internal::CaptureStdout();
  EXPECT_EQ(Cloud(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Count(out, "curl_easy_perform() failed:"), 7u);
  EXPECT_EQ(Count(out, "curl_easy_perform() Successful ... \n\n"), 1u);
  // One request for each of the two sends; refused connections never reach the server and leave no
  // record.
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(Transport, TimeoutsRetryTwiceInAllPerRequest) {
  const int stallA = server_.ListenStall();
  const int stallB = server_.ListenStall();
  // A short limit keeps the test quick, since each attempt on a stalling port waits for the full
  // time-out.
  Set("RequestTimeoutMs", "500");
  Set("UserApiPorts", PortList({stallA, apiPort_}));
  testing::internal::CaptureStdout();
  EXPECT_EQ(UserApi(PathFamily::kUserV3), 0);
  // Three attempts time out but one line is printed, so the message belongs to giving up on a port
  // and not to each attempt. The exact match also shows that a successful user API send prints
  // nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "curl_easy_perform() failed:Timeout was reached\n");
  std::vector<int> seen;
  for (const auto& r : server_.Requests()) seen.push_back(r.port);
  // The first port is tried once and then retried twice, which uses up the retries; the fourth
  // attempt goes to the next port.
  EXPECT_EQ(seen, (std::vector<int>{stallA, stallA, stallA, apiPort_}));

  // The count is not reset by a port change: the second stalling port gets
  // one attempt only.
  server_.ClearRequests();
  Set("UserApiPorts", PortList({stallA, stallB, apiPort_}));
  testing::internal::CaptureStdout();
  EXPECT_EQ(UserApi(PathFamily::kUserV3), 0);
  testing::internal::GetCapturedStdout();
  seen.clear();
  for (const auto& r : server_.Requests()) seen.push_back(r.port);
  // stallA takes the first attempt and both retries, so stallB gets a single attempt before the
  // walk moves on to the live port.
  EXPECT_EQ(seen, (std::vector<int>{stallA, stallA, stallA, stallB, apiPort_}));
}

TEST_F(Transport, EveryAttemptFailingIsStoredAndLogged) {
  ASSERT_EQ(CVumoLogCollectOn(dir_.c_str()), 0);
  Set("UserApiPorts", PortList({UnusedLoopbackPort(), UnusedLoopbackPort()}));
  testing::internal::CaptureStdout();
  // Code 101 is returned when the whole port list has failed. Two ports give two failure lines
  // below: a refused connection is not retried on the same port as a time-out is.
  EXPECT_EQ(UserApi(PathFamily::kV5User), 101);
  EXPECT_EQ(Count(testing::internal::GetCapturedStdout(), "curl_easy_perform() failed:"), 2u);
  EXPECT_EQ(CVumoSessionState(), 101);
  char text[256];
  CVumoGetErrorMsg(text);
  EXPECT_STREQ(text, "Platform data request failed");
  CVumoLogCollectOff();
  // The log entry names the command, CVumoTest, in front of the same text that CVumoGetErrorMsg
  // returned.
  EXPECT_NE(TodaysLog().find("__CVumoTest__Platform data request failed\n"), std::string::npos);

  // A later success does not reset the session code.
  Set("UserApiPorts", std::to_string(apiPort_));
  EXPECT_EQ(UserApi(PathFamily::kV5User), 0);
  EXPECT_EQ(CVumoSessionState(), 101);
}

TEST_F(Transport, RepliesLongerThanTheBufferAreNotCopied) {
  // The reply has 15 + 100 + 2 = 117 bytes, too many for a capacity of 64. The send still returns
  // 0, so a caller learns of the overflow only from the empty text.
  server_.QueueReply(apiPort_, std::string(R"({"code":0,"x":")") + std::string(100, 'y') + "\"}");
  std::string reply = "?";
  EXPECT_EQ(UserApi(PathFamily::kUserV3, &reply, 64), 0);
  EXPECT_EQ(reply, "");
  server_.QueueReply(apiPort_, R"({"code":0})");
  // The text has 10 characters, so a capacity of 11 holds it with its terminator, while the
  // capacity of 10 used below leaves the reply empty.
  EXPECT_EQ(UserApi(PathFamily::kUserV3, &reply, 11), 0);  // exactly fits with its NUL
  EXPECT_EQ(reply, R"({"code":0})");
  server_.QueueReply(apiPort_, R"({"code":0})");
  EXPECT_EQ(UserApi(PathFamily::kUserV3, &reply, 10), 0);
  EXPECT_EQ(reply, "");
  // Bigger than libcurl's buffer, so it arrives in several chunks.
  const std::string big = std::string(R"({"code":0,"x":")") + std::string(70000, 'b') + "\"}";
  server_.QueueReply(apiPort_, big);
  EXPECT_EQ(UserApi(PathFamily::kUserV3, &reply, 80000), 0);
  EXPECT_EQ(reply, big);
}

TEST_F(Transport, DeviceServerUrl) {
  EXPECT_EQ(Device(), 100);  // none stored: nothing sent, nothing changed
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(CVumoSessionState(), 0);

  vumocms::SetDeviceServerUrl("https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/apiv5/vumo_cloud_service");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Device(), 101);
  // One stored URL on a refusing port still produces seven failure lines, so the device sender
  // repeats the same address instead of walking a port list.
  EXPECT_EQ(Count(testing::internal::GetCapturedStdout(), "curl_easy_perform() failed:"), 7u);

  vumocms::SetDeviceServerUrl("https://127.0.0.1:" + std::to_string(apiPort_) + "/apiv5/vumo_cloud_service");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Device(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "curl_easy_perform() Successful ... \n\n");
  // The token is appended to the stored URL without a client_id. The seven refused attempts are
  // not in the list, as they went to another port.
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/apiv5/vumo_cloud_service?token=0.notoken"}));

  // Plain HTTP (or any other scheme) from a reply is not followed.
  server_.ClearRequests();
  vumocms::SetDeviceServerUrl("http://127.0.0.1:" + std::to_string(apiPort_) + "/x");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Device(), 101);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(Transport, NotReadyMeansNothingSent) {
  // A session code of 1005 stops both senders before anything is sent and is handed back as their
  // result. A stored 101 does not block in this way: the test of failing attempts sends again
  // after it.
  vumocms::SetSessionCode(1005);
  EXPECT_EQ(UserApi(PathFamily::kUserV3), 1005);
  EXPECT_EQ(Cloud(), 1005);
  char text[256];
  CVumoGetErrorMsg(text);
  EXPECT_STREQ(text, "Unknow error");  // unchanged
  // After a reset the sender returns 100 and sets the error text, yet the session code stays 0, so
  // this failure is reported but not stored as the session state.
  vumocms::ResetStateForTest();
  EXPECT_EQ(UserApi(PathFamily::kUserV3), 100);
  CVumoGetErrorMsg(text);
  EXPECT_STREQ(text, "Domain name resolution failed");
  EXPECT_EQ(CVumoSessionState(), 0);
  EXPECT_TRUE(server_.Requests().empty());
}

// Calls the callback directly, without a server. libcurl treats a return value smaller than the
// chunk as an error and ends the transfer, so returning 0 is how a chunk is refused.
TEST(ResponseWriteCallback, RefusesChunksOver65530AndCapsTheText) {
  std::string text;
  vumocms::ResponseSink sink{&text, 70000, false};
  std::string chunk(65531, 'a');
  EXPECT_EQ(vumocms::ResponseWriteCallback(chunk.data(), 1, chunk.size(), &sink), 0u);
  // The same 65531 bytes with the two factors swapped: the limit applies to their product, not to
  // one argument.
  EXPECT_EQ(vumocms::ResponseWriteCallback(chunk.data(), 65531, 1, &sink), 0u);
  EXPECT_TRUE(text.empty());
  chunk.resize(65530);
  EXPECT_EQ(vumocms::ResponseWriteCallback(chunk.data(), 1, chunk.size(), &sink), 65530u);
  // The text already holds 65530 characters, so only 70000 - 65530 = 4470 more are stored. The
  // full chunk size is still returned, which keeps the transfer going, and the overflow flag
  // records that text was lost.
  EXPECT_EQ(vumocms::ResponseWriteCallback(chunk.data(), 1, chunk.size(), &sink), 65530u);
  EXPECT_EQ(text.size(), 70000u);  // never more than the reply can take
  EXPECT_TRUE(sink.overflow);
}

}  // namespace
