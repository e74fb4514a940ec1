#include "base64.h"

#include <vector>

namespace kxnet {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of an alphabet character, -1 otherwise.
int ValueOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsSkipped(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}
}  // namespace

int Base64Encode(const unsigned char* in, int inLen, char* out, int cap, int lineLen) {
  if (in == nullptr || out == nullptr || inLen < 0 || cap < 0) return -1;
  int written = 0;
  int run = 0;  // characters since the last line break
  int i = 0;
  bool ended = false;
  for (; inLen - i >= 3; i += 3) {
    if (written + 4 > cap) {
      ended = true;
      break;
    }
    unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out[written++] = kAlphabet[(v >> 18) & 63];
    out[written++] = kAlphabet[(v >> 12) & 63];
    out[written++] = kAlphabet[(v >> 6) & 63];
    out[written++] = kAlphabet[v & 63];
    run += 4;
    if (lineLen > 0 && run >= lineLen && written < cap) {
      out[written++] = '\n';
      run = 0;
    }
  }
  int rest = inLen - i;
  if (!ended && rest > 0 && written + 4 <= cap) {
    unsigned v = in[i] << 16;
    if (rest == 2) v |= in[i + 1] << 8;
    out[written++] = kAlphabet[(v >> 18) & 63];
    out[written++] = kAlphabet[(v >> 12) & 63];
    out[written++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[written++] = '=';
    run += 4;
  }
  if (lineLen > 0 && run > 0 && written < cap) out[written++] = '\n';
  if (written < cap) out[written] = '\0';
  return written;
}

int Base64Decode(const char* in, int inLen, unsigned char* out, int cap, bool lenient) {
  if (in == nullptr || out == nullptr || inLen < 0 || cap < 0) return -1;
  int values[4];
  int count = 0;
  int written = 0;
  bool ended = false;
  for (int i = 0; i < inLen; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '\0' || c == '=') break;
    if (IsSkipped(c)) continue;
    int v = ValueOf(c);
    if (v < 0) {
      if (lenient) continue;
      return -1;
    }
    values[count++] = v;
    if (count < 4) continue;
    count = 0;
    if (written + 3 > cap) {
      ended = true;
      break;
    }
    out[written++] = static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4));
    out[written++] = static_cast<unsigned char>((values[1] << 4) | (values[2] >> 2));
    out[written++] = static_cast<unsigned char>((values[2] << 6) | values[3]);
  }
  if (!ended && count == 3 && written + 2 <= cap) {
    out[written++] = static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4));
    out[written++] = static_cast<unsigned char>((values[1] << 4) | (values[2] >> 2));
  } else if (!ended && count == 2 && written + 1 <= cap) {
    out[written++] = static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4));
  }
  if (written < cap) out[written] = '\0';
  return written;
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
