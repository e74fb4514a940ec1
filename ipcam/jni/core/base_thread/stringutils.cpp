/*
 * Small helpers that measure, widen, compare, match, replace and trim text, without any shared
 * state. Most work on raw pointers and read up to a terminator or a given count, so callers must
 * supply one or the other. Only some accept null pointers.
 */
#include "stringutils.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "linuxsignal.h"

size_t BoundedLength(const char* text, size_t limit) {
  if (!text) return 0;
  const void* zero = std::memchr(text, 0, limit);
  return zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : limit;
}

size_t AsciiToWide(wchar_t* buffer, size_t size, const char* source, size_t length) {
  if (size == 0 || !buffer) return 0;
  // Either branch leaves length at size - 1 or less, which keeps room for the terminator. An
  // explicit length also copies zero bytes inside the text.
  if (length == SIZE_MAX) {
    length = BoundedLength(source, size - 1);
  } else if (length >= size) {
    length = size - 1;
  }
  for (size_t i = 0; i < length; ++i) {
    const unsigned char u = static_cast<unsigned char>(source[i]);
    RT_DCHECK(u < 0x80);
    buffer[i] = static_cast<wchar_t>(u);
  }
  buffer[length] = 0;
  return length;
}

int CompareWideAscii(const wchar_t* wide, const char* ascii, size_t count,
                     wchar_t (*mapping)(wchar_t)) {
  for (; count != 0; --count, ++wide, ++ascii) {
    const wchar_t a = mapping(*wide);
    RT_DCHECK(static_cast<unsigned char>(*ascii) < 0x80);
    const wchar_t b = mapping(static_cast<wchar_t>(static_cast<unsigned char>(*ascii)));
    if (a != b) return a < b ? -1 : 1;
    // Both sides ended together. This stop works only if mapping turns 0 into 0.
    if (a == 0) return 0;
  }
  return 0;
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool EndsWith(const char* text, const char* suffix) {
  const size_t n = std::strlen(text);
  const size_t m = std::strlen(suffix);
  // The length test keeps text + n - m from pointing before the text.
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

bool AllBytesEqual(const void* memory, unsigned char value, size_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(memory);
  for (size_t i = 0; i < count; ++i)
    if (p[i] != value) return false;
  return true;
}

void ReplaceAll(const char* search, size_t search_length, const char* replacement,
                size_t replacement_length, std::string* text) {
  // An empty search would match at every position and the loop would never end.
  if (!text || !search || search_length == 0) return;
  size_t pos = 0;
  while ((pos = text->find(search, pos, search_length)) != std::string::npos) {
    text->replace(pos, search_length, replacement, replacement_length);
    // Skips the inserted text: replacing "aa" by "a" in "aaa" gives "aa".
    pos += replacement_length;
  }
}

bool WildcardMatch(const char* target, const char* pattern) {
  while (*pattern) {
    if (*pattern == '*') {
      if (pattern[1] == 0) return true;
      const int c = std::toupper(static_cast<unsigned char>(pattern[1]));
      // Tries every place where the literal after the star occurs and recurses on the rest. For
      // "a*b" and "axbxb" the first b leaves "xb" unmatched and the second succeeds.
      for (; *target; ++target) {
        if (std::toupper(static_cast<unsigned char>(*target)) == c &&
            WildcardMatch(target + 1, pattern + 2))
          return true;
      }
      return false;
    }
    // An ended target compares as 0 and fails here, so target never moves past its terminator.
    if (std::toupper(static_cast<unsigned char>(*pattern)) !=
        std::toupper(static_cast<unsigned char>(*target)))
      return false;
    ++pattern;
    ++target;
  }
  return *target == 0;
}

std::string TrimWhitespace(const std::string& text) {
  static const char kSpace[] = " \n\r\t";
  const size_t first = text.find_first_not_of(kSpace);
  // Text of only whitespace ends here, so the search for the last character below always succeeds.
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}
