/*
 * Asks the configured endpoints in turn for the addresses of the service hosts and stores the
 * answers in the shared CmsState. ResolveServiceDomains builds one JSON request, posts it until a
 * transfer succeeds, then hands the collected text to ApplyQueryReply. Only a failed transfer
 * moves on to the next endpoint; a reply whose content is refused does not, because the loop has
 * ended by then. Hosts that the reply does not name keep the address they had.
 */
#include "servicedomains.h"

#include <cJSON.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "cmsresult.h"
#include "cmsstate.h"
#include "curlsetup.h"
#include "errorlog.h"
#include "resultcheck.h"
#include "textcopy.h"

namespace vumocms {
namespace {

// Far above kQueryReplyMax (6143), so the total is the limit that normally bites; this one bounds
// a chunk before its length is added to the total.
constexpr size_t kMaxChunk = 65530;

// Deleting the root frees the whole tree, so item pointers taken from it are borrowed and die with
// it.
struct JsonDeleter {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Both texts start zeroed, which is how slots the reply did not fill are recognised and skipped.
struct ResolutionEntry {
  char hostName[kHostNameCap] = {};
  char address[kAddressCap] = {};
};

// Records the text for CVumoGetErrorMsg and the log, and returns the code so that a caller can
// leave in one statement.
int Fail(int code, const char* text) {
  SetLastError(text);
  WriteErrorLog(kInitTag, text);
  return code;
}

// One configured host is enough; empty ones still go into the request as empty names and are
// skipped when the reply is matched.
bool AnyHost(const std::string (&hosts)[kServiceCount]) {
  for (const std::string& h : hosts) {
    if (!h.empty()) return true;
  }
  return false;
}

// The first element of ip_addr as JSON text ("\"1.2.3.4\"" for a string).
void TakeAddress(const cJSON* element, ResolutionEntry* entry) {
  const cJSON* list = cJSON_GetObjectItemCaseSensitive(element, "ip_addr");
  const cJSON* first = cJSON_IsArray(list) ? cJSON_GetArrayItem(list, 0) : nullptr;
  if (first == nullptr) return;
  char* printed = cJSON_Print(first);
  if (printed == nullptr) return;
  CopyBounded(entry->address, kAddressCap, printed);
  cJSON_free(printed);
}

SlistPtr QueryHeaders(size_t length) {
  char contentLength[48];
  std::snprintf(contentLength, sizeof contentLength, "Content-Length: %d", static_cast<int>(length));
  const char* lines[] = {"Accept: application/json", "Content-Type: application/json", "charset: utf-8",
                         "Accept-Language: zh-cn", kQueryUserAgent, contentLength};
  curl_slist* list = nullptr;
  for (const char* line : lines) {
    curl_slist* next = curl_slist_append(list, line);
    // A failed append leaves the old list untouched, so it has to be freed here or it would leak.
    if (next == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = next;
  }
  return SlistPtr(list);
}

}  // namespace

std::string BuildQueryRequest(const std::string (&hosts)[kServiceCount]) {
  JsonPtr root(cJSON_CreateObject());
  if (!root) return "";
  cJSON_AddStringToObject(root.get(), "cmd", "QueryA");
  cJSON_AddNumberToObject(root.get(), "request_id", 1);
  cJSON* body = cJSON_AddObjectToObject(root.get(), "body");
  cJSON* names = cJSON_AddArrayToObject(body, "domain_name");
  for (const std::string& h : hosts) cJSON_AddItemToArray(names, cJSON_CreateString(h.c_str()));
  cJSON_AddNumberToObject(root.get(), "page", 0);
  cJSON_AddNumberToObject(root.get(), "page_size", 0);
  char* text = cJSON_PrintUnformatted(root.get());
  if (text == nullptr) return "";
  std::string request(text);
  cJSON_free(text);
  // An empty result stands for failure, which ResolveServiceDomains turns into 101.
  return request.size() <= kQueryRequestMax ? request : "";
}

size_t QueryReplyWriteCallback(char* data, size_t size, size_t count, void* userdata) {
  const size_t n = size * count;
  auto* sink = static_cast<QuerySink*>(userdata);
  // With 6000 characters held, a chunk of 143 still fits and one of 144 is refused. Testing n
  // first keeps the sum from wrapping.
  if (n > kMaxChunk || sink->text.size() + n > kQueryReplyMax) {
    sink->overflow = true;
    // Returning less than n makes libcurl abort with a write error, so the loop goes on to the
    // next endpoint.
    return 0;
  }
  sink->text.append(data, n);
  return n;
}

void ApplyQueryReply(const std::string (&hosts)[kServiceCount], const char* reply) {
  if (CheckResultCode(kInitTag, reply) != 0) return;
  JsonPtr root(cJSON_Parse(reply));
  const cJSON* field = cJSON_GetObjectItemCaseSensitive(root.get(), "body");
  // A body that is not an array becomes null, over which the loop below runs zero times.
  const cJSON* body = cJSON_IsArray(field) ? field : nullptr;
  ResolutionEntry entries[kQueryEntryMax];
  int used = 0;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, body) {
    if (used == kQueryEntryMax) break;
    ResolutionEntry& e = entries[used++];
    const cJSON* name = cJSON_GetObjectItemCaseSensitive(element, "domain_name");
    if (cJSON_IsString(name)) CopyBounded(e.hostName, kHostNameCap, name->valuestring);
    TakeAddress(element, &e);
  }
  CmsState& s = State();
  // Must come before the copy into the state, or the stored addresses would keep their JSON
  // quotes.
  for (ResolutionEntry& e : entries) RemoveChar(e.address, '"');
  for (const ResolutionEntry& e : entries) {
    if (e.hostName[0] == '\0') continue;
    for (int i = 0; i < kServiceCount; ++i) {
      // There is no break, so services configured with the same host all get the address. If the
      // reply repeats a name, the later entry wins, and an entry without a usable ip_addr copies
      // an empty text.
      if (!hosts[i].empty() && hosts[i] == e.hostName) CopyTruncated(s.address[i], kAddressCap, e.address);
    }
  }
}

int ResolveServiceDomains(const char* appId) {
  // Done before anything can fail, so the id is stored even when the look-up ends in 101 or 102.
  SetApplicationId(appId);
  try {
    const CmsSettings settings = LoadSettings();
    // Nothing configured: there is no service to ask.
    if (settings.dnsEndpoints.empty() || !AnyHost(settings.serviceHosts)) {
      std::printf("CVumoInitCMS: no DNS-query endpoint or service host is configured\n");
      std::fflush(stdout);
      return Fail(kPlatformRequestFailed, kTextRequestFailed);
    }
    const std::string request = BuildQueryRequest(settings.serviceHosts);
    if (request.empty()) return Fail(kPlatformRequestFailed, kTextRequestFailed);
    curl_global_init(CURL_GLOBAL_ALL);
    // Declared before the curl handle and thus destroyed after it, because libcurl uses the header
    // list without copying it.
    SlistPtr headers = QueryHeaders(request.size());
    CurlPtr curl(curl_easy_init());
    if (!curl || !headers) return 0;
    ApplyCommonOptions(curl.get(), settings, settings.queryTimeoutMs);
    QuerySink sink;
    bool answered = false;
    for (const std::string& endpoint : settings.dnsEndpoints) {
      // Drops whatever a failed endpoint had already delivered, so two replies never run together.
      sink = QuerySink{};
      const std::string url = "https://" + endpoint + "/query";
      curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
      // libcurl keeps this pointer rather than a copy, so request must stay alive and unchanged
      // until the transfer ends.
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, request.c_str());
      curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &QueryReplyWriteCallback);
      curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
      const CURLcode rc = curl_easy_perform(curl.get());
      if (rc == CURLE_OK) {
        answered = true;
        break;
      }
      std::printf("curl_easy_perform() failed:%s\n", curl_easy_strerror(rc));
      std::fflush(stdout);
    }
    if (!answered) return Fail(kPlatformRequestFailed, kTextRequestFailed);
    ApplyQueryReply(settings.serviceHosts, sink.text.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::printf("curl exception %s.\n", e.what());
    std::fflush(stdout);
    // Turning the exception into a code keeps it from crossing the C interface of CVumoInitCMS.
    return Fail(kPlatformRequestException, kTextRequestException);
  }
}

}  // namespace vumocms
