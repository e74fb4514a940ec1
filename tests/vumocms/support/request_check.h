#pragma once
// Checks a request as the test server received it: URL target, header kind
// and members in order, "cmd", "request_id", the body printed compactly and
// the paging.
#include <gtest/gtest.h>

#include <string>

#include "support/https_json_server.h"

namespace cmstest {

enum class Header { kUser, kTerminal };

struct ExpectedRequest {
  std::string target;
  Header header;
  std::string cmd;
  int requestId;
  std::string body;  // compact JSON, members in order
  int page = 0;
  int pageSize = 0;
};

// Empty when the request matches; else what differs.
std::string CheckRequest(const HttpsJsonServer::Request& got, const ExpectedRequest& want);

}  // namespace cmstest
