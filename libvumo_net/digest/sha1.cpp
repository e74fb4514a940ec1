// SHA-1 (FIPS 180-4) and HMAC-SHA1 (RFC 2104).
#include <string.h>

#include "vumo_digest.h"

namespace {

// n must stay within 1 to 31, since a 32-bit shift by 32 is undefined; the callers use 1, 5 and
// 30.
uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Folds one 64-byte block into the state. Blocks must come in message order, because each starts
// from the state the last one left.
void Transform(uint32_t state[5], const uint8_t block[64]) {
  uint32_t w[80];
  // SHA-1 reads words big-endian: bytes 01 02 03 04 become 0x01020304 on any host.
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
           (uint32_t{block[4 * i + 2]} << 8) | block[4 * i + 3];
  for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = Rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = t;
  }
  // Adding the old state to the result, modulo 2^32, chains the blocks together.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

uint64_t Bits(const vumo_sha1_ctx* ctx) { return (uint64_t{ctx->count[0]} << 32) | ctx->count[1]; }

constexpr int kBlock = 64;

}  // namespace

extern "C" {

void vumo_sha1_init(vumo_sha1_ctx* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xEFCDAB89;
  ctx->state[2] = 0x98BADCFE;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xC3D2E1F0;
  ctx->count[0] = ctx->count[1] = 0;
}

void vumo_sha1_update(vumo_sha1_ctx* ctx, const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t bits = Bits(ctx);
  // The count also tells how full the block buffer is: after 70 bytes it is 560 bits, so 6 bytes
  // are waiting. It must be read before the new length is added.
  size_t have = (bits / 8) % 64;
  bits += uint64_t{len} * 8;
  ctx->count[0] = static_cast<uint32_t>(bits >> 32);
  ctx->count[1] = static_cast<uint32_t>(bits);
  while (len > 0) {
    size_t take = 64 - have < len ? 64 - have : len;
    memcpy(ctx->block + have, p, take);
    have += take;
    p += take;
    len -= take;
    // A full block is processed at once, so fewer than 64 bytes are waiting whenever this method
    // returns.
    if (have == 64) {
      Transform(ctx->state, ctx->block);
      have = 0;
    }
  }
}

void vumo_sha1_final(vumo_sha1_ctx* ctx, uint8_t digest[20]) {
  // Taken before the padding goes through vumo_sha1_update, which raises the count; the trailer
  // must hold the message length alone.
  uint64_t bits = Bits(ctx);
  uint8_t pad[72] = {0x80};
  size_t have = (bits / 8) % 64;
  // Pads to 56 modulo 64, leaving 8 bytes for the length. With 3 bytes waiting the pad is 53; with
  // 60 there is no room, so it is 60 and runs into a further block.
  size_t pad_len = have < 56 ? 56 - have : 120 - have;
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  vumo_sha1_update(ctx, pad, pad_len);
  vumo_sha1_update(ctx, length, 8);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(ctx->state[i] >> (24 - 8 * j));
  memset(ctx, 0, sizeof *ctx);
}

VUMO_EXPORT void HMAC_SHA1(unsigned char* digest, const unsigned char* key, int key_len,
                           const unsigned char* msg, int msg_len) {
  if (digest == nullptr) return;
  if (key == nullptr || key_len < 0) key_len = 0;
  if (msg == nullptr || msg_len < 0) msg_len = 0;
  uint8_t k[kBlock] = {0};
  // A key over 64 bytes is replaced by its 20-byte digest, the rest of k staying zero. A key of
  // exactly 64 bytes is used as it is.
  if (key_len > kBlock) {
    vumo_sha1_ctx c;
    vumo_sha1_init(&c);
    vumo_sha1_update(&c, key, static_cast<size_t>(key_len));
    vumo_sha1_final(&c, k);
  } else if (key_len > 0) {
    memcpy(k, key, static_cast<size_t>(key_len));
  }
  uint8_t ipad[kBlock], opad[kBlock];
  for (int i = 0; i < kBlock; ++i) {
    ipad[i] = k[i] ^ 0x36;
    opad[i] = k[i] ^ 0x5C;
  }
  uint8_t inner[20];
  vumo_sha1_ctx c;
  vumo_sha1_init(&c);
  vumo_sha1_update(&c, ipad, kBlock);
  if (msg_len > 0) vumo_sha1_update(&c, msg, static_cast<size_t>(msg_len));
  vumo_sha1_final(&c, inner);
  // The context was wiped by vumo_sha1_final, so the outer hash needs a new init.
  vumo_sha1_init(&c);
  vumo_sha1_update(&c, opad, kBlock);
  vumo_sha1_update(&c, inner, sizeof inner);
  // digest is written only after key and msg have been read, so it may overlap either.
  vumo_sha1_final(&c, digest);
  memset(k, 0, sizeof k);
}

}  // extern "C"
