/*
 * Gives each test a private profile, a reset library state and two HTTPS listeners. SetUp must
 * choose the profile path before any Set, which writes there, and open the listeners before their
 * ports can be stored as settings. ResolveToLoopback builds on both: it names the DNS listener as
 * endpoint and runs the look-up.
 */
#include "support/cms_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmsstate.h"
#include "platform/profile.h"
#include "support/wait.h"
#include "vumocms/vumocms.h"
#include "support/temp_dir.h"

namespace cmstest {

std::string QueryReply(const std::string& address) {
  std::string body;
  for (const char* host : {kVideoPolicyHost, kConnectionPolicyHost, kVideoCmsHost, kLogHost}) {
    if (!body.empty()) body += ",";
    body += std::string(R"({"domain_name":")") + host + R"(","ip_addr":[")" + address + R"("]})";
  }
  return R"({"code":0,"code_msg":"","body":[)" + body + "]}";
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened yields an empty text, so callers see a failed content check and
  // not an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void CmsTest::SetUp() {
  ASSERT_TRUE(server_.ok()) << "the HTTPS test server did not start";
  std::string tmpl = vyrtest::TempTemplate("vyr-cms");
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  // Loopback only, whatever proxy the environment names.
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  platform::SetAppProfilePath(dir_ + "/profile.ini");
  vumocms::ResetStateForTest();
  Set("CAFile", server_.CaFile());
  Set("VideoPolicyHost", kVideoPolicyHost);
  Set("ConnectionPolicyHost", kConnectionPolicyHost);
  Set("VideoCmsHost", kVideoCmsHost);
  Set("LogHost", kLogHost);
  // Short limits keep failure tests quick; ScaledMs adapts them to the machine.
  Set("RequestTimeoutMs", std::to_string(vyrtest::ScaledMs(1500)));
  Set("QueryTimeoutMs", std::to_string(vyrtest::ScaledMs(1500)));
  dnsPort_ = server_.ListenServe();
  apiPort_ = server_.ListenServe();
  ASSERT_GT(dnsPort_, 0);
  ASSERT_GT(apiPort_, 0);
  server_.SetDefaultReply(dnsPort_, QueryReply());
  Set("UserApiPorts", std::to_string(apiPort_));
  Set("CloudServicePorts", std::to_string(apiPort_));
}

void CmsTest::TearDown() {
  // The library state goes first, before the folder it may still have a log open in.
  vumocms::ResetStateForTest();
  platform::SetAppProfilePath("");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void CmsTest::Set(const std::string& key, const std::string& value) {
  // A fatal assertion leaves only this helper; the calling test runs on, marked as failed.
  ASSERT_TRUE(platform::AppProfile().WriteString("VumoCMS", key, value));
}

std::string CmsTest::PortList(const std::vector<int>& ports) {
  std::string text;
  for (int p : ports) text += (text.empty() ? "" : ",") + std::to_string(p);
  return text;
}

void CmsTest::ResolveToLoopback(const char* appId) {
  Set("DnsQueryEndpoint1", "127.0.0.1:" + std::to_string(dnsPort_));
  ASSERT_EQ(CVumoInitCMS(appId), 0);
  ServiceAddressInfo info{};
  ASSERT_EQ(CVumoGetIpAddrInfo(&info), 0);
  // Drops the look-up's own request, so tests count only theirs.
  server_.ClearRequests();
}

}  // namespace cmstest
