#pragma once
// One request's HTTPS client: builds the URL of each attempt, walks the port
// list (or repeats the device-server URL), retries time-outs and collects
// the reply. Made for one request and never reused. Callers hold ApiMutex().
#include <cstddef>
#include <string>
#include <vector>

#include "cmssettings.h"

namespace vumocms {

// The path families of the user API.
enum class PathFamily { kUserV3, kV5Client, kV5User, kV5Device, kV5Msg, kV5OAuth, kV5Push };
const char* FamilyPath(PathFamily family);
bool IsV5(PathFamily family);

// The calling command's reply buffer.
struct ReplyBuffer {
  char* data = nullptr;
  size_t capacity = 0;
};

inline constexpr size_t kMaxChunk = 65530;
inline constexpr int kTimeoutRetryLimit = 3;  // the request-wide count of time-outs
inline constexpr char kNoTokenText[] = "0.notoken";

// Where the write callback collects a transfer's reply: the process-wide
// response text, with the room of the command's reply buffer.
struct ResponseSink {
  std::string* text = nullptr;
  size_t limit = 0;       // bytes kept at most
  bool overflow = false;  // more arrived than `limit`
};

// libcurl's write function for the senders: refuses a chunk of more than
// kMaxChunk bytes (0, which fails the transfer); otherwise takes the chunk,
// keeping at most sink->limit bytes (the rest marks an overflow), and
// returns its length.
size_t ResponseWriteCallback(char* data, size_t size, size_t count, void* sink);

class CmsHttpClient {
 public:
  // host: the video CMS address, or the device-server URL.
  explicit CmsHttpClient(std::string host);

  // The URL's token text becomes the stored access token for this and every
  // later request.
  void UseToken();
  void SetClientId(const char* appId);

  // Each returns 0 when a reply was received (copied into reply when it
  // fits with its NUL, else reply is left empty), 101 when every attempt
  // failed, 102 on an internal failure. An easy handle that cannot be made
  // gives 0 with an empty reply.
  int PostApi(const char* request, ReplyBuffer reply, PathFamily family);
  int PostCloudApi(const char* request, ReplyBuffer reply);
  int PostDeviceUrl(const char* request, ReplyBuffer reply);

  // The URL of one attempt (tests).
  std::string ApiUrl(int port, PathFamily family) const;
  std::string CloudUrl(int port) const;
  std::string DeviceUrl() const;

 private:
  enum class Kind { kApi, kCloud, kDevice };
  int Transfer(Kind kind, const char* request, ReplyBuffer reply, PathFamily family);
  std::string UrlFor(Kind kind, int port, PathFamily family) const;

  std::string host_;
  std::string deviceServerUrl_;
  std::string token_;
  std::string clientIdSuffix_;
  CmsSettings settings_;
};

}  // namespace vumocms
