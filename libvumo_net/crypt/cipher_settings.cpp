// The cipher's default key lives here and nowhere else: a setting of the
// application profile, with a built-in fallback.
#include <string.h>

#include <string>

#include "platform/profile.h"
#include "twofish.h"

namespace {

constexpr char kSection[] = "vumooqtvideo";
constexpr char kKey[] = "CipherDefaultKey";
constexpr char kBuiltinKey[TWOFISH_KEY_BYTES + 1] = "vumooqtvideo.default.body.key.01";

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" void vumo_cipher_default_key(uint8_t out[TWOFISH_KEY_BYTES]) {
  memcpy(out, kBuiltinKey, TWOFISH_KEY_BYTES);
  std::string hex;
  if (!platform::AppProfile().GetString(kSection, kKey, &hex) || hex.size() != 2 * TWOFISH_KEY_BYTES)
    return;
  uint8_t parsed[TWOFISH_KEY_BYTES];
  for (int i = 0; i < TWOFISH_KEY_BYTES; ++i) {
    int hi = Nibble(hex[2 * i]), lo = Nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return;  // a malformed setting keeps the built-in key
    parsed[i] = static_cast<uint8_t>((hi << 4) | lo);
  }
  memcpy(out, parsed, TWOFISH_KEY_BYTES);
}
