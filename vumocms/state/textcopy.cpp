/*
 * Copies texts into fixed char fields under two policies: CopyBounded takes all or nothing,
 * CopyTruncated keeps what fits.
 */
#include "textcopy.h"

#include <cstring>

namespace vumocms {

bool CopyBounded(char* field, size_t width, std::string_view text) {
  if (field == nullptr || width == 0) return false;
  // The NUL needs a byte too: width 4 takes "abc" but not "abcd".
  if (text.size() + 1 > width) {
    field[0] = '\0';
    return false;
  }
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
  return true;
}

bool CopyBounded(char* field, size_t width, const char* text) {
  if (text == nullptr) {
    if (field != nullptr && width > 0) field[0] = '\0';
    return false;
  }
  return CopyBounded(field, width, std::string_view(text));
}

void CopyTruncated(char* field, size_t width, std::string_view text) {
  if (field == nullptr || width == 0) return;
  const size_t n = text.size() < width ? text.size() : width - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

void RemoveChar(char* text, char c) {
  if (text == nullptr) return;
  // out never passes in, so unread characters aren't overwritten.
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (*in != c) *out++ = *in;
  }
  *out = '\0';
}

}  // namespace vumocms
