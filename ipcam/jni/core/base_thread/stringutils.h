#pragma once
// Small text helpers of the runtime: bounded length, ASCII to wide text,
// prefix/suffix tests, replace-all, wildcard match and trimming.
#include <cstddef>
#include <string>

#include "StrivoExport.h"

// Characters before the first zero, at most limit; reads no byte at or past
// the limit.
STRIVO_API size_t BoundedLength(const char* text, size_t limit);
// Widens ASCII text into buffer (size in characters) with a terminator;
// length SIZE_MAX reads up to the text's terminator. Returns the count copied.
STRIVO_API size_t AsciiToWide(wchar_t* buffer, size_t size, const char* source, size_t length);
// Compares up to count characters after mapping both sides: -1, 0 or 1.
STRIVO_API int CompareWideAscii(const wchar_t* wide, const char* ascii, size_t count,
                                wchar_t (*mapping)(wchar_t));
STRIVO_API bool StartsWith(const char* text, const char* prefix);
STRIVO_API bool EndsWith(const char* text, const char* suffix);
// True when all count bytes equal value (true for 0 bytes).
STRIVO_API bool AllBytesEqual(const void* memory, unsigned char value, size_t count);
// Replaces every occurrence scanning forward; inserted text is not searched
// again.
STRIVO_API void ReplaceAll(const char* search, size_t search_length, const char* replacement,
                           size_t replacement_length, std::string* text);
// "*" matches any sequence; other characters match case-insensitively; the
// character after a "*" is always literal.
STRIVO_API bool WildcardMatch(const char* target, const char* pattern);
// A copy without leading and trailing space, LF, CR and tab.
STRIVO_API std::string TrimWhitespace(const std::string& text);
