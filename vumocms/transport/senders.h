#pragma once
// The three senders of the commands: readiness check, URL family, transport
// failures stored in the library state. Callers hold ApiMutex().
#include <functional>
#include <string>

#include "cmshttpclient.h"

namespace vumocms {

// 1005 when the session code is 1005 (nothing changed); else 100 when the
// video CMS address is not resolved (last error "Domain name resolution
// failed", logged under "CVumoInitCMS"); else 0.
int CheckServiceReady();
// 101 and 102: sets the last error text and logs it under `function`.
void SetTransportErrorText(const char* function, int code);

// Each returns 0 when a reply was received into `reply`, else 100, 1005, 101
// or 102; on 101 and 102 the session code becomes that code.
int PostUserApi(const char* function, const char* request, ReplyBuffer reply, PathFamily family);
int PostCloudService(const char* function, const char* request, ReplyBuffer reply);
// Also 100, with nothing sent or changed, when no device-server URL is stored.
int PostDeviceServer(const char* function, const char* request, ReplyBuffer reply);

// Fuzzers and tests: every sender answers with this function's text instead
// of the network (after the same readiness checks); nullptr restores the
// network. Not reachable from outside the library.
using ReplySource = std::function<std::string(const char* request)>;
void SetReplySourceForTest(ReplySource source);

}  // namespace vumocms
