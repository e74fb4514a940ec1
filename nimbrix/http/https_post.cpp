/*
 * Runs one blocking POST on a fresh curl handle. HttpsPost sets the options and performs the
 * transfer, during which curl hands each piece of the reply to Collect, which appends it to the
 * reply body through a Sink. The outcome of the transfer and the HTTP status are reported
 * separately, so callers must check both.
 */
#include "https_post.h"

#include <curl/curl.h>

#include <mutex>

namespace Nimbrix {
namespace {

struct Sink {
  std::string* body;
  size_t max;
  // Tells the size cap apart from other write errors, which curl reports with the same code.
  bool overflow = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // The cap counts decoded bytes. With max 100 and 90 stored, a piece of 10 fits, while one of 20
  // is dropped whole.
  if (sink->body->size() + n > sink->max) {
    sink->overflow = true;
    return 0;  // ends the transfer
  }
  sink->body->append(data, n);
  return n;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

PostReply HttpsPost(const PostRequest& r) {
  GlobalInit();
  PostReply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    reply.error = "curl_easy_init failed";
    return reply;
  }
  curl_slist* headers = nullptr;
  for (const auto& h : r.headers) headers = curl_slist_append(headers, h.c_str());
  // No "Expect: 100-continue" round trip for longer bodies.
  headers = curl_slist_append(headers, "Expect:");
  Sink sink{&reply.body, r.maxBody};
  curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // curl keeps this pointer without copying, so the body must stay unchanged until the transfer
  // ends.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, r.userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, r.timeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, r.timeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!r.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, r.caFile.c_str());
  // A custom Accept-Encoding header alone leaves gzip bodies undecoded; with
  // this set too, curl decodes and still sends only the caller's header.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(curl);
  // An HTTP error is still a completed transfer: a 404 gives transferOk true and status 404.
  reply.transferOk = rc == CURLE_OK;
  if (!reply.transferOk) {
    reply.error = sink.overflow ? "reply body over the limit" : curl_easy_strerror(rc);
  }
  // Must precede the cleanup, which frees the handle; stays 0 if no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace Nimbrix
