/*
 * Turns a JSON reply into one result code and records failures on the way. CheckResultCode reads
 * the top-level code and updates the shared session code and last error text. CheckBodyRetCode
 * runs it first and looks into the body only when it gives 0. Each function parses the reply into
 * its own tree, which is freed on return.
 */
#include "resultcheck.h"

#include <cJSON.h>

#include <memory>

#include "cmsresult.h"
#include "cmsstate.h"
#include "errorlog.h"

namespace vumocms {
namespace {

struct JsonDeleter {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// The returned pointer lies inside the JSON tree, so use it before the root is destroyed. Null
// stands for a missing or non-text member.
const char* StringMember(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  return cJSON_IsString(item) ? item->valuestring : nullptr;
}

}  // namespace

int CheckResultCode(const char* function, const char* reply) {
  if (reply == nullptr) return kReplyNotUsable;
  JsonPtr root(cJSON_Parse(reply));
  if (!root) return kReplyNotUsable;
  const cJSON* code = cJSON_GetObjectItemCaseSensitive(root.get(), "code");
  if (!cJSON_IsNumber(code)) return kReplyNotUsable;
  const int c = code->valueint;
  if (c == kSessionCode331 || c == kSessionCode307 || c == kLoggedOnElsewhere || c == kLoggedOnElsewhereV5)
    SetSessionCode(c);
  if (c == kLoggedOnElsewhere || c == kLoggedOnElsewhereV5) {
    SetLastError(kTextOtherDevice);
  } else if (c != 0) {
    const char* message = StringMember(root.get(), "code_msg");
    if (message != nullptr) {
      SetLastError(message);
    } else {
      // Drops the text of an earlier failure, which would otherwise pass for this one's.
      State().hasLastError = false;
    }
    WriteErrorLog(function, message != nullptr ? message : kTextUnknownError);
  }
  return c;
}

int CheckBodyRetCode(const char* function, const char* reply) {
  // Tested here first, because CheckResultCode would report a null reply as 2, not -1.
  if (reply == nullptr) return kNotSent;
  const int code = CheckResultCode(function, reply);
  if (code != 0) return code;
  JsonPtr root(cJSON_Parse(reply));
  const cJSON* body = cJSON_GetObjectItemCaseSensitive(root.get(), "body");
  const cJSON* first = cJSON_IsArray(body) ? cJSON_GetArrayItem(body, 0) : nullptr;
  // cJSON lookups accept null, so a missing or empty body simply ends at the number test below.
  const cJSON* ret = cJSON_GetObjectItemCaseSensitive(first, "ret_code");
  if (!cJSON_IsNumber(ret)) return kReplyNotUsable;
  if (ret->valueint != 0) {
    const char* message = StringMember(first, "ret_msg");
    WriteErrorLog(function, message != nullptr ? message : "");
  }
  return ret->valueint;
}

}  // namespace vumocms
