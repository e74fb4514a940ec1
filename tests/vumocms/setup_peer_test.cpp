// Service look-up against the HTTPS test server acting as DNS-query service.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "cmsstate.h"
#include "errorlog.h"
#include "servicedomains.h"
#include "support/cms_fixture.h"
#include "support/wait.h"
#include "vumocms/vumocms.h"

namespace {

using namespace cmstest;

// Starts from the base fixture, which configures hosts and listeners but no DNS-query endpoint.
// Each test names its endpoints and runs CVumoInitCMS itself.
class Setup : public CmsTest {
 protected:
  // Returns the resolved addresses and, if asked, the call's result: 0 when at least one service
  // is resolved, 100 when none is.
  ServiceAddressInfo Addresses(int* result = nullptr) {
    ServiceAddressInfo info;
    // Zeroed first, so that fields the call leaves unwritten read as empty strings and not as
    // stack contents.
    std::memset(&info, 0, sizeof info);
    const int r = CVumoGetIpAddrInfo(&info);
    if (result) *result = r;
    return info;
  }
  std::string Endpoint(int port) { return "127.0.0.1:" + std::to_string(port); }
};

TEST_F(Setup, QueryRequestTextAndHeaders) {
  Set("DnsQueryEndpoint1", Endpoint(dnsPort_));
  ASSERT_EQ(CVumoInitCMS("app"), 0);
  // One answering endpoint means exactly one request. The domain names in its body follow a fixed
  // order: video policy, connection policy, video CMS, log.
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/query");
  EXPECT_EQ(r.body,
            R"({"cmd":"QueryA","request_id":1,"body":{"domain_name":["vp.example.test","cp.example.test",)"
            R"("cms.example.test","log.example.test"]},"page":0,"page_size":0})");
  // Our six headers, in order, among those libcurl adds.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Accept", "application/json"},
      {"Content-Type", "application/json"},
      {"charset", "utf-8"},
      {"Accept-Language", "zh-cn"},
      {"User-Agent",
       "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; .NET CLR 2.0.50727; .NET CLR 3.0.04506.30)"},
      {"Content-Length", std::to_string(r.body.size())},
  };
  // Filters the received headers by name but keeps their order of arrival. A header sent twice
  // would appear twice here, so the comparison catches duplicates as well as wrong order or
  // values.
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& h : r.headers) {
    for (const auto& e : expected)
      if (h.first == e.first) ours.push_back(h);
  }
  EXPECT_EQ(ours, expected);

  const ServiceAddressInfo info = Addresses();
  EXPECT_STREQ(info.video_policy, "127.0.0.1");
  EXPECT_STREQ(info.connection_policy, "127.0.0.1");
  EXPECT_STREQ(info.video_cms, "127.0.0.1");
  EXPECT_STREQ(info.log, "127.0.0.1");
}

TEST_F(Setup, EndpointsAreTriedInOrderUntilOneAnswers) {
  // The two failures differ in kind: the unused port refuses the connection at once, while the
  // stalling listener takes the request and never replies, so only the time limit ends it.
  const int stall = server_.ListenStall();
  const int refused = UnusedLoopbackPort();
  // The stalled endpoint spends the whole budget; the answering one must
  // give a TLS answer within it, which a busy machine may take seconds for.
  Set("QueryTimeoutMs", std::to_string(vyrtest::ScaledMs(3000)));
  Set("DnsQueryEndpoint1", Endpoint(refused));
  Set("DnsQueryEndpoint2", Endpoint(stall));
  Set("DnsQueryEndpoint3", "localhost:" + std::to_string(dnsPort_));  // the certificate names localhost too
  Set("DnsQueryEndpoint4", Endpoint(UnusedLoopbackPort()));
  testing::internal::CaptureStdout();
  EXPECT_EQ(CVumoInitCMS("app"), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const auto requests = server_.Requests();
  // The refused connection never reaches the server, so the record starts with the stalled
  // request, followed by the one that was answered.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].port, stall);
  EXPECT_EQ(requests[1].port, dnsPort_);
  // Exactly two failure lines also prove that endpoint 4 was not tried: its port is unused, so an
  // attempt would have printed a third.
  EXPECT_EQ(out, "curl_easy_perform() failed:Couldn't connect to server\n"
                 "curl_easy_perform() failed:Timeout was reached\n");
  int result = 0;
  Addresses(&result);
  EXPECT_EQ(result, 0);
}

TEST_F(Setup, NoEndpointAnsweringGives101LoggedUnderInit) {
  // The log file is named by local date. Setting the zone to UTC makes that date agree with the
  // gmtime_r used below to find the file.
  setenv("TZ", "UTC", 1);
  tzset();
  ASSERT_EQ(CVumoLogCollectOn(dir_.c_str()), 0);
  for (int i = 1; i <= 8; ++i) Set("DnsQueryEndpoint" + std::to_string(i), Endpoint(UnusedLoopbackPort()));
  testing::internal::CaptureStdout();
  EXPECT_EQ(CVumoInitCMS("app"), 101);
  const std::string out = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (size_t p = out.find("curl_easy_perform() failed:"); p != std::string::npos;
       p = out.find("curl_easy_perform() failed:", p + 1))
    ++lines;
  // One failure line per configured endpoint shows that all eight were tried before giving up.
  EXPECT_EQ(lines, 8u);
  char text[256];
  CVumoGetErrorMsg(text);
  EXPECT_STREQ(text, "Platform data request failed");
  EXPECT_EQ(CVumoSessionState(), 0);
  int result = 0;
  Addresses(&result);
  // The set-up itself reports 101, whereas asking for addresses afterwards reports 100 because
  // nothing was resolved.
  EXPECT_EQ(result, 100);
  CVumoLogCollectOff();
  std::time_t now = std::time(nullptr);
  std::tm today{};
  gmtime_r(&now, &today);
  const std::string log = ReadFile(dir_ + "/" + vumocms::FormatLogFileName(today));
  // The failed address query above is logged under the same function name with another text, so
  // the whole message is matched to find the set-up's own line.
  EXPECT_NE(log.find("__CVumoInitCMS__Platform data request failed\n"), std::string::npos) << log;
}

TEST_F(Setup, NothingConfiguredSendsNothing) {
  // With all four host names empty there is nothing to ask for. The endpoint would answer, yet no
  // request goes out and the result is the same 101 as for unreachable endpoints.
  Set("VideoPolicyHost", "");
  Set("ConnectionPolicyHost", "");
  Set("VideoCmsHost", "");
  Set("LogHost", "");
  Set("DnsQueryEndpoint1", Endpoint(dnsPort_));
  testing::internal::CaptureStdout();
  EXPECT_EQ(CVumoInitCMS("app"), 101);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(server_.Requests().empty());
  char text[256];
  CVumoGetErrorMsg(text);
  EXPECT_STREQ(text, "Platform data request failed");

  CmsTest::SetUp();  // hosts back, no endpoint at all
  testing::internal::CaptureStdout();
  EXPECT_EQ(CVumoInitCMS("app"), 101);
  testing::internal::GetCapturedStdout();
}

// One DNS-query reply and its expected effect. The two address texts are compared only when result
// is 0.
struct ReplyCase {
  const char* name;
  std::string reply;
  int result;  // of CVumoGetIpAddrInfo afterwards
  const char* videoCms;
  const char* log;
};

TEST_F(Setup, RepliesAndWhatTheyResolve) {
  // Entries are matched by exact host name, not by position, and the first address is taken. In
  // the escape case cJSON decodes the address to 1.2"3, prints it as "1.2\"3" and then every quote
  // is removed, which leaves 1.2\3. The 21-character address does not fit its field, so that
  // service stays unresolved.
  const ReplyCase cases[] = {
      {"other order",
       R"({"code":0,"body":[{"domain_name":"log.example.test","ip_addr":["10.0.0.4"]},)"
       R"({"domain_name":"cms.example.test","ip_addr":["10.0.0.3","10.9.9.9"]}]})",
       0, "10.0.0.3", "10.0.0.4"},
      {"unknown and case-different hosts change nothing",
       R"({"code":0,"body":[{"domain_name":"CMS.example.test","ip_addr":["10.0.0.7"]},)"
       R"({"domain_name":"x.example.test","ip_addr":["10.0.0.8"]}]})",
       100, "", ""},
      {"code not 0", R"({"code":5,"code_msg":"no","body":[{"domain_name":"cms.example.test","ip_addr":["1.1.1.1"]}]})",
       100, "", ""},
      {"code as a string", R"({"code":"0","body":[{"domain_name":"cms.example.test","ip_addr":["1.1.1.1"]}]})", 100,
       "", ""},
      {"not JSON", "<html>", 100, "", ""},
      {"body not an array", R"({"code":0,"body":{"domain_name":"cms.example.test"}})", 100, "", ""},
      {"only four elements are read",
       R"({"code":0,"body":[{"domain_name":"a"},{"domain_name":"b"},{"domain_name":"c"},{"domain_name":"d"},)"
       R"({"domain_name":"cms.example.test","ip_addr":["1.1.1.1"]}]})",
       100, "", ""},
      {"empty ip_addr", R"({"code":0,"body":[{"domain_name":"cms.example.test","ip_addr":[]}]})", 100, "", ""},
      {"address printed as JSON, then unquoted",
       R"({"code":0,"body":[{"domain_name":"cms.example.test","ip_addr":[42]},)"
       R"({"domain_name":"log.example.test","ip_addr":["1.2\"3"]}]})",
       0, "42", "1.2\\3"},  // the printed escape stays
      {"address too long for its entry",
       R"({"code":0,"body":[{"domain_name":"cms.example.test","ip_addr":["123456789012345678901"]}]})", 100, "", ""},
      {"over 6143 characters fails the endpoint",
       R"({"code":0,"pad":")" + std::string(6200, 'p') +
           R"(","body":[{"domain_name":"cms.example.test","ip_addr":["1.1.1.1"]}]})",
       100, "", ""},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A full restart for each row, because addresses resolved earlier survive a reply that does
    // not name them. The listeners are opened anew, so the reply must be set after SetUp, on the
    // new dnsPort_.
    CmsTest::TearDown();
    CmsTest::SetUp();
    server_.SetDefaultReply(dnsPort_, c.reply);
    Set("DnsQueryEndpoint1", Endpoint(dnsPort_));
    testing::internal::CaptureStdout();
    const int init = CVumoInitCMS("app");
    testing::internal::GetCapturedStdout();
    // A reply that arrives but resolves nothing still counts as a successful set-up. Only the
    // oversized one fails, and it is recognised by "6143" in its name, so renaming that row
    // changes what is expected here.
    EXPECT_EQ(init, std::string(c.name).find("6143") != std::string::npos ? 101 : 0);
    int result = 0;
    const ServiceAddressInfo info = Addresses(&result);
    EXPECT_EQ(result, c.result);
    if (result == 0) {
      EXPECT_STREQ(info.video_cms, c.videoCms);
      EXPECT_STREQ(info.log, c.log);
    }
  }
}

TEST_F(Setup, ASecondCallReplacesWhatItResolves) {
  Set("DnsQueryEndpoint1", Endpoint(dnsPort_));
  ASSERT_EQ(CVumoInitCMS("app"), 0);
  // The second reply names only the video CMS host, so that address is replaced while the others
  // keep their values from the first call.
  server_.SetDefaultReply(dnsPort_, R"({"code":0,"body":[{"domain_name":"cms.example.test","ip_addr":["10.1.1.1"]}]})");
  ASSERT_EQ(CVumoInitCMS("app"), 0);
  const ServiceAddressInfo info = Addresses();
  EXPECT_STREQ(info.video_cms, "10.1.1.1");
  EXPECT_STREQ(info.log, "127.0.0.1");  // not named: kept
}

TEST_F(Setup, UntrustedCertificateIsRefused) {
  // Replaces the test server's CA with the system bundle, which does not vouch for the test
  // certificate. The TLS handshake fails, so no HTTP request is ever recorded.
  Set("CAFile", "/etc/ssl/certs/ca-certificates.crt");
  Set("DnsQueryEndpoint1", Endpoint(dnsPort_));
  testing::internal::CaptureStdout();
  EXPECT_EQ(CVumoInitCMS("app"), 101);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("curl_easy_perform() failed:"), std::string::npos);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST(QueryWriteCallback, RefusesOversizedChunksAndReplies) {
  vumocms::QuerySink sink;
  std::string chunk(65531, 'a');
  // Returning fewer bytes than were offered makes libcurl abort the transfer. The refused chunk
  // must not be stored either, or the next one would no longer fit.
  EXPECT_EQ(vumocms::QueryReplyWriteCallback(chunk.data(), 1, chunk.size(), &sink), 0u);
  chunk.resize(6143);
  // 6143 bytes fill the sink exactly. The limit applies to the running total, so even a single
  // further byte is refused.
  EXPECT_EQ(vumocms::QueryReplyWriteCallback(chunk.data(), 1, chunk.size(), &sink), 6143u);
  EXPECT_EQ(vumocms::QueryReplyWriteCallback(chunk.data(), 1, 1, &sink), 0u);
}

}  // namespace
