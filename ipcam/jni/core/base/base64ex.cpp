/*
 * Converts between bytes and Base64 text, leaving the alphabet work to the platform encoder and
 * decoder. The code here decides buffer sizes, line breaks, terminators and what a failure
 * returns. Both Decode overloads run base64_decode_EX strictly into a scratch buffer first, so the
 * caller gets nothing from a text that turns out to be invalid.
 */
#include "base64ex.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "debugtrace.h"
#include "platform/base64.h"

namespace {
// MIME lines: 76 characters, the text of 57 input bytes, then CR LF.
constexpr int kLineBytes = 57;
constexpr size_t kLineChars = 76;

// Room for a strict decode of len text bytes, so that the room check never
// stops it early.
int DecodeScratchSize(int len) {
  // Four characters carry three bytes. For 400 characters this gives 308, of which 300 can be
  // filled; the surplus keeps at least 3 bytes of room before the last input byte, as the decoder
  // demands.
  int64_t size = static_cast<int64_t>(len) / 4 * 3 + 8;
  return size < 100 ? 100 : static_cast<int>(size);
}
}  // namespace

int CBase64::CalcBase64EncDataLen(int length) {
  int64_t n = length < 0 ? 0 : length;
  // The + 2 counts lines of 55 and 56 bytes as full, since padding brings them to 76 characters
  // too. For 100 bytes: 136 characters, 2 for one line break and 1 for the zero make 139.
  int64_t need = static_cast<int64_t>(platform::Base64EncodedSize(static_cast<size_t>(n))) + 2 * ((n + 2) / 57) + 1;
  return need > INT_MAX ? -1 : static_cast<int>(need);
}

int CBase64::Base64Encode(const char* data, int length, char* buffer, int bufferSize) {
  if (buffer == nullptr || bufferSize <= 0) {
    CDT_ASSERT(buffer != nullptr && bufferSize > 0);
    return 0;
  }
  // Clearing comes before the remaining checks, so a refused call leaves an empty text, and a
  // successful one finds its terminating zero already in place.
  memset(buffer, 0, static_cast<size_t>(bufferSize));
  int need = CalcBase64EncDataLen(length);
  if (length < 0 || (data == nullptr && length > 0) || need < 0 || need > bufferSize) {
    CDT_ASSERT(length >= 0 && (data != nullptr || length == 0) && need >= 0 && need <= bufferSize);
    return 0;
  }
  // The text is built a line at a time; a line that comes out full (76
  // characters, padding included) is followed by CR LF.
  char* out = buffer;
  for (int i = 0; i < length; i += kLineBytes) {
    // With 100 bytes the first round takes 57 and writes 76 characters plus CR LF; the second
    // takes 43 and writes 60 without a break.
    int n = length - i < kLineBytes ? length - i : kLineBytes;
    size_t chars = platform::Base64EncodeTo(data + i, static_cast<size_t>(n), out);
    out += chars;
    if (chars == kLineChars) {
      *out++ = '\r';
      *out++ = '\n';
    }
  }
  return 1;
}

char* CBase64::base64Encode(const char* data, unsigned length) {
  if (data == nullptr) {
    return nullptr;
  }
  size_t chars = platform::Base64EncodedSize(length);
  char* out = new (std::nothrow) char[chars + 1];
  if (out == nullptr) {
    return nullptr;
  }
  platform::Base64EncodeTo(data, length, out);
  out[chars] = '\0';
  return out;
}

CStringEx CBase64::Encode(const CStringEx& text) {
  CStringEx result;
  int len = text.GetLength();
  if (len == 0) {
    return result;
  }
  int chars = static_cast<int>(platform::Base64EncodedSize(static_cast<size_t>(len)));
  char* out = result.GetBuffer(chars);
  platform::Base64EncodeTo(text.c_str(), static_cast<size_t>(len), out);
  out[chars] = '\0';
  return result;
}

int CBase64::base64_decode_EX(const char* text, int length, char* output, int size, bool lenient) {
  if (text == nullptr || output == nullptr || length < 0) {
    return -1;
  }
  // A negative size becomes zero room; cast directly it would turn into a huge one.
  size_t cap = size < 0 ? 0 : static_cast<size_t>(size);
  return platform::Base64DecodeText(text, static_cast<size_t>(length), reinterpret_cast<uint8_t*>(output), cap,
                                    lenient, platform::Base64Room::kBeforeEachInput);
}

CStringEx CBase64::Decode(const CStringEx& text) {
  int len = text.GetLength();
  if (len == 0) {
    return CStringEx();
  }
  std::vector<char> scratch(static_cast<size_t>(DecodeScratchSize(len)), 0);
  // The last scratch byte is withheld from the decoder and stays zero, so the text built below
  // always ends inside the buffer.
  int n = base64_decode_EX(text.c_str(), len, scratch.data(), static_cast<int>(scratch.size()) - 1, false);
  if (n < 0) {
    return CStringEx();
  }
  return CStringEx(scratch.data());
}

bool CBase64::Decode(const CStringEx& text, char* output, int outSize, int& count) {
  int len = text.GetLength();
  if (len == 0) {
    return false;
  }
  std::vector<char> scratch(static_cast<size_t>(DecodeScratchSize(len)), 0);
  int n = base64_decode_EX(text.c_str(), len, scratch.data(), static_cast<int>(scratch.size()) - 1, false);
  // The fit is tested before anything is copied, which is what keeps output and count untouched on
  // failure.
  if (n < 0 || n > outSize || (output == nullptr && n > 0)) {
    return false;
  }
  if (n > 0) {
    memcpy(output, scratch.data(), static_cast<size_t>(n));
  }
  count = n;
  return true;
}
