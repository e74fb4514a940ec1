#pragma once
// UTF-8 to the GB (GBK) code page, through iconv.
#include <string>
#include <string_view>

namespace platform {

// Converts UTF-8 text to GBK. A character that GBK cannot show becomes '?'
// (as the system code-page conversion does). False, with `out` emptied, when
// the input is not valid UTF-8 or iconv is not available.
bool Utf8ToGbk(std::string_view utf8, std::string* out);

}  // namespace platform
