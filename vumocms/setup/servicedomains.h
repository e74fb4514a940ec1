#pragma once
// Service look-up: a "QueryA" request to the DNS-query endpoints, in order,
// until one answers; its reply gives the addresses of the four services.
// Callers hold ApiMutex().
#include <cstddef>
#include <string>

#include "cmssettings.h"

namespace vumocms {

inline constexpr size_t kQueryRequestMax = 1023;
inline constexpr size_t kQueryReplyMax = 6143;
inline constexpr int kQueryEntryMax = 4;
inline constexpr char kQueryUserAgent[] =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; .NET CLR 2.0.50727; .NET CLR "
    "3.0.04506.30)";

// {"cmd":"QueryA","request_id":1,"body":{"domain_name":[...]},"page":0,"page_size":0}
// without white space; empty when it would exceed kQueryRequestMax.
std::string BuildQueryRequest(const std::string (&hosts)[kServiceCount]);

// Where the query's write callback collects the reply.
struct QuerySink {
  std::string text;
  bool overflow = false;
};
// Refuses a chunk over 65530 bytes and a reply growing past kQueryReplyMax
// characters (0: the transfer, and so the endpoint, fails).
size_t QueryReplyWriteCallback(char* data, size_t size, size_t count, void* sink);

// Checks the reply under "CVumoInitCMS" and, when its code is 0, takes the
// address of each of the first four "body" elements whose "domain_name"
// equals one of the hosts (exactly, case included).
void ApplyQueryReply(const std::string (&hosts)[kServiceCount], const char* reply);

// The body of CVumoInitCMS: 0, 101 or 102.
int ResolveServiceDomains(const char* appId);

}  // namespace vumocms
