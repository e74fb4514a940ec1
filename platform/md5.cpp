// MD5 (RFC 1321), rounds written out: the compiler keeps a..d in registers.
#include "platform/md5.h"

#include <cstring>

namespace platform {
namespace {

// One 0x80 byte and then zeros. Md5Final takes at most 64 bytes of it, when 56 bytes are pending.
constexpr uint8_t kPadding[64] = {0x80};

// Shifting bytes together reads little-endian on any host and needs no alignment: 01 23 45 67
// gives 0x67452301.
inline uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
// n must be 1 to 31, since a shift by 32 would be undefined; the steps use 4 to 23.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Expands to two statements, so it must not be the body of an unbraced if or loop. Callers rotate
// the argument names (a b c d, then d a b c) instead of moving values between variables.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);           \
  a = Rol(a, s) + b
// Picks y's bits where x is 1 and z's where x is 0, without needing a NOT.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same selection with z as the selector: x where z is 1, y where it is 0.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

}  // namespace

void Md5Init(Md5Context* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  // The count also tells how much of the buffer is in use, so the buffer itself needs no clearing.
  ctx->count[0] = ctx->count[1] = 0;
}

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  // The words are decoded up front because each round reads all sixteen in a different order.
  for (int i = 0; i < 16; ++i) m[i] = Load32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Round one takes the words in order. After each four steps the names are back in their first
  // places, so every round starts with a again.
  MD5_STEP(MD5_F, a, b, c, d, m[0], 0xd76aa478, 7);
  MD5_STEP(MD5_F, d, a, b, c, m[1], 0xe8c7b756, 12);
  MD5_STEP(MD5_F, c, d, a, b, m[2], 0x242070db, 17);
  MD5_STEP(MD5_F, b, c, d, a, m[3], 0xc1bdceee, 22);
  MD5_STEP(MD5_F, a, b, c, d, m[4], 0xf57c0faf, 7);
  MD5_STEP(MD5_F, d, a, b, c, m[5], 0x4787c62a, 12);
  MD5_STEP(MD5_F, c, d, a, b, m[6], 0xa8304613, 17);
  MD5_STEP(MD5_F, b, c, d, a, m[7], 0xfd469501, 22);
  MD5_STEP(MD5_F, a, b, c, d, m[8], 0x698098d8, 7);
  MD5_STEP(MD5_F, d, a, b, c, m[9], 0x8b44f7af, 12);
  MD5_STEP(MD5_F, c, d, a, b, m[10], 0xffff5bb1, 17);
  MD5_STEP(MD5_F, b, c, d, a, m[11], 0x895cd7be, 22);
  MD5_STEP(MD5_F, a, b, c, d, m[12], 0x6b901122, 7);
  MD5_STEP(MD5_F, d, a, b, c, m[13], 0xfd987193, 12);
  MD5_STEP(MD5_F, c, d, a, b, m[14], 0xa679438e, 17);
  MD5_STEP(MD5_F, b, c, d, a, m[15], 0x49b40821, 22);

  // Step i, from 0, takes word (5i + 1) mod 16: 1, 6, 11, 0 and so on.
  MD5_STEP(MD5_G, a, b, c, d, m[1], 0xf61e2562, 5);
  MD5_STEP(MD5_G, d, a, b, c, m[6], 0xc040b340, 9);
  MD5_STEP(MD5_G, c, d, a, b, m[11], 0x265e5a51, 14);
  MD5_STEP(MD5_G, b, c, d, a, m[0], 0xe9b6c7aa, 20);
  MD5_STEP(MD5_G, a, b, c, d, m[5], 0xd62f105d, 5);
  MD5_STEP(MD5_G, d, a, b, c, m[10], 0x02441453, 9);
  MD5_STEP(MD5_G, c, d, a, b, m[15], 0xd8a1e681, 14);
  MD5_STEP(MD5_G, b, c, d, a, m[4], 0xe7d3fbc8, 20);
  MD5_STEP(MD5_G, a, b, c, d, m[9], 0x21e1cde6, 5);
  MD5_STEP(MD5_G, d, a, b, c, m[14], 0xc33707d6, 9);
  MD5_STEP(MD5_G, c, d, a, b, m[3], 0xf4d50d87, 14);
  MD5_STEP(MD5_G, b, c, d, a, m[8], 0x455a14ed, 20);
  MD5_STEP(MD5_G, a, b, c, d, m[13], 0xa9e3e905, 5);
  MD5_STEP(MD5_G, d, a, b, c, m[2], 0xfcefa3f8, 9);
  MD5_STEP(MD5_G, c, d, a, b, m[7], 0x676f02d9, 14);
  MD5_STEP(MD5_G, b, c, d, a, m[12], 0x8d2a4c8a, 20);

  // Here the word is (3i + 5) mod 16: 5, 8, 11, 14, 1.
  MD5_STEP(MD5_H, a, b, c, d, m[5], 0xfffa3942, 4);
  MD5_STEP(MD5_H, d, a, b, c, m[8], 0x8771f681, 11);
  MD5_STEP(MD5_H, c, d, a, b, m[11], 0x6d9d6122, 16);
  MD5_STEP(MD5_H, b, c, d, a, m[14], 0xfde5380c, 23);
  MD5_STEP(MD5_H, a, b, c, d, m[1], 0xa4beea44, 4);
  MD5_STEP(MD5_H, d, a, b, c, m[4], 0x4bdecfa9, 11);
  MD5_STEP(MD5_H, c, d, a, b, m[7], 0xf6bb4b60, 16);
  MD5_STEP(MD5_H, b, c, d, a, m[10], 0xbebfbc70, 23);
  MD5_STEP(MD5_H, a, b, c, d, m[13], 0x289b7ec6, 4);
  MD5_STEP(MD5_H, d, a, b, c, m[0], 0xeaa127fa, 11);
  MD5_STEP(MD5_H, c, d, a, b, m[3], 0xd4ef3085, 16);
  MD5_STEP(MD5_H, b, c, d, a, m[6], 0x04881d05, 23);
  MD5_STEP(MD5_H, a, b, c, d, m[9], 0xd9d4d039, 4);
  MD5_STEP(MD5_H, d, a, b, c, m[12], 0xe6db99e5, 11);
  MD5_STEP(MD5_H, c, d, a, b, m[15], 0x1fa27cf8, 16);
  MD5_STEP(MD5_H, b, c, d, a, m[2], 0xc4ac5665, 23);

  // Here the word is 7i mod 16: 0, 7, 14, 5, 12.
  MD5_STEP(MD5_I, a, b, c, d, m[0], 0xf4292244, 6);
  MD5_STEP(MD5_I, d, a, b, c, m[7], 0x432aff97, 10);
  MD5_STEP(MD5_I, c, d, a, b, m[14], 0xab9423a7, 15);
  MD5_STEP(MD5_I, b, c, d, a, m[5], 0xfc93a039, 21);
  MD5_STEP(MD5_I, a, b, c, d, m[12], 0x655b59c3, 6);
  MD5_STEP(MD5_I, d, a, b, c, m[3], 0x8f0ccc92, 10);
  MD5_STEP(MD5_I, c, d, a, b, m[10], 0xffeff47d, 15);
  MD5_STEP(MD5_I, b, c, d, a, m[1], 0x85845dd1, 21);
  MD5_STEP(MD5_I, a, b, c, d, m[8], 0x6fa87e4f, 6);
  MD5_STEP(MD5_I, d, a, b, c, m[15], 0xfe2ce6e0, 10);
  MD5_STEP(MD5_I, c, d, a, b, m[6], 0xa3014314, 15);
  MD5_STEP(MD5_I, b, c, d, a, m[13], 0x4e0811a1, 21);
  MD5_STEP(MD5_I, a, b, c, d, m[4], 0xf7537e82, 6);
  MD5_STEP(MD5_I, d, a, b, c, m[11], 0xbd3af235, 10);
  MD5_STEP(MD5_I, c, d, a, b, m[2], 0x2ad7d2bb, 15);
  MD5_STEP(MD5_I, b, c, d, a, m[9], 0xeb86d391, 21);

  // Adding to the old state, not replacing it, chains the blocks together and keeps the steps from
  // simply being run backwards.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

void Md5Update(Md5Context* ctx, const void* data, size_t len) {
  const auto* in = static_cast<const uint8_t*>(data);
  // Bytes waiting in the buffer, derived from the bit count and read before that count moves on:
  // after 100 bytes it is 800, 800 >> 3 is 100, and 100 & 63 is 36.
  size_t have = (ctx->count[0] >> 3) & 63;
  // Joined to 64 bits so that a carry reaches the high word: 0xFFFFFFF8 plus one byte leaves 0 in
  // the low word and adds 1 to the high one.
  uint64_t bits = (uint64_t{ctx->count[1]} << 32 | ctx->count[0]) + uint64_t{len} * 8;
  ctx->count[0] = static_cast<uint32_t>(bits);
  ctx->count[1] = static_cast<uint32_t>(bits >> 32);
  if (have > 0) {
    // Takes what fills the block or all there is, whichever is less: with 36 waiting, 10 new bytes
    // are all taken and 100 give 28.
    size_t take = 64 - have < len ? 64 - have : len;
    memcpy(ctx->buffer + have, in, take);
    have += take;
    in += take;
    len -= take;
    // The block is still not full, so the bytes wait for the next call.
    if (have < 64) return;
    Md5Transform(ctx->state, ctx->buffer);
  }
  // Whole blocks are hashed straight from the input without passing through the buffer.
  for (; len >= 64; in += 64, len -= 64) Md5Transform(ctx->state, in);
  // The buffer is empty by now, so the tail of under 64 bytes goes to its start.
  if (len > 0) memcpy(ctx->buffer, in, len);
}

void Md5Final(Md5Context* ctx, uint8_t digest[16]) {
  // The length is saved before padding, because Md5Update counts the padding bytes as well.
  uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<uint8_t>(ctx->count[0] >> (8 * i));
    bits[4 + i] = static_cast<uint8_t>(ctx->count[1] >> (8 * i));
  }
  size_t have = (ctx->count[0] >> 3) & 63;
  // Pads until 56 bytes of a block are used, leaving 8 for the length, and adds at least one byte:
  // 3 pending take 53, while 60 take 60 and spill into another block.
  Md5Update(ctx, kPadding, have < 56 ? 56 - have : 120 - have);
  // These 8 bytes complete the last block, so Md5Update runs the transform and state is final.
  Md5Update(ctx, bits, 8);
  // Each word goes out low byte first, the reverse of Load32.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(ctx->state[i] >> (8 * j));
}

void Md5(const void* data, size_t len, uint8_t digest[16]) {
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, data, len);
  Md5Final(&ctx, digest);
}

void Md5HexTo(const void* data, size_t len, char hex[33]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  uint8_t digest[16];
  Md5(data, len, digest);
  for (int i = 0; i < 16; ++i) {
    // High half first: 0xa7 becomes 'a' and then '7'.
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  hex[32] = '\0';
}

std::string Md5Hex(std::string_view data) {
  char hex[33];
  Md5HexTo(data.data(), data.size(), hex);
  // The explicit length leaves the closing zero byte out of the string.
  return std::string(hex, 32);
}

}  // namespace platform
