// Twofish with a 256-bit key (the published algorithm), its block loops, pad,
// and the framed CBC mode with ciphertext stealing.
#include "twofish.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "vumo_os.h"

namespace {

// Nibble permutations t0..t3 of the q0 and q1 byte permutations.
constexpr uint8_t kQ0Nibbles[4][16] = {
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}};
// BuildTables turns these two sets of nibble tables into g_q0 and g_q1; after that nothing reads
// them.
constexpr uint8_t kQ1Nibbles[4][16] = {
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}};

// Indexed [row][column]. Column j multiplies byte j of a word, and row i gives byte i of the
// product.
constexpr uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
// Four rows by eight columns: KeySchedule multiplies each 8-byte group of the key by it and gets
// one 4-byte S-box key word.
constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};
constexpr uint16_t kMdsPoly = 0x169;  // x^8 + x^6 + x^5 + x^3 + 1
constexpr uint16_t kRsPoly = 0x14D;   // x^8 + x^6 + x^3 + x^2 + 1
// Multiplying a value below 256 by this repeats it in all four bytes, so 5 * kRho is 0x05050505.
// The key schedule goes no higher than 39, so no byte carries into the next.
constexpr uint32_t kRho = 0x01010101u;
// The closing zero byte counts: both framed operations copy or compare all eight bytes.
constexpr uint8_t kMagic[8] = {'T', 'w', 'o', 'F', 'i', 's', 'h', 0};

// Process-wide tables, built once before the first key schedule.
uint8_t g_q0[256];
uint8_t g_q1[256];
uint32_t g_mds[4][256];  // MDS column j times the last permutation of byte j
// Contexts may be created on several threads at once; the flag lets one of them fill the tables
// while the others wait.
std::once_flag g_tables_once;

uint8_t Ror4(uint8_t x) { return static_cast<uint8_t>(((x >> 1) | (x << 3)) & 0xF); }

// Splits x into nibbles a and b, then twice mixes them and looks each up in its own table. The
// masks with 0xF keep every index inside its 16 entries, and the nibbles are joined with b on top.
uint8_t Permute(const uint8_t t[4][16], uint8_t x) {
  uint8_t a = x >> 4, b = x & 0xF;
  uint8_t a1 = a ^ b, b1 = static_cast<uint8_t>((a ^ Ror4(b) ^ (a << 3)) & 0xF);
  uint8_t a2 = t[0][a1], b2 = t[1][b1];
  uint8_t a3 = a2 ^ b2, b3 = static_cast<uint8_t>((a2 ^ Ror4(b2) ^ (a2 << 3)) & 0xF);
  uint8_t a4 = t[2][a3], b4 = t[3][b3];
  return static_cast<uint8_t>((b4 << 4) | a4);
}

// Shift-and-add multiplication without carries, reduced by poly whenever x reaches bit 8, so x
// fits a byte again before the next step. For 0x80 times 2 with kMdsPoly, x becomes 0x100, then
// 0x100 ^ 0x169 = 0x69, which is the result.
uint8_t GfMul(uint8_t a, uint8_t b, uint16_t poly) {
  uint16_t r = 0, x = a;
  while (b != 0) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= poly;
    b >>= 1;
  }
  return static_cast<uint8_t>(r);
}

void BuildTables() {
  for (int x = 0; x < 256; ++x) {
    g_q0[x] = Permute(kQ0Nibbles, static_cast<uint8_t>(x));
    g_q1[x] = Permute(kQ1Nibbles, static_cast<uint8_t>(x));
  }
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 256; ++x) {
      // The final permutation alternates q1, q0, q1, q0 over bytes 0 to 3. Chain leaves this step
      // out, so a change here must match what Chain omits.
      uint8_t y = (j % 2 == 0) ? g_q1[x] : g_q0[x];
      uint32_t word = 0;
      for (int i = 0; i < 4; ++i) word |= uint32_t{GfMul(kMds[i][j], y, kMdsPoly)} << (8 * i);
      g_mds[j][x] = word;
    }
}

// n must be 1 to 31, because a shift of a 32-bit value by 32 is undefined; the callers pass 1, 8
// or 9.
uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
uint8_t Byte(uint32_t x, int i) { return static_cast<uint8_t>(x >> (8 * i)); }

// Assembles the word byte by byte, so p needs no alignment and the result is the same on any host
// byte order.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The byte chains of h before the last permutation (folded into g_mds).
void Chain(uint8_t y[4], const uint32_t l[4]) {
  y[0] = g_q1[y[0]] ^ Byte(l[3], 0);
  y[1] = g_q0[y[1]] ^ Byte(l[3], 1);
  y[2] = g_q0[y[2]] ^ Byte(l[3], 2);
  y[3] = g_q1[y[3]] ^ Byte(l[3], 3);
  y[0] = g_q1[y[0]] ^ Byte(l[2], 0);
  y[1] = g_q1[y[1]] ^ Byte(l[2], 1);
  y[2] = g_q0[y[2]] ^ Byte(l[2], 2);
  y[3] = g_q0[y[3]] ^ Byte(l[2], 3);
  // The key words are used from l[3] down to l[0], and the permutation before each differs per
  // byte position. The result is an index into g_mds, not a finished output byte.
  y[0] = g_q0[g_q0[y[0]] ^ Byte(l[1], 0)] ^ Byte(l[0], 0);
  y[1] = g_q0[g_q1[y[1]] ^ Byte(l[1], 1)] ^ Byte(l[0], 1);
  y[2] = g_q1[g_q0[y[2]] ^ Byte(l[1], 2)] ^ Byte(l[0], 2);
  y[3] = g_q1[g_q1[y[3]] ^ Byte(l[1], 3)] ^ Byte(l[0], 3);
}

// Runs the four bytes of x through Chain and joins them with one g_mds lookup each: the XOR of the
// four columns is the whole matrix product.
uint32_t H(uint32_t x, const uint32_t l[4]) {
  uint8_t y[4] = {Byte(x, 0), Byte(x, 1), Byte(x, 2), Byte(x, 3)};
  Chain(y, l);
  return g_mds[0][y[0]] ^ g_mds[1][y[1]] ^ g_mds[2][y[2]] ^ g_mds[3][y[3]];
}

// Fills subkeys and sbox from ctx->key alone. The key must be in place and BuildTables done before
// this runs, since Chain and H read the shared tables.
void KeySchedule(twofish_ctx* ctx) {
  uint32_t m[8];
  for (int i = 0; i < 8; ++i) m[i] = Le32(ctx->key + 4 * i);
  // Even-numbered key words feed the a half of each subkey pair, odd-numbered ones the b half.
  const uint32_t even[4] = {m[0], m[2], m[4], m[6]};
  const uint32_t odd[4] = {m[1], m[3], m[5], m[7]};
  uint32_t s[4];
  for (int i = 0; i < 4; ++i) {
    uint32_t word = 0;
    for (int r = 0; r < 4; ++r) {
      uint8_t v = 0;
      for (int c = 0; c < 8; ++c) v ^= GfMul(kRs[r][c], ctx->key[8 * i + c], kRsPoly);
      word |= uint32_t{v} << (8 * r);
    }
    // Stored in reverse: key bytes 0 to 7 give s[3], bytes 24 to 31 give s[0]. Chain uses s[3]
    // first, so the order decides the S-boxes.
    s[3 - i] = word;
  }
  // Each pass makes two subkeys, 40 in all: 0 to 3 whiten the plaintext side, 4 to 7 the
  // ciphertext side, and 8 to 39 serve the 16 rounds. Additions wrap modulo 2^32, as the cipher
  // requires.
  for (uint32_t i = 0; i < 20; ++i) {
    uint32_t a = H(2 * i * kRho, even);
    uint32_t b = Rol(H((2 * i + 1) * kRho, odd), 8);
    ctx->subkeys[2 * i] = a + b;
    ctx->subkeys[2 * i + 1] = Rol(a + 2 * b, 9);
  }
  // Precomputes the key-dependent part for every byte value, so that a round needs four lookups
  // instead of a run through Chain. The same x goes into all four positions because each position
  // has its own table.
  for (int x = 0; x < 256; ++x) {
    uint8_t y[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x), static_cast<uint8_t>(x),
                    static_cast<uint8_t>(x)};
    Chain(y, s);
    for (int j = 0; j < 4; ++j) ctx->sbox[j][x] = g_mds[j][y[j]];
  }
}

// Gives the same value as H(x, s) with the S-box key words of KeySchedule, read from the finished
// tables.
inline uint32_t G(const twofish_ctx* c, uint32_t x) {
  return c->sbox[0][Byte(x, 0)] ^ c->sbox[1][Byte(x, 1)] ^ c->sbox[2][Byte(x, 2)] ^ c->sbox[3][Byte(x, 3)];
}

// Loads the whole input before it writes, and only reads the context, so threads can share one for
// block work.
void EncryptBlock(const twofish_ctx* c, const uint8_t* in, uint8_t* out) {
  const uint32_t* k = c->subkeys;
  uint32_t r0 = Le32(in) ^ k[0], r1 = Le32(in + 4) ^ k[1], r2 = Le32(in + 8) ^ k[2],
           r3 = Le32(in + 12) ^ k[3];
  // Does two rounds per pass with the roles of r0, r1 and r2, r3 exchanged in the second, which
  // saves swapping the halves. Round r uses subkeys 2r + 8 and 2r + 9, so the last pass (r = 14)
  // ends at k[39].
  for (int r = 0; r < 16; r += 2) {
    uint32_t t0 = G(c, r0), t1 = G(c, Rol(r1, 8));
    // r2 is rotated after the XOR and r3 before it. DecryptBlock mirrors exactly this order with
    // the opposite rotations.
    r2 = Ror(r2 ^ (t0 + t1 + k[2 * r + 8]), 1);
    r3 = Rol(r3, 1) ^ (t0 + 2 * t1 + k[2 * r + 9]);
    t0 = G(c, r2);
    t1 = G(c, Rol(r3, 8));
    r0 = Ror(r0 ^ (t0 + t1 + k[2 * r + 10]), 1);
    r1 = Rol(r1, 1) ^ (t0 + 2 * t1 + k[2 * r + 11]);
  }
  // The halves go out crossed, r2 and r3 first, which undoes the swap of the last round.
  // DecryptBlock loads them in the same crossed order.
  PutLe32(out, r2 ^ k[4]);
  PutLe32(out + 4, r3 ^ k[5]);
  PutLe32(out + 8, r0 ^ k[6]);
  PutLe32(out + 12, r1 ^ k[7]);
}

void DecryptBlock(const twofish_ctx* c, const uint8_t* in, uint8_t* out) {
  const uint32_t* k = c->subkeys;
  uint32_t r2 = Le32(in) ^ k[4], r3 = Le32(in + 4) ^ k[5], r0 = Le32(in + 8) ^ k[6],
           r1 = Le32(in + 12) ^ k[7];
  // Runs the rounds backwards, from subkeys 38 and 39 down to 8 and 9. Each step can recompute the
  // same t0 and t1 because the half that fed them is still unchanged at that point.
  for (int r = 14; r >= 0; r -= 2) {
    uint32_t t0 = G(c, r2), t1 = G(c, Rol(r3, 8));
    r0 = Rol(r0, 1) ^ (t0 + t1 + k[2 * r + 10]);
    r1 = Ror(r1 ^ (t0 + 2 * t1 + k[2 * r + 11]), 1);
    t0 = G(c, r0);
    t1 = G(c, Rol(r1, 8));
    r2 = Rol(r2, 1) ^ (t0 + t1 + k[2 * r + 8]);
    r3 = Ror(r3 ^ (t0 + 2 * t1 + k[2 * r + 9]), 1);
  }
  PutLe32(out, r0 ^ k[0]);
  PutLe32(out + 4, r1 ^ k[1]);
  PutLe32(out + 8, r2 ^ k[2]);
  PutLe32(out + 12, r3 ^ k[3]);
}

void Xor16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 16; ++i) dst[i] = a[i] ^ b[i];
}

// chain_prev still holds a block of the previous message after a framed operation. Both framed
// calls reset it first, because the zeroed chain_prev is the IV.
void ResetChain(twofish_ctx* ctx) {
  memset(ctx->chain_prev, 0, sizeof ctx->chain_prev);
  memset(ctx->held, 0, sizeof ctx->held);
  memset(ctx->before_held, 0, sizeof ctx->before_held);
  ctx->has_held = 0;
  ctx->suppress_held = 0;
}

// CBC with a zero IV over n >= 16 bytes; a partial last block is stolen (CS2:
// the full block that covers it comes first, then the cut previous block).
void CbcCs2Encrypt(twofish_ctx* ctx, const uint8_t* p, int n, uint8_t* out) {
  // n must be at least 16: with a partial tail the code below goes back to block full - 1. For n =
  // 37, full is 2 and rest is 5.
  int full = n / 16, rest = n % 16;
  uint8_t x[16];
  for (int i = 0; i < full; ++i) {
    Xor16(x, p + 16 * i, ctx->chain_prev);
    EncryptBlock(ctx, x, out + 16 * i);
    memcpy(ctx->chain_prev, out + 16 * i, 16);
  }
  if (rest == 0) return;
  // Must be saved before the last EncryptBlock writes over that place in out. For n = 37 the new
  // block lands at 16 to 31, and the first 5 bytes of the saved one at 32 to 36, so the output is
  // as long as the input.
  memcpy(ctx->held, out + 16 * (full - 1), 16);  // C' of the last full block
  ctx->has_held = 1;
  uint8_t last[16] = {0};
  memcpy(last, p + 16 * full, rest);
  Xor16(x, last, ctx->held);
  EncryptBlock(ctx, x, out + 16 * (full - 1));
  memcpy(out + 16 * full, ctx->held, rest);
  ctx->has_held = 0;
}

void CbcCs2Decrypt(twofish_ctx* ctx, const uint8_t* c, int n, uint8_t* out) {
  int full = n / 16, rest = n % 16;
  // With a partial tail the last full block is not ordinary CBC and is left for the steps below.
  // For n = 37 only block 0 is decrypted in the loop.
  int plain_blocks = rest == 0 ? full : full - 1;
  uint8_t x[16];
  for (int i = 0; i < plain_blocks; ++i) {
    DecryptBlock(ctx, c + 16 * i, x);
    Xor16(out + 16 * i, x, ctx->chain_prev);
    memcpy(ctx->chain_prev, c + 16 * i, 16);
  }
  if (rest == 0) return;
  // x = (last partial block, zero padded) XOR C'; C' = cut tail || x's tail.
  DecryptBlock(ctx, c + 16 * (full - 1), x);
  uint8_t cprime[16];
  memcpy(cprime, c + 16 * full, rest);
  // The tail's padding was zero, so bytes rest to 15 of x are the cut bytes of C' themselves.
  memcpy(cprime + rest, x + rest, 16 - rest);
  for (int j = 0; j < rest; ++j) out[16 * full + j] = x[j] ^ cprime[j];
  DecryptBlock(ctx, cprime, x);
  // chain_prev is the ciphertext block before the stolen pair, or the zero IV when n is below 32.
  Xor16(out + 16 * (full - 1), x, ctx->chain_prev);
}

int HexValue(uint8_t ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Picks the target of a framed operation and records it in ctx->output. A caller's buffer leaves
// the owned one allocated; a null out frees the old owned buffer first, so pointers from an
// earlier call stop being valid. Returns null when the allocation fails.
uint8_t* OutputFor(twofish_ctx* ctx, uint8_t* out, size_t size) {
  if (out != nullptr) {
    ctx->output = out;
    return out;
  }
  twofish_free_output(ctx);
  ctx->owned_output = static_cast<uint8_t*>(vumomalloc(size));
  ctx->output = ctx->owned_output;
  return ctx->output;
}

}  // namespace

extern "C" {

twofish_ctx* twofish_ctx_create(const uint8_t* key, int key_len) {
  if (key_len < 0 || (key_len > 0 && key == nullptr)) return nullptr;
  twofish_ctx* ctx = static_cast<twofish_ctx*>(vumocalloc(1, sizeof(twofish_ctx)));
  if (ctx == nullptr) return nullptr;
  if (key_len == 0) {
    vumo_cipher_default_key(ctx->key);
  } else {
    // A short key repeats: with key_len 5, byte 5 is key[0] again. Of a key longer than 32 bytes
    // only the first 32 count.
    for (int i = 0; i < TWOFISH_KEY_BYTES; ++i) ctx->key[i] = key[i % key_len];
  }
  std::call_once(g_tables_once, BuildTables);
  KeySchedule(ctx);
  ResetChain(ctx);
  return ctx;
}

void twofish_ctx_free(twofish_ctx* ctx) {
  if (ctx == nullptr) return;
  twofish_free_output(ctx);
  memset(ctx, 0, sizeof *ctx);  // key material
  vumofree(ctx);
}

int twofish_block_encrypt(const uint8_t* in, uint8_t* out, int len, const twofish_ctx* ctx) {
  if (in == nullptr || out == nullptr || ctx == nullptr || len < TWOFISH_BLOCK) return 0;
  // The result is complete in tmp before out is touched, so in and out may overlap.
  uint8_t tmp[16];
  EncryptBlock(ctx, in, tmp);
  memcpy(out, tmp, 16);
  return TWOFISH_BLOCK;
}

int twofish_block_decrypt(const uint8_t* in, uint8_t* out, int len, const twofish_ctx* ctx) {
  if (in == nullptr || out == nullptr || ctx == nullptr || len < TWOFISH_BLOCK) return 0;
  uint8_t tmp[16];
  DecryptBlock(ctx, in, tmp);
  memcpy(out, tmp, 16);
  return TWOFISH_BLOCK;
}

int vumocrypt_pad(uint8_t* buf, int* len, int block_size) {
  if (buf == nullptr || len == nullptr || *len < 0 || block_size <= 0 || block_size > 255) return -1;
  // A length that is already a multiple gets a full extra block, so there is always a pad to
  // remove: with blocks of 16, length 20 gains 12 bytes and length 32 gains 16. The limit of 255
  // keeps n within one byte.
  int n = block_size - (*len % block_size);
  memset(buf + *len, n, static_cast<size_t>(n));
  *len += n;
  return 0;
}

int vumocrypt_unpad(uint8_t* buf, int* len) {
  if (buf == nullptr || len == nullptr || *len <= 0) return -1;
  // Only this last byte decides how much goes. With length 32 and a last byte of 12, bytes 20 to
  // 31 are zeroed and the length becomes 20.
  int n = buf[*len - 1];
  if (n > *len) return -1;
  memset(buf + *len - n, 0, static_cast<size_t>(n));
  *len -= n;
  return 0;
}

int vumocrypt_unpad_checked(uint8_t* buf, int* len) {
  if (buf == nullptr || len == nullptr || *len < TWOFISH_BLOCK || *len % TWOFISH_BLOCK != 0) return -1;
  if (buf[*len - 1] > TWOFISH_BLOCK) return -1;
  return vumocrypt_unpad(buf, len);
}

static int BlockLoop(const uint8_t* in, uint8_t* out, int len, int block_size, const twofish_ctx* ctx,
                     void (*op)(const twofish_ctx*, const uint8_t*, uint8_t*)) {
  if (in == nullptr || out == nullptr || ctx == nullptr || len <= 0 || block_size != TWOFISH_BLOCK) return 0;
  // Rounds up, so out needs room for whole blocks: len 20 writes 32 bytes.
  int blocks = (len + 15) / 16;
  for (int i = 0; i < blocks; ++i) {
    // Each block is copied before op writes, so in and out may be the same buffer. The zeros
    // complete a short last block.
    uint8_t block[16] = {0};
    int take = len - 16 * i < 16 ? len - 16 * i : 16;
    memcpy(block, in + 16 * i, static_cast<size_t>(take));
    op(ctx, block, out + 16 * i);
  }
  return blocks * 16;
}

int vumocrypt_encrypt_blocks(const uint8_t* in, uint8_t* out, int len, int block_size,
                             const twofish_ctx* ctx) {
  return BlockLoop(in, out, len, block_size, ctx, EncryptBlock);
}

int vumocrypt_decrypt_blocks(const uint8_t* in, uint8_t* out, int len, int block_size,
                             const twofish_ctx* ctx) {
  return BlockLoop(in, out, len, block_size, ctx, DecryptBlock);
}

int twofish_encrypt_framed(const uint8_t* in, uint8_t* out, int len, int hex, twofish_ctx* ctx) {
  // The upper limit keeps the hex length within an int: at the largest len, 2 * (len + 16) is
  // 2147483614.
  if (in == nullptr || ctx == nullptr || len <= 0 || len > INT32_MAX / 2 - 32) return 0;
  int stream = len + TWOFISH_BLOCK;
  int out_len = hex ? 2 * stream : stream;
  // With a null out this frees the context's previous output before in is read, so in must not
  // point into that buffer.
  uint8_t* dst = OutputFor(ctx, out, static_cast<size_t>(out_len) + 16);
  if (dst == nullptr) return 0;
  uint32_t r1 = static_cast<uint32_t>(rand()), r2 = static_cast<uint32_t>(rand());
  PutLe32(ctx->header, r1 * 65536u + r2);
  PutLe32(ctx->header + 4, static_cast<uint32_t>(len));
  memcpy(ctx->header + 8, kMagic, 8);
  // Header and data are gathered in a separate buffer, so in may overlap a caller's out.
  std::vector<uint8_t> plain(static_cast<size_t>(stream));
  memcpy(plain.data(), ctx->header, 16);
  memcpy(plain.data() + 16, in, static_cast<size_t>(len));
  ResetChain(ctx);
  CbcCs2Encrypt(ctx, plain.data(), stream, dst);
  if (hex) {
    static const char kDigits[] = "0123456789abcdef";
    // Expands in place from the end: byte i moves to 2i and 2i + 1, which never lie below i, so
    // bytes still to be converted stay intact.
    for (int i = stream - 1; i >= 0; --i) {
      uint8_t b = dst[i];
      dst[2 * i] = static_cast<uint8_t>(kDigits[b >> 4]);
      dst[2 * i + 1] = static_cast<uint8_t>(kDigits[b & 0xF]);
    }
  }
  return out_len;
}

int twofish_decrypt_framed(const uint8_t* in, uint8_t* out, int len, int hex, twofish_ctx* ctx) {
  if (in == nullptr || ctx == nullptr || len <= 0) return 0;
  std::vector<uint8_t> bytes;
  if (hex) {
    if (len % 2 != 0) return 0;
    bytes.resize(static_cast<size_t>(len / 2));
    for (int i = 0; i < len / 2; ++i) {
      int hi = HexValue(in[2 * i]), lo = HexValue(in[2 * i + 1]);
      if (hi < 0 || lo < 0) return 0;
      bytes[i] = static_cast<uint8_t>((hi << 4) | lo);
    }
  } else {
    // The input is copied before OutputFor can free the owned buffer, so output of an earlier call
    // on this context may be passed in here.
    bytes.assign(in, in + len);
  }
  int n = static_cast<int>(bytes.size());
  if (n < TWOFISH_BLOCK) return 0;
  uint8_t* dst = OutputFor(ctx, out, static_cast<size_t>(n - TWOFISH_BLOCK) + 16);
  if (dst == nullptr) return 0;
  std::vector<uint8_t> work(static_cast<size_t>(n));
  ResetChain(ctx);
  CbcCs2Decrypt(ctx, bytes.data(), n, work.data());
  // Decryption goes to work first, so a wrong key or foreign data fails here before anything is
  // written to dst.
  if (memcmp(work.data() + 8, kMagic, 8) != 0) return 0;
  uint32_t field = Le32(work.data() + 4);
  uint32_t room = static_cast<uint32_t>(n - TWOFISH_BLOCK);
  // The length field is compared unsigned and cut to the bytes really present: for n = 40, a field
  // of 1000 still gives 24.
  uint32_t result = field < room ? field : room;
  memcpy(dst, work.data() + 16, result);
  return static_cast<int>(result);
}

void twofish_free_output(twofish_ctx* ctx) {
  if (ctx == nullptr) return;
  // output is cleared only when it points to the buffer being freed; a caller's buffer set there
  // stays.
  if (ctx->output == ctx->owned_output) ctx->output = nullptr;
  vumofree(ctx->owned_output);
  ctx->owned_output = nullptr;
}

// Changes only the pointer: an owned buffer stays allocated until twofish_free_output or
// twofish_ctx_free releases it.
void twofish_set_output(uint8_t* buf, twofish_ctx* ctx) {
  if (ctx != nullptr) ctx->output = buf;
}

}  // extern "C"
