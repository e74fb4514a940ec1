#pragma once
// What every transfer of the library sets on its easy handle: no signals,
// HTTPS only, certificate and host name verified (against the CAFile setting
// when one is given), and the time limit.
#include <curl/curl.h>

#include <memory>

#include "cmssettings.h"

namespace vumocms {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

void ApplyCommonOptions(CURL* curl, const CmsSettings& settings, long timeoutMs);

}  // namespace vumocms
