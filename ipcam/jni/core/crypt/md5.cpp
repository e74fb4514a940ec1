/*
 * Computes an MD5 digest over input that arrives in pieces of any length. Update gathers bytes in
 * m_buffer and runs Transform on each full 64-byte block, reading whole blocks straight from the
 * input where it can. Finish pads through Update itself, writes the state out and resets the
 * object. The bit count in m_count also gives the fill level of m_buffer, so the two must always
 * advance together.
 */
#include "md5.h"

#include <cstring>

namespace {

constexpr uint32_t kSine[64] = {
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

// n must lie between 1 and 31, because a shift by 32 is undefined; the amounts in kShift run from
// 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

CMD5::CMD5() { Reset(); }

void CMD5::Reset() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xefcdab89;
  m_state[2] = 0x98badcfe;
  m_state[3] = 0x10325476;
  m_count[0] = m_count[1] = 0;
}

void CMD5::Transform(const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Built byte by byte, so the result depends on neither the host's byte order nor the alignment
    // of block.
    x[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
           static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;
  }
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // The mask is a modulo 16: i = 16 gives 81 & 15 = 1, and i = 17 gives 86 & 15 = 6.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The old d is saved because the next line overwrites it. b changes only after c has taken its
    // old value, and a must stay untouched until the sum has used it.
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
    a = t;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void CMD5::Update(const char* input, unsigned len) {
  if (input == nullptr || len == 0) return;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(input);
  // Bits / 8 modulo 64 is the number of bytes already buffered; it must be read before the count
  // moves on.
  unsigned index = (m_count[0] >> 3) & 0x3F;
  const uint32_t bitsLow = static_cast<uint32_t>(len) << 3;
  m_count[0] += bitsLow;
  // A sum smaller than its addend has wrapped, so a carry goes to the high word.
  if (m_count[0] < bitsLow) ++m_count[1];
  // These are the three top bits of len that the shift by 3 pushed out.
  m_count[1] += static_cast<uint32_t>(len) >> 29;

  const unsigned partLen = 64 - index;
  unsigned i = 0;
  if (len >= partLen) {
    memcpy(&m_buffer[index], in, partLen);
    Transform(m_buffer);
    // With 60 bytes buffered and len 70, 4 bytes complete the buffer, one block is taken from
    // offset 4, and the last 2 bytes are kept.
    for (i = partLen; i + 63 < len; i += 64) Transform(in + i);
    index = 0;
  }
  memcpy(&m_buffer[index], in + i, len - i);
}

void CMD5::Finish(unsigned char digest[16]) {
  unsigned char bits[8];
  // The length is saved before padding, since the Update calls below advance m_count.
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<unsigned char>(m_count[0] >> (8 * i));
    bits[i + 4] = static_cast<unsigned char>(m_count[1] >> (8 * i));
  }
  static const unsigned char kPadding[64] = {0x80};
  const unsigned index = (m_count[0] >> 3) & 0x3F;
  // Padding runs to byte 56 of a block, leaving 8 for the length: index 55 adds 1 byte, index 56
  // adds 64. It is never 0, and kPadding is just long enough.
  const unsigned padLen = index < 56 ? 56 - index : 120 - index;
  Update(reinterpret_cast<const char*>(kPadding), padLen);
  Update(reinterpret_cast<const char*>(bits), 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<unsigned char>(m_state[i] >> (8 * j));
  }
  Reset();
}

void MD5DigestToHexUpper(const unsigned char digest[16], char* out, int size) {
  if (out == nullptr || size <= 0) return;
  memset(out, 0, static_cast<size_t>(size));
  static const char kDigits[] = "0123456789ABCDEF";
  // Even positions take the high half of a byte, odd ones the low half. A size of 17 yields 16
  // digits, and the cleared last byte ends the string.
  for (int pos = 0; pos < 32 && pos < size - 1; ++pos) {
    const unsigned char b = digest[pos / 2];
    out[pos] = kDigits[(pos % 2) == 0 ? b >> 4 : b & 0x0F];
  }
}
