// The cloud camera sheet's product check against the web API on loopback:
// the HTTPS test server with its throw-away CA answers the product
// information request, whose product mode decides the record plan page.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../client/src/ui/deviceconfig/DeviceConfig.h"
#include "TreeItemData_IPCam.h"
#include "VumoDeviceInfo.h"
#include "client/console/support/tree_fakes.h"
#include "client/devpages/support/page_env.h"
#include "platform/profile.h"
#include "support/https_json_server.h"
#include "vumocms/vumocms.h"

namespace {

using pagetest::PageEnv;

// Runs the sheet's product check through the real web client against one loopback server with two
// ports: one answers the address lookup, the other the API calls. Set-up order matters: the
// profile path comes before the settings written to it, and the ports must be open before their
// numbers can be written.
class CloudProductPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << "the HTTPS test server did not start";
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    platform::SetAppProfilePath(env_.env().root() + "/profile.ini");
    const int dnsPort = server_.ListenServe();
    apiPort_ = server_.ListenServe();
    ASSERT_GT(dnsPort, 0);
    ASSERT_GT(apiPort_, 0);
    std::string hosts;
    // The comma goes in front of each object but the first, so the four hosts join into a valid
    // JSON array with every name pointing at loopback.
    for (const char* host : {"vp.example.test", "cp.example.test", "cms.example.test", "log.example.test"})
      hosts += std::string(hosts.empty() ? "" : ",") + R"({"domain_name":")" + host + R"(","ip_addr":["127.0.0.1"]})";
    server_.SetDefaultReply(dnsPort, R"({"code":0,"code_msg":"","body":[)" + hosts + "]}");
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"CAFile", server_.CaFile()},
             {"VideoPolicyHost", "vp.example.test"},
             {"ConnectionPolicyHost", "cp.example.test"},
             {"VideoCmsHost", "cms.example.test"},
             {"LogHost", "log.example.test"},
             {"RequestTimeoutMs", "3000"},
             {"QueryTimeoutMs", "3000"},
             {"UserApiPorts", std::to_string(apiPort_)},
             {"CloudServicePorts", std::to_string(apiPort_)},
             {"DnsQueryEndpoint1", "127.0.0.1:" + std::to_string(dnsPort)}})
      ASSERT_TRUE(platform::AppProfile().WriteString("VumoCMS", key, value));
    ASSERT_EQ(CVumoInitCMS("app-id-1"), 0);
    ServiceAddressInfo info{};
    ASSERT_EQ(CVumoGetIpAddrInfo(&info), 0);
    // Drops the requests that set-up itself caused, so the test can expect exactly one request per
    // sheet.
    server_.ClearRequests();

    camera_.row.deviceType = "p2p_ipc";
    camera_.row.deviceAddress = "cloud-7";
    camera_.row.devicePort = -1;
  }
  void TearDown() override { platform::SetAppProfilePath(""); }

  PageEnv env_;
  HttpsJsonServer server_;
  int apiPort_ = 0;
  RecordingDevice device_;
  TreeItemData_IPCam camera_;
};

// The sheet leaves out the record page when the reply succeeds and names "IPC/NVR" or "8X3501":
// four tree items instead of five. The last case repeats "IPC/NVR" under code 9 and keeps the
// page, so the mode in a failed reply must not count.
TEST_F(CloudProductPeerTest, TheProductModeFromTheWebApiDecidesTheRecordPlan) {
  struct Case {
    const char* reply;
    bool plan;
  };
  const std::vector<Case> cases = {
      {R"({"code":0,"body":[{"device_id":"cloud-7","product_mode":"IPC/NVR"}]})", false},
      {R"({"code":0,"body":[{"device_id":"cloud-7","product_mode":"8X3501"}]})", false},
      {R"({"code":0,"body":[{"device_id":"cloud-7","product_mode":"C6"}]})", true},
      {R"({"code":9,"code_msg":"no such device","body":[{"device_id":"cloud-7","product_mode":"IPC/NVR"}]})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // The reply has to be queued before the sheet is built and shown, since the request goes out
    // before show returns.
    server_.QueueReply(apiPort_, c.reply);
    DeviceConfig sheet(&device_, &camera_, &camera_);
    sheet.show();
    EXPECT_EQ(sheet.Tree()->topLevelItemCount(), c.plan ? 5 : 4);
    // Page 1 is the basic info page of the cloud set; the cast yields null if the page order
    // changes.
    auto* info = dynamic_cast<VumoDeviceInfo*>(sheet.Pages().at(1));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->QueryDevice(), c.plan);
    const auto requests = server_.Requests();
    // Stops here on any other count, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("DeviceInfo"), std::string::npos) << requests[0].body;
    EXPECT_NE(requests[0].body.find("cloud-7"), std::string::npos) << requests[0].body;
    // Starts the next case from an empty list; otherwise its count would be two.
    server_.ClearRequests();
  }
}

}  // namespace
