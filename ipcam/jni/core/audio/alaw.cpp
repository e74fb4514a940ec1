/*
 * Expands A-law codes to 16-bit PCM through one stateless per-sample function, after the buffer
 * checks in alaw_Decode; the encoding entry only refuses.
 */
#include "alaw.h"

#include "debugtrace.h"

short alaw_ExpandSample(unsigned char code) {
  code ^= 0x55;
  int t = (code & 0x0F) << 4;
  const int seg = (code & 0x70) >> 4;
  if (seg == 0) {
    t += 8;
  } else {
    // Code 0xAA becomes 0xFF after the XOR: segment 7, t = 240 + 264 = 504, shifted by 6 to 32256.
    t += 0x108;
    t <<= seg - 1;
  }
  return static_cast<short>((code & 0x80) ? t : -t);
}

int alaw_Decode(const unsigned char* in, int len, short* out, int outBytes) {
  if (len < 0 || (len > 0 && (in == nullptr || out == nullptr))) {
    CDT_ASSERT(false);
    return 0;
  }
  if (static_cast<long long>(outBytes) < 2LL * len) {
    CDT_ASSERT(!"alaw_Decode: output buffer too small");
    return 0;
  }
  for (int i = 0; i < len; ++i) out[i] = alaw_ExpandSample(in[i]);
  return 2 * len;
}

int alaw_Encode(const short*, int, unsigned char*, int) {
  CDT_ASSERT(!"alaw_Encode is not provided; use G711Codec::Encode");
  return -1;
}
