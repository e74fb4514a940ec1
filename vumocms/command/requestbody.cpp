/*
 * Builds request members with cJSON, attaching new nodes to their parent at once so that deleting
 * the envelope frees them too.
 */
#include "requestbody.h"

namespace vumocms {

cJSON* AddBodyObject(cJSON* envelope) { return cJSON_AddObjectToObject(envelope, "body"); }

cJSON* AddBodyArray(cJSON* envelope) { return cJSON_AddArrayToObject(envelope, "body"); }

bool AddText(cJSON* object, const char* key, const char* text) {
  return cJSON_AddStringToObject(object, key, text ? text : "") != nullptr;
}

bool AddInt(cJSON* object, const char* key, int value) { return cJSON_AddNumberToObject(object, key, value) != nullptr; }

bool AddDouble(cJSON* object, const char* key, double value) {
  return cJSON_AddNumberToObject(object, key, value) != nullptr;
}

bool AddBool(cJSON* object, const char* key, bool value) { return cJSON_AddBoolToObject(object, key, value) != nullptr; }

bool AddTextArray(cJSON* object, const char* key, const char* const* texts, int count) {
  cJSON* array = cJSON_AddArrayToObject(object, key);
  if (array == nullptr) return false;
  // A null texts pointer or a count of 0 still leaves an empty array under the key.
  for (int i = 0; texts != nullptr && i < count && texts[i] != nullptr; ++i) {
    cJSON* item = cJSON_CreateString(texts[i]);
    if (item == nullptr || !cJSON_AddItemToArray(array, item)) {
      // An item that was not attached has no owner yet and is freed here; the array already
      // belongs to object.
      cJSON_Delete(item);
      return false;
    }
  }
  return true;
}

}  // namespace vumocms
