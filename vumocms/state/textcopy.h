#pragma once
// Copies of texts into fixed fields. Every copy ends inside its field with a
// NUL, whatever the source's length.
#include <cstddef>
#include <string_view>

namespace vumocms {

// Copies text when it fits with its NUL; otherwise leaves the field empty.
// Returns true when copied. A null text empties the field.
bool CopyBounded(char* field, size_t width, const char* text);
bool CopyBounded(char* field, size_t width, std::string_view text);
// Copies as much of text as fits before the NUL (width >= 1).
void CopyTruncated(char* field, size_t width, std::string_view text);
// Removes every occurrence of c from the text in place.
void RemoveChar(char* text, char c);

}  // namespace vumocms
