// Once a reply carried 1005, every later request of the process fails before
// sending, log-ins and a new set-up included. One process for this test
// alone: nothing resets the state here.
#include <gtest/gtest.h>

#include <filesystem>

#include "cmsstate.h"
#include "platform/profile.h"
#include "commandsequence.h"
#include "senders.h"
#include "support/cms_fixture.h"
#include "vumocms/vumocms.h"

namespace {

using namespace cmstest;
using namespace vumocms;

class Session1005 : public CmsTest {
 protected:
  // Keeps the library state (that is the point); only the files go.
  void TearDown() override {
    platform::SetAppProfilePath("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
};

TEST_F(Session1005, IsStickyForTheLifeOfTheProcess) {
  ResolveToLoopback();
  CommandSpec spec{"CVumoTestCommand", "TestCmd", 1, HeaderKind::kUser};
  server_.QueueReply(apiPort_, R"({"code":1005})");
  EXPECT_EQ(RunCommand(spec, nullptr, nullptr), 1005);
  EXPECT_EQ(CVumoSessionState(), 1005);
  char text[256];
  CVumoGetErrorMsg(text);
  EXPECT_STREQ(text, "Your account has been logged on the other device");
  server_.ClearRequests();

  // A log-in stores new credentials and still cannot send.
  SetCredentials("someone", "else");
  CommandSpec login{"CVumoLogInV5", "LogIn", 2, HeaderKind::kTerminal, Endpoint::kUserApi, PathFamily::kV5User};
  EXPECT_EQ(RunCommand(login, nullptr, nullptr), -1);
  EXPECT_EQ(RunCommand(spec, nullptr, nullptr), -1);
  CommandSpec cloud{"CVumoCloud", "Cloud", 3, HeaderKind::kTerminal, Endpoint::kCloudService};
  EXPECT_EQ(RunCommand(cloud, nullptr, nullptr), -1);
  SetDeviceServerUrl("https://127.0.0.1:" + std::to_string(apiPort_) + "/apiv5/vumo_cloud_service");
  CommandSpec device{"CVumoDevice", "Dev", 4, HeaderKind::kTerminal, Endpoint::kDeviceServer};
  EXPECT_EQ(RunCommand(device, nullptr, nullptr), -1);
  EXPECT_TRUE(server_.Requests().empty());

  // A new set-up resolves again but does not lift it.
  EXPECT_EQ(CVumoInitCMS("app"), 0);
  server_.ClearRequests();
  EXPECT_EQ(RunCommand(spec, nullptr, nullptr), -1);
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(CVumoSessionState(), 1005);
  CVumoGetErrorMsg(text);
  EXPECT_STREQ(text, "Your account has been logged on the other device");
}

}  // namespace
