/*
 * Looks a user up in a raw little-endian user list by walking its fixed-size entries and comparing
 * names; a truncated list ends the walk early instead of failing.
 */
#include "NvrUserList.h"

#include <cstring>

namespace vyrbase {

namespace {

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool FindNvrUserRights(const uint8_t* list, size_t size, const std::string& user, int32_t* rights) {
  if (list == nullptr || rights == nullptr || size < 4) return false;
  const uint32_t count = ReadLe32(list);
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 4 + kNvrUserEntrySize * i;
    // With 120 bytes the first entry ends at 116 and fits; a second would end at 228, so the walk
    // stops.
    if (at + kNvrUserEntrySize > size) break;
    const char* name = reinterpret_cast<const char*>(list + at);
    if (std::string(name, strnlen(name, kNvrUserRightsOffset)) != user) continue;
    *rights = static_cast<int32_t>(ReadLe32(list + at + kNvrUserRightsOffset));
    found = true;
  }
  return found;
}

}  // namespace vyrbase
