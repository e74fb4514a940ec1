#pragma once
// The NVR's user list (reply of configuration code 0x50000023), as the NVR
// point reads it: a little-endian count, then entries of 112 bytes, each with
// a zero-terminated user name at offset 0 and the rights word at offset 104.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vyrbase {

inline constexpr size_t kNvrUserEntrySize = 112;
inline constexpr size_t kNvrUserRightsOffset = 104;

// Walks at most `count` entries that lie wholly inside the `size` bytes; for
// each entry whose name equals `user` exactly, writes its rights word.
// True when one matched (the last match counts).
bool FindNvrUserRights(const uint8_t* list, size_t size, const std::string& user, int32_t* rights);

}  // namespace vyrbase
