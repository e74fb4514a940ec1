#pragma once
// The sequence every command export runs: build the envelope (header of its
// kind, "body", "page", "page_size"), print it, send it with the sender of
// its endpoint into a reply buffer of its capacity, check the reply under its
// export name, and on code 0 let the command copy what it needs. Nothing the
// call allocates outlives it, except a list block that the filler hands over.
#include <cJSON.h>

#include <cstddef>
#include <functional>

#include "cmshttpclient.h"

namespace vumocms {

enum class HeaderKind { kUser, kTerminal };
enum class Endpoint { kUserApi, kCloudService, kDeviceServer };
inline constexpr size_t kDefaultReplyCapacity = 4096;

// What varies from command to command.
struct CommandSpec {
  const char* exportName;  // the log tag
  const char* cmd;
  int requestId;
  HeaderKind header;
  Endpoint endpoint = Endpoint::kUserApi;
  PathFamily family = PathFamily::kUserV3;  // for Endpoint::kUserApi
  size_t replyCapacity = kDefaultReplyCapacity;
  int page = 0;
  int pageSize = 0;
  bool checkBodyRetCode = false;  // CheckBodyRetCode instead of CheckResultCode
};

// Adds "body" (an object or an array) to the envelope; false when it cannot.
// Without a builder the body is an empty object.
using BodyBuilder = std::function<bool(cJSON* envelope)>;
// Copies values out of a reply whose code was 0; returns the command's result
// (0, or a result of the command's own).
using ReplyFiller = std::function<int(const cJSON* reply)>;

// -1 when the request was not sent or the exchange failed, 2 when the reply
// is not usable, the reply's non-zero code, or the filler's result. Takes
// ApiMutex() for the whole run.
int RunCommand(const CommandSpec& spec, const BodyBuilder& body, const ReplyFiller& fill);

}  // namespace vumocms
