/*
 * Sends one JSON-style request text by HTTPS POST and puts the reply in the command's buffer. The
 * public Post methods differ only in the Kind they hand to Transfer, which picks the port list and
 * URL form and tries until one attempt completes. Bytes travel from libcurl through
 * ResponseWriteCallback into the shared responseText, and from there to the caller's buffer. Token
 * choice and client id must be set before posting, because each attempt builds its URL from them.
 */
#include "cmshttpclient.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "cmsresult.h"
#include "cmsstate.h"
#include "curlsetup.h"

namespace vumocms {
namespace {

constexpr char kCloudServicePath[] = "/apiv5/vumo_cloud_service";

}  // namespace

// The v5 paths end in "?token=", so ApiUrl can append the token directly; the v3 path carries
// neither token nor client id.
const char* FamilyPath(PathFamily family) {
  switch (family) {
    case PathFamily::kUserV3: return "/apiv3/user";
    case PathFamily::kV5Client: return "/v5/client?token=";
    case PathFamily::kV5User: return "/v5/user?token=";
    case PathFamily::kV5Device: return "/v5/device?token=";
    case PathFamily::kV5Msg: return "/v5/msg?token=";
    case PathFamily::kV5OAuth: return "/v5/oauth?token=";
    case PathFamily::kV5Push: return "/v5/push?token=";
  }
  return "";
}

bool IsV5(PathFamily family) { return family != PathFamily::kUserV3; }

size_t ResponseWriteCallback(char* data, size_t size, size_t count, void* userdata) {
  const size_t n = size * count;
  // Returning 0 for a non-empty chunk makes libcurl fail the transfer with a write error, and
  // Transfer then goes on to its next attempt.
  if (n > kMaxChunk) return 0;
  auto* sink = static_cast<ResponseSink*>(userdata);
  // The comparison keeps the unsigned subtraction from wrapping. With limit 10 and 8 bytes held, a
  // chunk of 5 finds room for 2: two are kept and overflow is set.
  const size_t room = sink->limit > sink->text->size() ? sink->limit - sink->text->size() : 0;
  if (n > room) sink->overflow = true;
  sink->text->append(data, n < room ? n : room);
  // Reports the whole chunk as taken even when part was dropped; a smaller number would make
  // libcurl abort.
  return n;
}

// host_ is declared before deviceServerUrl_ and so is copied first, before host is moved from.
CmsHttpClient::CmsHttpClient(std::string host)
    : host_(host), deviceServerUrl_(std::move(host)), token_(kNoTokenText), settings_(LoadSettings()) {
  if (State().tokenInForce) token_ = State().accessToken;
}

void CmsHttpClient::UseToken() {
  // The flag lives in CmsState, so clients made later start with the stored token instead of
  // kNoTokenText.
  State().tokenInForce = true;
  token_ = State().accessToken;
}

void CmsHttpClient::SetClientId(const char* appId) { clientIdSuffix_ = std::string("&client_id=") + (appId ? appId : ""); }

std::string CmsHttpClient::ApiUrl(int port, PathFamily family) const {
  std::string url = "https://" + host_ + ":" + std::to_string(port) + FamilyPath(family);
  // For kV5User with token T and app id A, the part after the port is
  // "/v5/user?token=T&client_id=A".
  if (IsV5(family)) url += token_ + clientIdSuffix_;
  return url;
}

std::string CmsHttpClient::CloudUrl(int port) const {
  return "https://" + host_ + ":" + std::to_string(port) + kCloudServicePath + "?token=" + token_;
}

// The stored URL brings its own scheme, host and port; ApplyCommonOptions limits the scheme to
// https.
std::string CmsHttpClient::DeviceUrl() const { return deviceServerUrl_ + "?token=" + token_; }

std::string CmsHttpClient::UrlFor(Kind kind, int port, PathFamily family) const {
  switch (kind) {
    case Kind::kApi: return ApiUrl(port, family);
    case Kind::kCloud: return CloudUrl(port);
    case Kind::kDevice: return DeviceUrl();
  }
  return "";
}

int CmsHttpClient::PostApi(const char* request, ReplyBuffer reply, PathFamily family) {
  return Transfer(Kind::kApi, request, reply, family);
}

int CmsHttpClient::PostCloudApi(const char* request, ReplyBuffer reply) {
  return Transfer(Kind::kCloud, request, reply, PathFamily::kUserV3);
}

int CmsHttpClient::PostDeviceUrl(const char* request, ReplyBuffer reply) {
  return Transfer(Kind::kDevice, request, reply, PathFamily::kUserV3);
}

// The URL carries the token: it goes to libcurl only, never to a log or the
// standard output.
int CmsHttpClient::Transfer(Kind kind, const char* request, ReplyBuffer reply, PathFamily family) {
  CmsState& s = State();
  try {
    s.responseText.clear();
    if (reply.data != nullptr && reply.capacity > 0) reply.data[0] = '\0';
    CurlPtr curl(curl_easy_init());
    if (!curl) return 0;
    ApplyCommonOptions(curl.get(), settings_, settings_.requestTimeoutMs);
    const std::vector<int>& ports = kind == Kind::kCloud ? settings_.cloudServicePorts : settings_.userApiPorts;
    const size_t attempts = kind == Kind::kDevice ? kDeviceServerAttempts : ports.size();
    // One byte is held back for the NUL: a 1024-byte buffer gives a limit of 1023, and a reply of
    // exactly that length still fits.
    ResponseSink sink{&s.responseText, reply.capacity > 0 ? reply.capacity - 1 : 0, false};
    int timeouts = 0;
    // No step here: index moves only after a failure that isn't retried. With the default
    // settings, if everything times out, the first user port is tried three times and the other
    // six once, nine attempts of up to 5 seconds each, all while the caller holds ApiMutex().
    for (size_t index = 0; index < attempts;) {
      // Each attempt starts empty, so the reply checked is one document.
      s.responseText.clear();
      sink.overflow = false;
      // The device case must not read ports[index], since its seven attempts may outnumber the
      // configured ports.
      const std::string url = UrlFor(kind, kind == Kind::kDevice ? 0 : ports[index], family);
      curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
      // libcurl keeps this pointer without copying, so request must stay valid until
      // curl_easy_perform returns.
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, request ? request : "");
      curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &ResponseWriteCallback);
      curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
      const CURLcode rc = curl_easy_perform(curl.get());
      // CURLE_OK means the exchange completed, whatever the HTTP status: an error page with status
      // 404 or 500 also ends the walk and is returned as the reply.
      if (rc == CURLE_OK) {
        // A reply longer than the buffer is not cut: the buffer stays empty
        // and the command's check reports it as unusable.
        if (!sink.overflow && reply.data != nullptr && reply.capacity > s.responseText.size())
          std::memcpy(reply.data, s.responseText.c_str(), s.responseText.size() + 1);
        if (kind != Kind::kApi) std::printf("curl_easy_perform() Successful ... \n\n");
        std::fflush(stdout);
        s.responseText.clear();
        return 0;
      }
      // The first two time-outs of the request repeat the same index. From the third on, each
      // time-out moves ahead like any other failure, because the count isn't reset per port.
      if (rc == CURLE_OPERATION_TIMEDOUT && ++timeouts < kTimeoutRetryLimit) continue;
      std::printf("curl_easy_perform() failed:%s\n", curl_easy_strerror(rc));
      std::fflush(stdout);
      ++index;
    }
    s.responseText.clear();
    return kPlatformRequestFailed;
  } catch (const std::exception& e) {
    // Reached when a string or buffer can't be allocated, for example; CurlPtr has already freed
    // the handle.
    std::printf("curl exception %s.\n", e.what());
    std::fflush(stdout);
    s.responseText.clear();
    return kPlatformRequestException;
  }
}

}  // namespace vumocms
