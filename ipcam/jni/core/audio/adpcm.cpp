/*
 * Converts between 16-bit PCM and 8-bit mu-law codes, one sample at a time. Decode and Encode
 * check the buffers first and then loop over the per-sample functions, which rely only on constant
 * tables.
 */
#include "adpcm.h"

#include <cstdint>

namespace {

constexpr int kBias = 132;
// With kBias added the largest magnitude is 32767, so it stays within 15 bits.
constexpr int kClip = 32635;
// Each entry is (132 << exponent) - 132, the segment start with the bias already removed.
constexpr int kExpLut[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};

// Number of the highest set bit of a byte (0 for 0 and 1).
struct ExponentTable {
  uint8_t v[256];
  constexpr ExponentTable() : v() {
    for (int i = 0; i < 256; ++i) {
      int e = 0;
      for (int b = i >> 1; b != 0; b >>= 1) ++e;
      v[i] = static_cast<uint8_t>(e);
    }
  }
};
constexpr ExponentTable kExponent;

}  // namespace

short CAdpcm::ExpandSample(unsigned char code) {
  code = static_cast<unsigned char>(~code);
  const int exponent = (code >> 4) & 0x07;
  const int mantissa = code & 0x0F;
  const int magnitude = kExpLut[exponent] + (mantissa << (exponent + 3));
  return static_cast<short>((code & 0x80) ? -magnitude : magnitude);
}

unsigned char CAdpcm::CompressSample(short sample) {
  const int sign = (sample >> 8) & 0x80;
  // Widened to int first, since -32768 has no positive counterpart in a short.
  int magnitude = sample < 0 ? -static_cast<int>(sample) : sample;
  if (magnitude > kClip) magnitude = kClip;
  magnitude += kBias;
  // Sample 1000 becomes 1132; 1132 >> 7 is 8, so exponent 3 and mantissa 1 give code 0xCE, which
  // expands to 924 + 64 = 988.
  const int exponent = kExponent.v[(magnitude >> 7) & 0xFF];
  const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
  unsigned char code = static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa));
  // Only the most negative segment end reaches 0x00; its replacement expands to -30076 instead of
  // -32124.
  if (code == 0x00) code = 0x02;  // CCITT zero trap
  return code;
}

int CAdpcm::Decode(const unsigned char* in, int len, short* out, int outBytes) {
  if (len <= 0 || in == nullptr || out == nullptr) return 0;
  if (static_cast<long long>(outBytes) < 2LL * len) return 0;
  for (int i = 0; i < len; ++i) out[i] = ExpandSample(in[i]);
  return 2 * len;
}

int CAdpcm::Encode(const short* in, int inBytes, unsigned char* out, int outBytes) {
  const int samples = inBytes / 2;
  if (samples <= 0 || in == nullptr || out == nullptr || outBytes < samples) return 0;
  for (int i = 0; i < samples; ++i) out[i] = CompressSample(in[i]);
  return samples;
}
