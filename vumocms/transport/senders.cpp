/*
 * Runs each command's request through the same steps: check readiness, let a test source answer if
 * one is set, otherwise build a CmsHttpClient, choose its token and post. Failures end in Finish,
 * which records the session code, last error and log line for later queries. All of it reads and
 * writes CmsState, so callers hold ApiMutex().
 */
#include "senders.h"

#include <cstring>

#include "cmsresult.h"
#include "cmsstate.h"
#include "errorlog.h"

namespace vumocms {
namespace {

constexpr size_t kTokenInForceMin = 7;  // a stored token longer than six characters

// Six characters don't count and seven do; below that the client isn't switched to the stored
// token.
bool HaveRealToken() { return std::strlen(State().accessToken) >= kTokenInForceMin; }

ReplySource& TestSource() {
  static ReplySource source;  // guarded by ApiMutex()
  return source;
}

// The canned reply, copied as a transfer would copy it.
int FromTestSource(const char* request, ReplyBuffer reply) {
  const std::string text = TestSource()(request);
  if (reply.data != nullptr && reply.capacity > 0) {
    reply.data[0] = '\0';
    // Same rule as a real transfer: a reply that doesn't fit with its NUL leaves the buffer empty.
    if (text.size() < reply.capacity) std::memcpy(reply.data, text.c_str(), text.size() + 1);
  }
  return 0;
}

// Only failures are recorded. A success leaves an earlier session code and error text standing.
int Finish(const char* function, int r) {
  if (r != 0) {
    SetSessionCode(r);
    SetTransportErrorText(function, r);
  }
  return r;
}

}  // namespace

int CheckServiceReady() {
  // Comes first, so once this code is stored every sender returns it without any network traffic
  // and without changing the last error.
  if (State().sessionCode == kLoggedOnElsewhere) return kLoggedOnElsewhere;
  if (!IsResolved(kVideoCms)) {
    SetLastError(kTextDomainNotResolved);
    WriteErrorLog(kInitTag, kTextDomainNotResolved);
    return kDomainNotResolved;
  }
  return 0;
}

void SetTransportErrorText(const char* function, int code) {
  const char* text = code == kPlatformRequestFailed      ? kTextRequestFailed
                     : code == kPlatformRequestException ? kTextRequestException
                                                         : nullptr;
  // Codes other than the two transport failures leave the last error and the log as they are.
  if (text == nullptr) return;
  SetLastError(text);
  WriteErrorLog(function, text);
}

int PostUserApi(const char* function, const char* request, ReplyBuffer reply, PathFamily family) {
  if (const int ready = CheckServiceReady(); ready != 0) return ready;
  // Placed after the readiness check, so tests meet the same refusals as real requests; no client
  // is made and no token is put in force.
  if (TestSource()) return FromTestSource(request, reply);
  CmsHttpClient client(State().address[kVideoCms]);
  // v3 URLs have no token part, so only a v5 request puts the stored token in force.
  if (IsV5(family) && HaveRealToken()) client.UseToken();
  client.SetClientId(State().applicationId);
  return Finish(function, client.PostApi(request, reply, family));
}

int PostCloudService(const char* function, const char* request, ReplyBuffer reply) {
  if (const int ready = CheckServiceReady(); ready != 0) return ready;
  if (TestSource()) return FromTestSource(request, reply);
  CmsHttpClient client(State().address[kVideoCms]);
  if (HaveRealToken()) client.UseToken();
  return Finish(function, client.PostCloudApi(request, reply));
}

int PostDeviceServer(const char* function, const char* request, ReplyBuffer reply) {
  if (const int ready = CheckServiceReady(); ready != 0) return ready;
  // The video CMS address must be resolved as well, although the request goes to the device
  // server's own URL.
  if (!State().hasDeviceServerUrl) return kDomainNotResolved;
  if (TestSource()) return FromTestSource(request, reply);
  CmsHttpClient client(State().deviceServerUrl);
  if (HaveRealToken()) client.UseToken();
  return Finish(function, client.PostDeviceUrl(request, reply));
}

// An empty source turns real transfers back on, since the senders test it before calling it.
void SetReplySourceForTest(ReplySource source) { TestSource() = std::move(source); }

}  // namespace vumocms
