#pragma once
// UUID text in the Windows GUID field order: the first three groups are
// integers (Data1 32-bit, Data2 and Data3 16-bit, held in native byte order),
// the last two groups are the eight bytes of Data4 in text order.
#include <cstdint>

namespace platform {

struct Guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(Guid) == 16, "GUID layout");

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (either case, no braces).
// False and an all-zero GUID for anything else, a null text included.
bool ParseGuid(const char* text, Guid* out);

}  // namespace platform
