/*
 * Runs a message through the platform MD5 routines on one context and turns a finished digest into
 * hex text.
 */
#include "md5.h"

#include <cstring>

CMD5::CMD5() { Reset(); }

void CMD5::Reset() { platform::Md5Init(&m_ctx); }

void CMD5::Transform(const unsigned char block[64]) { platform::Md5Transform(m_ctx.state, block); }

void CMD5::Update(const char* input, unsigned len) { platform::Md5Update(&m_ctx, input, len); }

void CMD5::Finish(unsigned char digest[16]) {
  platform::Md5Final(&m_ctx, digest);
  Reset();
}

void MD5DigestToHexUpper(const unsigned char digest[16], char* out, int size) {
  if (out == nullptr || size <= 0) return;
  memset(out, 0, static_cast<size_t>(size));
  static const char kDigits[] = "0123456789ABCDEF";
  // Stops at 32 digits or one short of size, so the zeroed last byte ends the text: size 5 gives
  // four digits.
  for (int pos = 0; pos < 32 && pos < size - 1; ++pos) {
    const unsigned char b = digest[pos / 2];
    out[pos] = kDigits[(pos % 2) == 0 ? b >> 4 : b & 0x0F];
  }
}
