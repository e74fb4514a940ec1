/*
 * Turns a string into its SHA-256 digest in lowercase hexadecimal.
 */
#include <openssl/evp.h>

#include <cstring>

#include "AppKeyEncode.h"

extern "C" int Zelk_Encode_String(const char* in, char* out, int size) {
  // Done before the checks, so a failed call leaves an empty string.
  if (out != nullptr && size >= 1) out[0] = '\0';
  if (in == nullptr || out == nullptr || size < ZELK_ENCODED_LENGTH + 1) return -1;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  if (EVP_Digest(in, strlen(in), digest, &digest_len, EVP_sha256(), nullptr) != 1 ||
      digest_len * 2 != ZELK_ENCODED_LENGTH) {
    return -1;
  }
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < digest_len; ++i) {
    // High half first: byte 0xA7 gives 'a', then '7'.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  out[ZELK_ENCODED_LENGTH] = '\0';
  return ZELK_ENCODED_LENGTH;
}
