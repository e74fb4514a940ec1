// Body and framed decryption of arbitrary bytes, as they arrive from a peer.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "twofish.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  static twofish_ctx* ctx = twofish_ctx_create(reinterpret_cast<const uint8_t*>("0123456789abcdef0123456789abcdef"), 32);
  int hex = data[0] & 1;
  const uint8_t* in = data + 1;
  int len = static_cast<int>(size - 1);
  std::vector<uint8_t> out(static_cast<size_t>(len) + 16);
  twofish_decrypt_framed(in, out.data(), len, hex, ctx);
  twofish_decrypt_framed(in, nullptr, len, hex, ctx);
  twofish_free_output(ctx);

  // A body: whole blocks decrypted, then the checked unpad.
  std::vector<uint8_t> body(static_cast<size_t>(len) + 16);
  int n = vumocrypt_decrypt_blocks(in, body.data(), len, 16, ctx);
  if (n > 0) vumocrypt_unpad_checked(body.data(), &n);
  return 0;
}
