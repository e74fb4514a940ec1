/*
 * Converts text between UTF-8 and GBK through iconv, gathering the output in a local string piece
 * by piece. The caller's string is filled after the whole input has converted, so a failure leaves
 * it empty.
 */
#include "platform/gbk.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

// Length of the valid UTF-8 sequence at s (at most n bytes), 0 when invalid.
size_t Utf8SequenceLength(const unsigned char* s, size_t n) {
  if (n == 0) return 0;
  unsigned c = s[0];
  size_t len;
  unsigned cp;
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could start only overlong forms, and F5 upwards because
  // they would exceed U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
  else return 0;
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // Rejects values that a shorter sequence can hold: E0 80 80 decodes to 0, which is below 0x800.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return len;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    size_t len = Utf8SequenceLength(p + i, s.size() - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool Utf8ToGbk(std::string_view utf8, std::string* out) {
  // The input must not be a view into this same string, since it is cleared before the input is
  // read.
  out->clear();
  if (!IsValidUtf8(utf8)) return false;
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result;
  char buf[1024];
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  bool ok = true;
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    result.append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1)) continue;
    // The buffer is full but iconv has moved in and inLeft past what it converted, so the next
    // round resumes there with an empty buffer.
    if (errno == E2BIG) continue;
    if (errno == EILSEQ) {  // valid UTF-8 (checked above) that GBK lacks
      // iconv stops at the start of the character it cannot convert, so stepping over its full
      // length keeps the input on a character boundary.
      size_t skip = Utf8SequenceLength(reinterpret_cast<unsigned char*>(in), inLeft);
      if (skip == 0) { ok = false; break; }
      result += '?';
      in += skip;
      inLeft -= skip;
      continue;
    }
    ok = false;
    break;
  }
  iconv_close(cd);
  if (ok) *out = std::move(result);
  return ok;
}

bool GbkToUtf8(std::string_view gbk, std::string* out) {
  out->clear();
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result;
  char buf[1024];
  char* in = const_cast<char*>(gbk.data());
  size_t inLeft = gbk.size();
  bool ok = true;
  while (ok && inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    result.append(buf, static_cast<size_t>(o - buf));
    // E2BIG only means the buffer is full; EILSEQ and EINVAL (a cut
    // character at the end) mean the text is not GBK.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) ok = false;
  }
  iconv_close(cd);
  if (ok) *out = std::move(result);
  return ok;
}

}  // namespace platform
