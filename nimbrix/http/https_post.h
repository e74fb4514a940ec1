#pragma once
// One HTTPS POST with libcurl: the caller's headers in the caller's order,
// certificate and host name verified, no signals, redirects followed (to
// https only), a cap on the reply body.
#include <cstddef>
#include <string>
#include <vector>

namespace Nimbrix {

struct PostRequest {
  std::string url;
  std::vector<std::string> headers;  // sent in this order
  std::string body;
  std::string userAgent;
  long timeoutSeconds = 10;  // connect and whole transfer
  std::string caFile;        // empty: the system's store
  size_t maxBody = 1 << 20;  // a longer reply ends the transfer as an error
};

struct PostReply {
  bool transferOk = false;
  long status = 0;
  std::string body;   // decoded when the server sent gzip
  std::string error;  // curl's reason when the transfer failed
};

PostReply HttpsPost(const PostRequest& request);

}  // namespace Nimbrix
