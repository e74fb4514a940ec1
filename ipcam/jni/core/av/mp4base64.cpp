#include "mp4base64.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace MP4 {

namespace {

struct DecodeTable {
  unsigned char value[256];
  DecodeTable() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    memset(value, 0, sizeof value);
    for (int i = 0; i < 64; ++i)
      value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
};

}  // namespace

unsigned char* Mp4Base64Decode(const char* text, int* outLen, int trimTrailingZeros) {
  static const DecodeTable table;  // built on first use, thread-safe
  int dummy = 0;
  int* len = outLen != nullptr ? outLen : &dummy;
  *len = 0;
  if (text == nullptr) return nullptr;
  size_t groups = strlen(text) / 4;
  if (groups == 0 || groups > 0x7FFFFFFF / 3) return nullptr;
  unsigned char* out = new (std::nothrow) unsigned char[groups * 3];
  if (out == nullptr) return nullptr;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  for (size_t g = 0; g < groups; ++g, in += 4) {
    uint32_t v = (uint32_t{table.value[in[0]]} << 18) | (uint32_t{table.value[in[1]]} << 12) |
                 (uint32_t{table.value[in[2]]} << 6) | table.value[in[3]];
    out[g * 3] = static_cast<unsigned char>(v >> 16);
    out[g * 3 + 1] = static_cast<unsigned char>(v >> 8);
    out[g * 3 + 2] = static_cast<unsigned char>(v);
  }
  int n = static_cast<int>(groups * 3);
  if (trimTrailingZeros) {
    while (n > 0 && out[n - 1] == 0) --n;
  }
  if (n == 0) {
    delete[] out;
    return nullptr;
  }
  *len = n;
  return out;
}

}  // namespace MP4
