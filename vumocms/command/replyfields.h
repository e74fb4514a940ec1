#pragma once
// Reading reply values into caller records. A key that is missing or holds
// another type leaves the field as it was; texts always end inside their
// field.
#include <cJSON.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vumocms {

// The reply's "body" when it is an array (else null), and its first element.
const cJSON* BodyArray(const cJSON* reply);
const cJSON* FirstBodyElement(const cJSON* reply);
// Elements of an array; 0 for anything else.
int ArraySize(const cJSON* array);

// A number's integer value (saturated to the int range).
bool ReadInt(const cJSON* object, const char* key, int32_t* field);
// A number's full value.
bool ReadDouble(const cJSON* object, const char* key, double* field);
// 1 for true or a non-zero number, 0 for false or 0.
bool ReadBool(const cJSON* object, const char* key, uint8_t* field);
// A string, bounded: one that does not fit with its NUL empties the field.
bool ReadTextBounded(const cJSON* object, const char* key, char* field, size_t width);
// A string cut to the field's width (an "unbounded" copy that stops at the
// end of its field).
bool ReadTextUnbounded(const cJSON* object, const char* key, char* field, size_t width);
// The value printed as JSON (unformatted); empty when the key is missing.
std::string PrintedValue(const cJSON* object, const char* key);

}  // namespace vumocms
