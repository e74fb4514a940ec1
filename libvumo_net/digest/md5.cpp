// MD5 (RFC 1321) and its hex text.
#include <stdio.h>
#include <string.h>

#include "vumo_digest.h"
#include "vumo_os.h"

namespace {

constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr size_t kPieceSize = 512;

uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t{block[4 * i]} | (uint32_t{block[4 * i + 1]} << 8) |
           (uint32_t{block[4 * i + 2]} << 16) | (uint32_t{block[4 * i + 3]} << 24);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t next = b + Rol(a + f + kT[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void WriteHex(const uint8_t digest[16], char* hex) {
  for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
}

}  // namespace

extern "C" {

void vumo_md5_init(vumo_md5_ctx* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->bits = 0;
}

void vumo_md5_update(vumo_md5_ctx* ctx, const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t have = (ctx->bits / 8) % 64;
  ctx->bits += uint64_t{len} * 8;
  while (len > 0) {
    size_t take = 64 - have < len ? 64 - have : len;
    memcpy(ctx->block + have, p, take);
    have += take;
    p += take;
    len -= take;
    if (have == 64) {
      Transform(ctx->state, ctx->block);
      have = 0;
    }
  }
}

void vumo_md5_final(vumo_md5_ctx* ctx, uint8_t digest[16]) {
  uint64_t bits = ctx->bits;
  uint8_t pad[72] = {0x80};
  size_t have = (bits / 8) % 64;
  size_t pad_len = have < 56 ? 56 - have : 120 - have;
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  vumo_md5_update(ctx, pad, pad_len);
  vumo_md5_update(ctx, length, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(ctx->state[i] >> (8 * j));
  memset(ctx, 0, sizeof *ctx);
}

void vumo_md5_hex(const void* data, int len, char* hex) {
  if (hex == nullptr) return;
  vumo_md5_ctx ctx;
  vumo_md5_init(&ctx);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t left = (p != nullptr && len > 0) ? static_cast<size_t>(len) : 0;
  while (left > 0) {
    size_t take = left < kPieceSize ? left : kPieceSize;
    vumo_md5_update(&ctx, p, take);
    p += take;
    left -= take;
  }
  uint8_t digest[16];
  vumo_md5_final(&ctx, digest);
  WriteHex(digest, hex);
}

bool vumo_md5sum(const char* path, char* hex) {
  if (path == nullptr || hex == nullptr) return false;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    dbg("vumo_md5sum %s does not exist\n", path);
    return false;
  }
  vumo_md5_ctx ctx;
  vumo_md5_init(&ctx);
  uint8_t piece[kPieceSize];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0) vumo_md5_update(&ctx, piece, n);
  fclose(f);
  uint8_t digest[16];
  vumo_md5_final(&ctx, digest);
  WriteHex(digest, hex);
  return true;
}

uint32_t vumo_gettransid(void) { return vumo_transid_next(); }

}  // extern "C"
