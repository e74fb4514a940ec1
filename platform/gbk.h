#pragma once
// UTF-8 and the GB (GBK) code page, through iconv.
#include <string>
#include <string_view>

namespace platform {

// Converts UTF-8 text to GBK. A character that GBK cannot show becomes '?'
// (as the system code-page conversion does). False, with `out` emptied, when
// the input is not valid UTF-8 or iconv is not available.
bool Utf8ToGbk(std::string_view utf8, std::string* out);

// Converts GBK text to UTF-8. False, with `out` emptied, when the input holds
// a byte sequence that is not GBK (a cut double-byte character included) or
// iconv is not available.
bool GbkToUtf8(std::string_view gbk, std::string* out);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace platform
