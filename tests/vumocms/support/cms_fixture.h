#pragma once
// A web-API client set up against the HTTPS test server: a settings profile
// of its own (CA file, service host names, DNS-query endpoint, port lists,
// short time limits) in a temporary folder, a fresh library state per test,
// and a service look-up that resolves every service to 127.0.0.1.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/https_json_server.h"

namespace cmstest {

inline constexpr char kVideoPolicyHost[] = "vp.example.test";
inline constexpr char kConnectionPolicyHost[] = "cp.example.test";
inline constexpr char kVideoCmsHost[] = "cms.example.test";
inline constexpr char kLogHost[] = "log.example.test";

// {"code":0,"body":[...]} naming the four hosts with `address`.
std::string QueryReply(const std::string& address = "127.0.0.1");

// Reads a whole file; "" when it cannot.
std::string ReadFile(const std::string& path);

class CmsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes [VumoCMS] key = value into the test's profile.
  void Set(const std::string& key, const std::string& value);
  // Ports as a setting value: "a,b,c".
  static std::string PortList(const std::vector<int>& ports);
  // Points DnsQueryEndpoint1 at a serving listener that answers QueryReply()
  // and runs CVumoInitCMS; the user API and the cloud service are then
  // reached on apiPort_ (the only port of both lists).
  void ResolveToLoopback(const char* appId = "app-id-1");

  std::string dir_;
  HttpsJsonServer server_;
  int dnsPort_ = 0;
  int apiPort_ = 0;
};

// A test of the library's commands: resolved to loopback, replies queued on
// the API port and the requests it received taken from it.
class LoopbackCmsTest : public CmsTest {
 protected:
  void SetUp() override {
    CmsTest::SetUp();
    ResolveToLoopback();
  }
  void Reply(const std::string& body) { server_.QueueReply(apiPort_, body); }
  // The requests so far; the server forgets them.
  std::vector<HttpsJsonServer::Request> TakeRequests() {
    auto r = server_.Requests();
    server_.ClearRequests();
    return r;
  }
};

}  // namespace cmstest
