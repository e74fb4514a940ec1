/*
 * Converts text between raw and escaped forms (character escapes, URL, HTML/XML entities, hex,
 * UTF-8) and also splits strings and formats into bounded buffers. The public escape functions are
 * mostly thin wrappers over a few internal loops, with a flag choosing the variant. Encoders look
 * up each byte in a constant table to decide whether it passes through, and write a replacement
 * only if all of it fits. Decoders make a single pass and do not scan their own output again, so
 * "&amp;lt;" becomes "&lt;" and not "<". No mutable state is shared between calls; all results go
 * to the caller's buffer, string or vector.
 */
#include "stringencode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linuxsignal.h"

namespace {

// Indexed with a nibble, so an index must be 0..15. Encoded output has lower-case digits.
const char kHex[] = "0123456789abcdef";

// Bits of the character classes of the 128 ASCII codes.
constexpr unsigned char kUrlUnsafe = 1;
constexpr unsigned char kEntityUnsafe = 2;

// The set includes '/', '?', '&' and '=', so the encoder suits a single URL component: "a/b?c"
// becomes "a%2fb%3fc". Encoding a whole URL would also escape its separators. '%' and '+' must
// stay in the set because the decoder gives both a special meaning.
constexpr bool IsUrlUnsafeAscii(unsigned char c) {
  if (c < 32 || c == 127) return true;
  switch (c) {
    case ' ': case '"': case '#': case '$': case '%': case '&': case '+': case ',':
    case '/': case ':': case ';': case '<': case '=': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '`': case '{': case '|': case '}':
      return true;
    default:
      return false;
  }
}

constexpr bool IsEntityUnsafeAscii(unsigned char c) {
  return c == '"' || c == '&' || c == '\'' || c == '<' || c == '>';
}

// One lookup byte per ASCII code, with the classes combined as bits: '/' holds 1, the apostrophe 2
// and '&' 3. A new class needs a free bit of its own.
struct CharClasses {
  unsigned char bits[128];
  constexpr CharClasses() : bits() {
    for (int c = 0; c < 128; ++c)
      bits[c] = static_cast<unsigned char>((IsUrlUnsafeAscii(c) ? kUrlUnsafe : 0) |
                                           (IsEntityUnsafeAscii(c) ? kEntityUnsafe : 0));
  }
};
// Being constexpr, the table is built at compile time and is ready before any static initializer
// runs.
constexpr CharClasses kClasses;

// The range test must come first, since the table has only 128 entries. Bytes from 128 up
// therefore belong to no class.
bool HasClass(unsigned char c, unsigned char mask) { return c < 128 && (kClasses.bits[c] & mask); }

// The escape character itself is special even when the list lacks it; otherwise a literal escape
// in the source could not be told from a written one. A null list leaves only the escape. strchr
// also finds the list's terminator, so a zero byte is special whenever a list is given.
bool IsSpecial(char ch, const char* illegal, char escape) {
  return ch == escape || (illegal && std::strchr(illegal, ch) != nullptr);
}

// Writes text whole when it fits before the terminator's place.
bool PutWhole(char* buffer, size_t buflen, size_t* pos, const char* text, size_t len) {
  // Equality is refused too, because index pos + len must stay free for the zero: with buflen 5
  // and pos 0, four bytes fit and five do not.
  if (*pos + len >= buflen) return false;
  std::memcpy(buffer + *pos, text, len);
  *pos += len;
  return true;
}

// With hex set, a special character becomes the escape plus two digits, otherwise the escape plus
// the character itself. For ':' and escape '%' that gives "%3a" or "%:".
size_t EscapeWith(char* buffer, size_t buflen, const char* source, size_t srclen,
                  const char* illegal, char escape, bool hex) {
  RT_DCHECK(buffer != nullptr);
  if (!buffer || buflen == 0) return 0;
  size_t pos = 0;
  for (size_t i = 0; i < srclen; ++i) {
    // Keeps one place for the terminator; without it the final write could land at buffer[buflen].
    if (pos + 1 >= buflen) break;
    const char ch = source[i];
    if (!IsSpecial(ch, illegal, escape)) {
      buffer[pos++] = ch;
      continue;
    }
    // char may be signed, and a negative value shifted right would index before kHex.
    const unsigned char u = static_cast<unsigned char>(ch);
    const char escaped[3] = {escape, hex ? kHex[u >> 4] : ch, kHex[u & 15]};
    // Stops at the first sequence that does not fit, so no half escape is left at the end.
    if (!PutWhole(buffer, buflen, &pos, escaped, hex ? 3 : 2)) break;
  }
  buffer[pos] = 0;
  return pos;
}

// Shared by DecodeEscapedHex and UrlDecodeText.
size_t DecodeHexEscapes(char* buffer, size_t buflen, const char* source, size_t srclen,
                        char escape, bool plus_is_space) {
  if (!buffer || buflen == 0) return 0;
  size_t pos = 0;
  for (size_t i = 0; i < srclen && pos + 1 < buflen;) {
    char ch = source[i];
    unsigned char hi, lo;
    // Both digits must lie inside the source. A lone or incomplete escape, such as "%4" at the
    // end, falls through and is copied as ordinary text.
    if (ch == escape && i + 2 < srclen && HexDigitValue(source[i + 1], &hi) &&
        HexDigitValue(source[i + 2], &lo)) {
      // "%41" gives (4 << 4) + 1 = 65, the letter A.
      buffer[pos++] = static_cast<char>((hi << 4) + lo);
      i += 3;
      continue;
    }
    // Only a literal '+' reaches this line; one written as "%2b" was decoded and passed on above,
    // so it stays a plus.
    if (plus_is_space && ch == '+') ch = ' ';
    buffer[pos++] = ch;
    ++i;
  }
  buffer[pos] = 0;
  return pos;
}

// A named entity after '&' at source[i]; its length including '&', or 0.
size_t MatchNamedEntity(const char* source, size_t srclen, size_t i, char* out) {
  static const struct {
    const char* name;
    char ch;
  } kEntities[] = {{"lt;", '<'}, {"gt;", '>'}, {"apos;", '\''}, {"quot;", '"'}, {"amp;", '&'}};
  for (const auto& e : kEntities) {
    const size_t n = std::strlen(e.name);
    // The length test comes before memcmp, so a name cut off by the end of the source is not read
    // past it. The names include the semicolon, hence "&lt" alone does not match.
    if (i + 1 + n <= srclen && std::memcmp(source + i + 1, e.name, n) == 0) {
      *out = e.ch;
      return n + 1;
    }
  }
  return 0;
}

// A numeric reference "&#...;" at source[i] read the way strtoul reads it,
// without reading past the source; its length including '&', or 0.
// The length of a numeric reference at i, 0 when there is none. A reference
// without digits ("&#;", "&#x;") sets *digitless and names no character.
size_t MatchNumericEntity(const char* source, size_t srclen, size_t i, unsigned long* value, bool* digitless) {
  *digitless = false;
  size_t p = i + 1;
  if (p >= srclen || source[p] != '#') return 0;
  ++p;
  int base = 10;
  // Only a lower-case x selects base 16. With "&#X41;" strtoul finds no decimal digit, the next
  // character is no semicolon, and the result is 0.
  if (p < srclen && source[p] == 'x') {
    base = 16;
    ++p;
  }
  char digits[40];
  // strtoul needs a terminated string but the source is given by length, so at most 39 characters
  // are copied into a local buffer. A reference whose semicolon lies beyond them counts as broken.
  const size_t n = std::min(srclen - p, sizeof(digits) - 1);
  std::memcpy(digits, source + p, n);
  digits[n] = 0;
  char* end = nullptr;
  *value = std::strtoul(digits, &end, base);
  const size_t used = static_cast<size_t>(end - digits);
  // used >= n means the copy ended before any semicolon, including the case of "&#" at the very
  // end, where n is 0.
  if (used >= n || digits[used] != ';') return 0;
  if (used == 0) *digitless = true;
  // For "&#65;" at i = 0, p is 2 and used is 2, so the length is 2 + 2 + 1 = 5. A digitless "&#;"
  // gives 3, which lets the caller tell it from a broken reference.
  return p + used + 1 - i;
}

}  // namespace

size_t EscapeChars(char* buffer, size_t buflen, const char* source, size_t srclen,
                   const char* illegal, char escape) {
  return EscapeWith(buffer, buflen, source, srclen, illegal, escape, false);
}

size_t EncodeEscapedHex(char* buffer, size_t buflen, const char* source, size_t srclen,
                        const char* illegal, char escape) {
  return EscapeWith(buffer, buflen, source, srclen, illegal, escape, true);
}

// Drops each escape and takes the next character literally, so a doubled escape yields one. This
// reverses the two-character form of EscapeChars, not the hex form.
size_t UnescapeChars(char* buffer, size_t buflen, const char* source, size_t srclen, char escape) {
  RT_DCHECK(buffer != nullptr);
  if (!buffer || buflen == 0) return 0;
  size_t pos = 0;
  for (size_t i = 0; i < srclen && pos + 1 < buflen; ++i) {
    // An escape that is the last source character has nothing to protect and is copied itself.
    if (source[i] == escape && i + 1 < srclen) ++i;
    buffer[pos++] = source[i];
  }
  buffer[pos] = 0;
  return pos;
}

size_t DecodeEscapedHex(char* buffer, size_t buflen, const char* source, size_t srclen,
                        char escape) {
  return DecodeHexEscapes(buffer, buflen, source, srclen, escape, false);
}

size_t UrlEncodeText(char* buffer, size_t buflen, const char* source, size_t srclen) {
  // Worst case for the size query: every byte becomes three characters, plus the terminator.
  if (!buffer) return srclen * 3 + 1;
  if (buflen == 0) return 0;
  size_t pos = 0;
  for (size_t i = 0; i < srclen && pos + 1 < buflen; ++i) {
    const unsigned char u = static_cast<unsigned char>(source[i]);
    // Bytes from 128 up are in no class and are copied unchanged. A space becomes "%20", not '+'.
    if (!HasClass(u, kUrlUnsafe)) {
      buffer[pos++] = static_cast<char>(u);
      continue;
    }
    // Three characters and the terminator must fit: "/" needs a buflen of 4, and with 3 the loop
    // stops before writing the '%'.
    if (pos + 3 >= buflen) break;
    buffer[pos++] = '%';
    buffer[pos++] = kHex[u >> 4];
    buffer[pos++] = kHex[u & 15];
  }
  buffer[pos] = 0;
  return pos;
}

size_t UrlDecodeText(char* buffer, size_t buflen, const char* source, size_t srclen) {
  // Decoding never lengthens the text, so the source length plus the terminator is enough.
  if (!buffer) return srclen + 1;
  return DecodeHexEscapes(buffer, buflen, source, srclen, '%', true);
}

size_t HtmlEncodeText(char* buffer, size_t buflen, const char* source, size_t srclen) {
  RT_DCHECK(buffer != nullptr);
  if (!buffer || buflen == 0) return 0;
  size_t pos = 0;
  for (size_t i = 0; i < srclen && pos + 1 < buflen;) {
    const unsigned char u = static_cast<unsigned char>(source[i]);
    if (u < 128 && !HasClass(u, kEntityUnsafe)) {
      buffer[pos++] = static_cast<char>(u);
      ++i;
      continue;
    }
    const char* entity = nullptr;
    // Sized for the largest value a four-byte sequence can hold: 2097151 has 7 digits, which with
    // "&#", ";" and the zero makes 11. A wider decoder or a longer format needs a larger array.
    char scratch[11];
    if (u < 128) {
      switch (u) {
        case '"': entity = "&quot;"; break;
        case '&': entity = "&amp;"; break;
        case '\'': entity = "&#39;"; break;
        case '<': entity = "&lt;"; break;
        default: entity = "&gt;"; break;
      }
      ++i;
    } else {
      unsigned long value = 0;
      size_t used = Utf8DecodeChar(source + i, srclen - i, &value);
      // A byte that starts no valid sequence is written as its own number, so the loop always
      // advances. 0xFF becomes "&#255;", which decodes to the two bytes C3 BF and not back to
      // 0xFF. A valid C3 A9 becomes "&#233;".
      if (used == 0) {
        value = u;
        used = 1;
      }
      i += used;
      FormatBounded(scratch, sizeof(scratch), "&#%lu;", value);
      entity = scratch;
    }
    if (!PutWhole(buffer, buflen, &pos, entity, std::strlen(entity))) break;
  }
  buffer[pos] = 0;
  return pos;
}

// The XML decoder covers both encoders, as it reads "&apos;" as well as the numeric "&#39;". HTML
// names outside its five, such as "&nbsp;", end the decoding.
size_t HtmlDecodeText(char* buffer, size_t buflen, const char* source, size_t srclen) {
  return XmlDecodeText(buffer, buflen, source, srclen);
}

size_t XmlEncodeText(char* buffer, size_t buflen, const char* source, size_t srclen) {
  RT_DCHECK(buffer != nullptr);
  if (!buffer || buflen == 0) return 0;
  size_t pos = 0;
  for (size_t i = 0; i < srclen && pos + 1 < buflen; ++i) {
    const unsigned char u = static_cast<unsigned char>(source[i]);
    // Unlike HtmlEncodeText, bytes from 128 up are copied one by one, so UTF-8 text is not turned
    // into numbers.
    if (!HasClass(u, kEntityUnsafe)) {
      buffer[pos++] = static_cast<char>(u);
      continue;
    }
    const char* entity;
    switch (u) {
      case '"': entity = "&quot;"; break;
      case '&': entity = "&amp;"; break;
      case '\'': entity = "&apos;"; break;
      case '<': entity = "&lt;"; break;
      default: entity = "&gt;"; break;
    }
    if (!PutWhole(buffer, buflen, &pos, entity, std::strlen(entity))) break;
  }
  buffer[pos] = 0;
  return pos;
}

size_t XmlDecodeText(char* buffer, size_t buflen, const char* source, size_t srclen) {
  RT_DCHECK(buffer != nullptr);
  if (!buffer || buflen == 0) return 0;
  size_t pos = 0;
  for (size_t i = 0; i < srclen && pos + 1 < buflen;) {
    if (source[i] != '&') {
      buffer[pos++] = source[i++];
      continue;
    }
    char ch;
    if (size_t used = MatchNamedEntity(source, srclen, i, &ch)) {
      buffer[pos++] = ch;
      i += used;
      continue;
    }
    unsigned long value = 0;
    bool digitless = false;
    const size_t used = MatchNumericEntity(source, srclen, i, &value, &digitless);
    // Ends the output before the '&' and drops the rest of the source: "a&b" yields "a".
    if (used == 0) break;
    // Only the '&' is copied here; the following '#' and ';' come through as ordinary characters
    // on later rounds.
    if (digitless) {  // stays as text
      buffer[pos++] = source[i++];
      continue;
    }
    // The loop condition guarantees at least one free byte besides the terminator, so the
    // subtraction cannot wrap. A value above 0x1FFFFF, including strtoul's overflow result, gives
    // 0 and stops the decoding just as a lack of room does.
    const size_t written = Utf8EncodeChar(buffer + pos, buflen - pos - 1, value);
    if (written == 0) break;
    pos += written;
    i += used;
  }
  buffer[pos] = 0;
  return pos;
}

char HexDigitChar(unsigned char value) {
  RT_DCHECK(value < 16);
  return value < 16 ? kHex[value] : '!';
}

bool HexDigitValue(char ch, unsigned char* value) {
  unsigned char v;
  if (ch >= '0' && ch <= '9') {
    v = static_cast<unsigned char>(ch - '0');
  } else if (ch >= 'A' && ch <= 'Z') {
    v = static_cast<unsigned char>(ch - 'A' + 10);
  } else if (ch >= 'a' && ch <= 'z') {
    v = static_cast<unsigned char>(ch - 'a' + 10);
  } else {
    return false;
  }
  // A null value pointer turns the call into a plain test of the character.
  if (value) *value = v;
  return true;
}

size_t HexEncodeTo(char* buffer, size_t buflen, const char* source, size_t srclen) {
  return HexEncodeDelimitedTo(buffer, buflen, source, srclen, 0);
}

size_t HexEncodeDelimitedTo(char* buffer, size_t buflen, const char* source, size_t srclen,
                            char delimiter) {
  RT_DCHECK(buffer != nullptr);
  if (!buffer) return 0;
  // With a delimiter, n bytes take 2n digits, n - 1 delimiters and the zero, which is 3n; without
  // one they take 2n + 1. An empty source with a delimiter gives 0, so the separate buflen test
  // below is what protects the terminator.
  const size_t needed = delimiter ? srclen * 3 : srclen * 2 + 1;
  if (buflen == 0 || buflen < needed) return 0;
  size_t pos = 0;
  for (size_t i = 0; i < srclen; ++i) {
    const unsigned char u = static_cast<unsigned char>(source[i]);
    buffer[pos++] = kHex[u >> 4];
    buffer[pos++] = kHex[u & 15];
    // No delimiter follows the last byte: AB CD with ':' gives "ab:cd".
    if (delimiter && i + 1 < srclen) buffer[pos++] = delimiter;
  }
  buffer[pos] = 0;
  return pos;
}

std::string HexEncodeString(const char* source, size_t srclen) {
  return HexEncodeDelimitedString(source, srclen, 0);
}

std::string HexEncodeDelimitedString(const char* source, size_t srclen, char delimiter) {
  // 3n bytes suffice in both modes, since 2n + 1 <= 3n from n = 1 on. For an empty source the
  // scratch has no room at all, and the 0 returned gives an empty string.
  std::string scratch(srclen * 3, '\0');
  const size_t n = HexEncodeDelimitedTo(scratch.data(), scratch.size(), source, srclen, delimiter);
  RT_DCHECK(srclen == 0 || n > 0);
  scratch.resize(n);
  return scratch;
}

size_t HexDecodeTo(char* buffer, size_t buflen, const char* source, size_t srclen) {
  return HexDecodeDelimitedTo(buffer, buflen, source, srclen, 0);
}

// Strict parser: an odd digit, a wrong delimiter or a trailing one makes it return 0, though
// earlier bytes may already be in the buffer. An empty source returns 0 as well.
size_t HexDecodeDelimitedTo(char* buffer, size_t buflen, const char* source, size_t srclen,
                            char delimiter) {
  RT_DCHECK(buffer != nullptr);
  if (!buffer) return 0;
  // The last pair has no delimiter after it, hence the + 1: "aa:bb" has 5 characters and (5 + 1) /
  // 3 = 2 bytes.
  const size_t needed = delimiter ? (srclen + 1) / 3 : srclen / 2;
  if (buflen < needed) return 0;
  size_t pos = 0;
  for (size_t i = 0; i < srclen;) {
    if (srclen - i < 2) return 0;
    unsigned char hi, lo;
    if (!HexDigitValue(source[i], &hi) || !HexDigitValue(source[i + 1], &lo)) return 0;
    if (pos >= buflen) return 0;
    buffer[pos++] = static_cast<char>((hi << 4) + lo);
    i += 2;
    // A single leftover character is not consumed here, so the next round finds fewer than two and
    // rejects input such as "aa:".
    if (delimiter && srclen - i > 1) {
      if (source[i] != delimiter) return 0;
      ++i;
    }
  }
  return pos;
}

size_t HexDecodeString(char* buffer, size_t buflen, const std::string& source) {
  return HexDecodeTo(buffer, buflen, source.data(), source.size());
}

size_t HexDecodeDelimitedString(char* buffer, size_t buflen, const std::string& source,
                                char delimiter) {
  return HexDecodeDelimitedTo(buffer, buflen, source.data(), source.size(), delimiter);
}

// Tests lengths and continuation bytes step by step, so s[k] is read only once srclen is known to
// cover it. Only the bit patterns of the bytes are checked. E2 82 AC gives (2 << 12) | (2 << 6) |
// 0x2C = 0x20AC with 3 bytes used.
size_t Utf8DecodeChar(const char* source, size_t srclen, unsigned long* value) {
  if (!source || srclen == 0) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
  auto continuation = [s](size_t k) { return (s[k] & 0xC0) == 0x80; };
  unsigned long v;
  size_t used;
  if (s[0] < 0x80) {
    v = s[0];
    used = 1;
  } else if (srclen < 2 || !continuation(1)) {
    return 0;
  } else if ((s[0] & 0xE0) == 0xC0) {
    v = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    used = 2;
  } else if (srclen < 3 || !continuation(2)) {
    return 0;
  } else if ((s[0] & 0xF0) == 0xE0) {
    v = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    used = 3;
  } else if (srclen < 4 || !continuation(3) || (s[0] & 0xF8) != 0xF0) {
    return 0;
  } else {
    v = ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
    used = 4;
  }
  if (value) *value = v;
  return used;
}

// Picks the shortest form that holds the value and writes nothing if it does not fit. 0x20AC takes
// three bytes, E2 82 AC. The four-byte form carries 21 bits, which sets the limit of 0x1FFFFF.
size_t Utf8EncodeChar(char* buffer, size_t buflen, unsigned long value) {
  if (!buffer) return 0;
  unsigned char* b = reinterpret_cast<unsigned char*>(buffer);
  if (value < 0x80) {
    if (buflen < 1) return 0;
    b[0] = static_cast<unsigned char>(value);
    return 1;
  }
  if (value < 0x800) {
    if (buflen < 2) return 0;
    b[0] = static_cast<unsigned char>(0xC0 | (value >> 6));
    b[1] = static_cast<unsigned char>(0x80 | (value & 0x3F));
    return 2;
  }
  if (value <= 0xFFFF) {
    if (buflen < 3) return 0;
    b[0] = static_cast<unsigned char>(0xE0 | (value >> 12));
    b[1] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
    b[2] = static_cast<unsigned char>(0x80 | (value & 0x3F));
    return 3;
  }
  if (value <= 0x1FFFFF) {
    if (buflen < 4) return 0;
    b[0] = static_cast<unsigned char>(0xF0 | (value >> 18));
    b[1] = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F));
    b[2] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
    b[3] = static_cast<unsigned char>(0x80 | (value & 0x3F));
    return 4;
  }
  return 0;
}

size_t SplitKeepEmpty(const std::string& source, char delimiter, std::vector<std::string>* fields) {
  RT_DCHECK(fields != nullptr);
  if (!fields) return 0;
  fields->clear();
  size_t last = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] != delimiter) continue;
    fields->push_back(source.substr(last, i - last));
    last = i + 1;
  }
  // The tail is pushed even when empty, so "a,,b," gives four fields and an empty source gives
  // one.
  fields->push_back(source.substr(last));
  return fields->size();
}

// source must not be an element of *fields, because clear() would destroy it before it is read.
size_t SplitSkipEmpty(const std::string& source, char delimiter, std::vector<std::string>* fields) {
  RT_DCHECK(fields != nullptr);
  if (!fields) return 0;
  fields->clear();
  return SplitAppend(source, delimiter, fields);
}

size_t SplitAppend(const std::string& source, char delimiter, std::vector<std::string>* fields) {
  if (!fields) return 0;
  size_t last = 0;
  // Runs one step past the end so that the end acts as a closing delimiter. "a,,b," gives "a" and
  // "b", as the empty spans have i == last.
  for (size_t i = 0; i <= source.size(); ++i) {
    if (i < source.size() && source[i] != delimiter) continue;
    if (i > last) fields->push_back(source.substr(last, i - last));
    last = i + 1;
  }
  return fields->size();
}

size_t SplitWithQuotes(const std::string& source, char delimiter, char start_mark, char end_mark,
                       std::vector<std::string>* fields) {
  if (!fields) return 0;
  fields->clear();
  std::string remaining = source;
  while (!remaining.empty()) {
    const size_t start = remaining.find(start_mark);
    if (start == std::string::npos) break;
    // The character right before the mark is dropped, as it is taken to be the delimiter. In a "b
    // c" d with a space delimiter, start is 2 and the prefix is "a"; the fields are "a", "b c" and
    // "d".
    const std::string prefix = start > 0 ? remaining.substr(0, start - 1) : std::string();
    const size_t end = remaining.find(end_mark, start + 1);
    // Checked before the prefix is split, so with an unclosed mark the whole remainder, mark
    // included, is split once below and no field appears twice.
    if (end == std::string::npos) break;
    SplitAppend(prefix, delimiter, fields);
    // Pushed without a test for emptiness, so an empty quoted section remains as an empty field.
    fields->push_back(remaining.substr(start + 1, end - start - 1));
    remaining = remaining.substr(end + 1);
  }
  return SplitAppend(remaining, delimiter, fields);
}

// Calls the codec twice, first with a null buffer for the size and then to convert. It therefore
// needs a codec that answers the size query, as the URL codecs do.
std::string TransformToString(const std::string& source, TextTransform transform) {
  const size_t size = transform(nullptr, 0, source.data(), source.size());
  std::string buffer(size, '\0');
  const size_t n = transform(buffer.data(), size, source.data(), source.size());
  buffer.resize(n);
  return buffer;
}

// The result is cut to max_length bytes by the codec's own bound; the extra byte holds its
// terminator. The destination is assigned last, so it may be the same string as source.
size_t TransformInto(std::string* destination, size_t max_length, const std::string& source,
                     TextTransform transform) {
  std::string buffer(max_length + 1, '\0');
  const size_t n = transform(buffer.data(), buffer.size(), source.data(), source.size());
  buffer.resize(n);
  if (destination) *destination = buffer;
  return n;
}

// Works on single bytes, so a two-byte UTF-8 character becomes two underscores. The cases must
// stay in step with FileNameIllegalChars.
char FileNameSafeChar(char ch) {
  const unsigned char u = static_cast<unsigned char>(ch);
  if (u < 32 || u >= 128) return '_';
  switch (ch) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return '_';
    default:
      return ch;
  }
}

const char* FileNameIllegalChars() { return "\\/:*?\"<>|"; }

size_t FormatBounded(char* buffer, size_t buflen, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t n = FormatBoundedV(buffer, buflen, format, args);
  va_end(args);
  return n;
}

size_t FormatBoundedV(char* buffer, size_t buflen, const char* format, va_list args) {
  RT_DCHECK(buffer != nullptr && buflen >= 1);
  if (!buffer || buflen == 0) return 0;
  const int n = std::vsnprintf(buffer, buflen, format, args);
  // vsnprintf returns the length the full text would have had. With buflen 4 and "12345" it
  // returns 5, the buffer holds "123" and the result is 3. A text of exactly three characters also
  // returns 3, so the result alone does not reveal a cut.
  if (n >= 0 && static_cast<size_t>(n) < buflen) return static_cast<size_t>(n);
  buffer[buflen - 1] = 0;
  return buflen - 1;
}
