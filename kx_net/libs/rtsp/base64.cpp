#include "base64.h"

#include <algorithm>
#include <vector>

#include "platform/base64.h"

namespace kxnet {

int Base64Encode(const unsigned char* in, int inLen, char* out, int cap, int lineLen) {
  if (in == nullptr || out == nullptr || inLen < 0 || cap < 0) return -1;
  // Whole lines of groups at a time; a line ends once it holds lineLen or
  // more characters, and the last line ends too.
  const int groups = (inLen + 2) / 3;
  const int perLine = lineLen > 0 ? (lineLen + 3) / 4 : groups;
  int written = 0;
  int run = 0;  // characters since the last line break
  for (int g = 0; g < groups;) {
    int n = std::min({perLine - run / 4, groups - g, (cap - written) / 4});
    if (n <= 0) break;
    size_t bytes = std::min(static_cast<size_t>(n) * 3, static_cast<size_t>(inLen - g * 3));
    written += static_cast<int>(platform::Base64EncodeTo(in + g * 3, bytes, out + written));
    g += n;
    run += 4 * n;
    if (lineLen > 0 && run >= lineLen && written < cap) {
      out[written++] = '\n';
      run = 0;
    }
  }
  if (lineLen > 0 && run > 0 && written < cap) out[written++] = '\n';
  if (written < cap) out[written] = '\0';
  return written;
}

int Base64Decode(const char* in, int inLen, unsigned char* out, int cap, bool lenient) {
  if (in == nullptr || out == nullptr || inLen < 0 || cap < 0) return -1;
  return platform::Base64DecodeText(in, static_cast<size_t>(inLen), out, static_cast<size_t>(cap), lenient,
                                    platform::Base64Room::kAtEachGroup);
}

namespace {
// The wrappers' scratch area: three times the input, at least 100 bytes,
// zero-filled; its capacity leaves the last byte as a terminator.
std::vector<char> Scratch(int inLen) {
  size_t size = static_cast<size_t>(inLen) * 3;
  if (size < 100) size = 100;
  return std::vector<char>(size, '\0');
}
}  // namespace

CKxString Base64EncodeString(const CKxString& text) {
  if (text.GetLength() == 0) return CKxString();
  std::vector<char> buf = Scratch(text.GetLength());
  int n = Base64Encode(reinterpret_cast<const unsigned char*>(static_cast<const char*>(text)),
                       text.GetLength(), buf.data(), static_cast<int>(buf.size()) - 1, 0);
  if (n < 0) return CKxString();
  return CKxString(buf.data());
}

CKxString Base64DecodeString(const CKxString& text) {
  if (text.GetLength() == 0) return CKxString();
  std::vector<char> buf = Scratch(text.GetLength());
  int n = Base64Decode(text, text.GetLength(), reinterpret_cast<unsigned char*>(buf.data()),
                       static_cast<int>(buf.size()) - 1, false);
  if (n < 0) return CKxString();
  return CKxString(buf.data());  // a C text: it ends at the first zero byte
}

}  // namespace kxnet
