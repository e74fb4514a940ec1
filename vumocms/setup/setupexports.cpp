// Set-up and tear-down of the web-API client.
#include <curl/curl.h>

#include "cmsstate.h"
#include "errorlog.h"
#include "servicedomains.h"
#include "vumocms/vumocms.h"

using namespace vumocms;

extern "C" {

VUMOCMS_API int CVumoInitCMS(const char* app_id) {
  ApiLock lock(ApiMutex());
  return ResolveServiceDomains(app_id);
}

VUMOCMS_API int CVumoUnInitCMS(void) {
  ApiLock lock(ApiMutex());
  if (State().logCollectionOn) CloseDailyLog();
  curl_global_cleanup();
  return 0;
}

}  // extern "C"
