#include "base64ex.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "debugtrace.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineChars = 76;

enum : signed char { kSkip = -1, kEnd = -2, kInvalid = -3 };

struct DecodeTable {
  signed char value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; i++) {
      value[i] = kInvalid;
    }
    for (int i = 0; i < 64; i++) {
      value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) {
      value[c] = kSkip;
    }
    value[static_cast<unsigned char>('=')] = kEnd;
    value[0] = kEnd;
  }
};
constexpr DecodeTable kDecode;

// Characters of the unbroken text of n bytes (padding included).
int64_t EncodedChars(int64_t n) { return (n + 2) / 3 * 4; }

// Unbroken text of n bytes into out, which holds EncodedChars(n) bytes.
void EncodePlain(const unsigned char* in, size_t n, char* out) {
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  size_t rest = n - i;
  if (rest == 0) {
    return;
  }
  uint32_t v = uint32_t{in[i]} << 16;
  if (rest == 2) {
    v |= uint32_t{in[i + 1]} << 8;
  }
  *out++ = kAlphabet[(v >> 18) & 63];
  *out++ = kAlphabet[(v >> 12) & 63];
  *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  *out++ = '=';
}

// Room for a strict decode of len text bytes, so that the room check never
// stops it early.
int DecodeScratchSize(int len) {
  int64_t size = static_cast<int64_t>(len) / 4 * 3 + 8;
  return size < 100 ? 100 : static_cast<int>(size);
}
}  // namespace

int CBase64::CalcBase64EncDataLen(int length) {
  int64_t n = length < 0 ? 0 : length;
  int64_t need = EncodedChars(n) + 2 * ((n + 2) / 57) + 1;
  return need > INT_MAX ? -1 : static_cast<int>(need);
}

int CBase64::Base64Encode(const char* data, int length, char* buffer, int bufferSize) {
  if (buffer == nullptr || bufferSize <= 0) {
    CDT_ASSERT(buffer != nullptr && bufferSize > 0);
    return 0;
  }
  memset(buffer, 0, static_cast<size_t>(bufferSize));
  int need = CalcBase64EncDataLen(length);
  if (length < 0 || (data == nullptr && length > 0) || need < 0 || need > bufferSize) {
    CDT_ASSERT(length >= 0 && (data != nullptr || length == 0) && need >= 0 && need <= bufferSize);
    return 0;
  }
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
  char* out = buffer;
  int lineChars = 0;
  int written = 0;  // alphabet and pad characters, line breaks not counted
  auto put = [&](char c) {
    *out++ = c;
    written++;
    if (++lineChars == kLineChars) {
      *out++ = '\r';
      *out++ = '\n';
      lineChars = 0;
    }
  };
  uint32_t acc = 0;
  int bits = 0;
  for (int i = 0; i < length; i++) {
    acc = (acc << 8) | in[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      put(kAlphabet[(acc >> bits) & 63]);
    }
  }
  if (bits > 0) {
    put(kAlphabet[(acc << (6 - bits)) & 63]);
  }
  while (written % 4 != 0) {
    put('=');
  }
  return 1;
}

char* CBase64::base64Encode(const char* data, unsigned length) {
  if (data == nullptr) {
    return nullptr;
  }
  size_t chars = static_cast<size_t>(EncodedChars(length));
  char* out = new (std::nothrow) char[chars + 1];
  if (out == nullptr) {
    return nullptr;
  }
  EncodePlain(reinterpret_cast<const unsigned char*>(data), length, out);
  out[chars] = '\0';
  return out;
}

CStringEx CBase64::Encode(const CStringEx& text) {
  CStringEx result;
  int len = text.GetLength();
  if (len == 0) {
    return result;
  }
  int chars = static_cast<int>(EncodedChars(len));
  char* out = result.GetBuffer(chars);
  EncodePlain(reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<size_t>(len), out);
  out[chars] = '\0';
  return result;
}

int CBase64::base64_decode_EX(const char* text, int length, char* output, int size, bool lenient) {
  if (text == nullptr || output == nullptr || length < 0) {
    return -1;
  }
  unsigned char* out = reinterpret_cast<unsigned char*>(output);
  int written = 0;
  uint32_t acc = 0;
  int pending = 0;
  for (int i = 0; i < length; i++) {
    if (static_cast<int64_t>(written) + 3 > size) {
      break;  // fewer than 3 bytes of room left
    }
    int v = kDecode.value[static_cast<unsigned char>(text[i])];
    if (v == kSkip) {
      continue;
    }
    if (v == kEnd) {
      break;
    }
    if (v == kInvalid) {
      if (!lenient) {
        return -1;
      }
      continue;
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++pending == 4) {
      out[written++] = static_cast<unsigned char>(acc >> 16);
      out[written++] = static_cast<unsigned char>(acc >> 8);
      out[written++] = static_cast<unsigned char>(acc);
      acc = 0;
      pending = 0;
    }
  }
  // A single pending value carries no whole byte and is dropped.
  if (pending == 3 && static_cast<int64_t>(size) - written >= 2) {
    out[written++] = static_cast<unsigned char>(acc >> 10);
    out[written++] = static_cast<unsigned char>(acc >> 2);
  } else if (pending == 2 && static_cast<int64_t>(size) - written >= 1) {
    out[written++] = static_cast<unsigned char>(acc >> 4);
  }
  if (written < size) {
    out[written] = 0;
  }
  return written;
}

CStringEx CBase64::Decode(const CStringEx& text) {
  int len = text.GetLength();
  if (len == 0) {
    return CStringEx();
  }
  std::vector<char> scratch(static_cast<size_t>(DecodeScratchSize(len)), 0);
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
  if (n < 0 || n > outSize || (output == nullptr && n > 0)) {
    return false;
  }
  if (n > 0) {
    memcpy(output, scratch.data(), static_cast<size_t>(n));
  }
  count = n;
  return true;
}
