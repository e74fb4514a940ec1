// The library's MD5 hex helpers: the names its callers use, over platform/md5.
#include <stdio.h>

#include "platform/md5.h"
#include "vumo_digest.h"
#include "vumo_os.h"

namespace {

// Bytes read from the file at a time; it bounds stack use and has no effect on the digest.
constexpr size_t kPieceSize = 512;

}  // namespace

extern "C" {

void vumo_md5_hex(const void* data, int len, char* hex) {
  if (hex == nullptr) return;
  // A negative length counts as empty, like null data, so it cannot turn into a huge size_t.
  size_t size = (data != nullptr && len > 0) ? static_cast<size_t>(len) : 0;
  platform::Md5HexTo(size > 0 ? data : "", size, hex);
}

bool vumo_md5sum(const char* path, char* hex) {
  if (path == nullptr || hex == nullptr) return false;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    dbg("vumo_md5sum %s does not exist\n", path);
    return false;
  }
  platform::Md5Context ctx;
  platform::Md5Init(&ctx);
  // The file is hashed piece by piece, so its size doesn't affect memory use.
  uint8_t piece[kPieceSize];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0) platform::Md5Update(&ctx, piece, n);
  fclose(f);
  uint8_t digest[16];
  platform::Md5Final(&ctx, digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  // High nibble first: a digest byte 0x3A becomes "3a".
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  hex[32] = '\0';
  return true;
}

uint32_t vumo_gettransid(void) { return vumo_transid_next(); }

}  // extern "C"
