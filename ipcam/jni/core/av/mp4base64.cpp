/*
 * Decodes base64 text into a new buffer owned by the caller, sized from the count of complete
 * groups and optionally shortened by its trailing zeros.
 */
#include "mp4base64.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/base64.h"

namespace MP4 {

unsigned char* Mp4Base64Decode(const char* text, int* outLen, int trimTrailingZeros) {
  int dummy = 0;
  int* len = outLen != nullptr ? outLen : &dummy;
  *len = 0;
  if (text == nullptr) return nullptr;
  size_t groups = strlen(text) / 4;
  // The upper bound keeps groups * 3 within the int length.
  if (groups == 0 || groups > 0x7FFFFFFF / 3) return nullptr;
  unsigned char* out = new (std::nothrow) unsigned char[groups * 3];
  if (out == nullptr) return nullptr;
  platform::Base64DecodeGroups(text, groups, out);
  int n = static_cast<int>(groups * 3);
  if (trimTrailingZeros) {
    while (n > 0 && out[n - 1] == 0) --n;
  }
  // Trimming can consume everything: "AAAA" gives three zero bytes and thus null.
  if (n == 0) {
    delete[] out;
    return nullptr;
  }
  *len = n;
  return out;
}

}  // namespace MP4
