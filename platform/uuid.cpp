#include "platform/uuid.h"

#include <uuid/uuid.h>

#include <cstring>

namespace platform {

bool ParseGuid(const char* text, Guid* out) {
  std::memset(out, 0, sizeof *out);
  uuid_t raw;
  if (!text || std::strlen(text) != 36 || uuid_parse(text, raw) != 0) return false;
  // The text is big-endian field by field; the integers are stored natively.
  out->Data1 = (uint32_t{raw[0]} << 24) | (uint32_t{raw[1]} << 16) | (uint32_t{raw[2]} << 8) | raw[3];
  out->Data2 = static_cast<uint16_t>((raw[4] << 8) | raw[5]);
  out->Data3 = static_cast<uint16_t>((raw[6] << 8) | raw[7]);
  std::memcpy(out->Data4, raw + 8, 8);
  return true;
}

}  // namespace platform
