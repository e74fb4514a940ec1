#pragma once
// Members of a request's "body", in the order the command adds them.
#include <cJSON.h>

namespace vumocms {

// Adds "body" as an empty object (or array) to the envelope; null on failure.
cJSON* AddBodyObject(cJSON* envelope);
cJSON* AddBodyArray(cJSON* envelope);

// A null text is sent as an empty string. Each returns false when the member
// could not be added.
bool AddText(cJSON* object, const char* key, const char* text);
bool AddInt(cJSON* object, const char* key, int value);
bool AddDouble(cJSON* object, const char* key, double value);
bool AddBool(cJSON* object, const char* key, bool value);
// An array of texts in order, stopping after `count` texts or at the first
// null pointer, whichever comes first.
bool AddTextArray(cJSON* object, const char* key, const char* const* texts, int count);

}  // namespace vumocms
