/*
 * Reads values out of parsed cJSON replies into plain C fields. The Read functions look a key up
 * through Member, check the item's type and only then write, so a type mismatch returns false with
 * the field untouched. BodyArray and FirstBodyElement hand back pointers into the reply tree,
 * which stay valid only as long as the caller keeps that reply.
 */
#include "replyfields.h"

#include <climits>

#include "textcopy.h"

namespace vumocms {
namespace {

// The object check comes first, so an array or a null parent gives null just as a missing key
// does.
const cJSON* Member(const cJSON* object, const char* key) {
  return cJSON_IsObject(object) ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
}

}  // namespace

const cJSON* BodyArray(const cJSON* reply) {
  const cJSON* body = Member(reply, "body");
  return cJSON_IsArray(body) ? body : nullptr;
}

const cJSON* FirstBodyElement(const cJSON* reply) {
  const cJSON* body = BodyArray(reply);
  return body != nullptr ? body->child : nullptr;
}

int ArraySize(const cJSON* array) { return cJSON_IsArray(array) ? cJSON_GetArraySize(array) : 0; }

bool ReadInt(const cJSON* object, const char* key, int32_t* field) {
  const cJSON* item = Member(object, key);
  if (!cJSON_IsNumber(item)) return false;
  // The range is tested before the cast because casting an out-of-range double is undefined: 3e9
  // gives INT_MAX, -2.7 gives -2.
  const double v = item->valuedouble;
  *field = v >= INT_MAX ? INT_MAX : v <= INT_MIN ? INT_MIN : static_cast<int32_t>(v);
  return true;
}

bool ReadDouble(const cJSON* object, const char* key, double* field) {
  const cJSON* item = Member(object, key);
  if (!cJSON_IsNumber(item)) return false;
  *field = item->valuedouble;
  return true;
}

bool ReadBool(const cJSON* object, const char* key, uint8_t* field) {
  const cJSON* item = Member(object, key);
  if (cJSON_IsBool(item)) {
    *field = cJSON_IsTrue(item) ? 1 : 0;
  } else if (cJSON_IsNumber(item)) {
    *field = item->valuedouble != 0 ? 1 : 0;
  } else {
    return false;
  }
  return true;
}

bool ReadTextBounded(const cJSON* object, const char* key, char* field, size_t width) {
  const cJSON* item = Member(object, key);
  if (!cJSON_IsString(item)) return false;
  return CopyBounded(field, width, item->valuestring);
}

bool ReadTextUnbounded(const cJSON* object, const char* key, char* field, size_t width) {
  const cJSON* item = Member(object, key);
  if (!cJSON_IsString(item)) return false;
  CopyTruncated(field, width, item->valuestring);
  return true;
}

std::string PrintedValue(const cJSON* object, const char* key) {
  const cJSON* item = Member(object, key);
  if (item == nullptr) return "";
  char* text = cJSON_PrintUnformatted(item);
  if (text == nullptr) return "";
  std::string result(text);
  // cJSON allocated the text, so it goes back through cJSON_free once copied.
  cJSON_free(text);
  return result;
}

}  // namespace vumocms
