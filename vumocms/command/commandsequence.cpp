/*
 * Runs one command from request to result: the envelope is built and printed, Send picks the
 * endpoint's sender, the reply code is checked, and the filler reads the parsed reply. Each stage
 * runs only if the one before succeeded, and owning pointers free the JSON trees and buffer on
 * every exit.
 */
#include "commandsequence.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "cmsresult.h"
#include "cmsstate.h"
#include "envelope.h"
#include "resultcheck.h"
#include "senders.h"

namespace vumocms {
namespace {

struct JsonDeleter {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

int Send(const CommandSpec& spec, const std::string& request, ReplyBuffer reply) {
  switch (spec.endpoint) {
    case Endpoint::kUserApi: return PostUserApi(spec.exportName, request.c_str(), reply, spec.family);
    case Endpoint::kCloudService: return PostCloudService(spec.exportName, request.c_str(), reply);
    case Endpoint::kDeviceServer: return PostDeviceServer(spec.exportName, request.c_str(), reply);
  }
  return kNotSent;
}

}  // namespace

int RunCommand(const CommandSpec& spec, const BodyBuilder& body, const ReplyFiller& fill) {
  // Held across the network exchange and both callbacks, so commands sharing this mutex run one at
  // a time.
  ApiLock lock(ApiMutex());
  try {
    JsonPtr envelope(spec.header == HeaderKind::kUser ? BuildUserHeader(spec.cmd, spec.requestId)
                                                      : BuildCloudHeader(spec.cmd, spec.requestId));
    if (!envelope) return kNotSent;
    if (body ? !body(envelope.get()) : cJSON_AddObjectToObject(envelope.get(), "body") == nullptr) return kNotSent;
    AddPage(envelope.get(), spec.page, spec.pageSize);
    const std::string request = PrintRequest(envelope.get());
    envelope.reset();
    if (request.empty() || spec.replyCapacity == 0) return kNotSent;

    std::unique_ptr<char[]> reply(new (std::nothrow) char[spec.replyCapacity]);
    if (!reply) return kNotSent;
    // Makes the buffer a valid empty string even if the sender writes nothing.
    reply[0] = '\0';
    if (Send(spec, request, ReplyBuffer{reply.get(), spec.replyCapacity}) != 0) return kNotSent;

    const int code = spec.checkBodyRetCode ? CheckBodyRetCode(spec.exportName, reply.get())
                                           : CheckResultCode(spec.exportName, reply.get());
    if (code != 0 || !fill) return code;
    JsonPtr parsed(cJSON_Parse(reply.get()));
    if (!parsed) return kReplyNotUsable;
    // The tree is freed on return, so the filler must copy strings rather than keep pointers into
    // it.
    return fill(parsed.get());
  } catch (const std::exception&) {
    // A standard exception from the filler also ends here, after the request was sent.
    return kNotSent;
  }
}

}  // namespace vumocms
