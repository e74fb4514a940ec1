// Base64 (RFC 4648). Encoding works on three bytes at a time through a table;
// decoding goes through one 256-entry table of values and classes.
#include "platform/base64.h"

#include <cstring>

namespace platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// All classes are negative, so one sign test separates them from the values 0 to 63.
enum : signed char { kInvalid = -1, kSkip = -2, kEnd = -3 };

struct DecodeTable {
  signed char value[256];
  constexpr DecodeTable() : value() {
    // Blanks, "=" and zero stay kInvalid here; only ClassTable tells them apart. GroupValue
    // therefore refuses a group holding any of them.
    for (signed char& v : value) v = kInvalid;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
};
constexpr DecodeTable kValues;

// The decoders' classes: blanks skipped, "=" and zero end the text.
struct ClassTable {
  signed char value[256];
  constexpr ClassTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kValues.value[i];
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) value[c] = kSkip;
    value[static_cast<unsigned char>('=')] = kEnd;
    value[0] = kEnd;
  }
};
constexpr ClassTable kClasses;

// The two characters of every 12-bit value: a group of three bytes takes two
// look-ups instead of four.
struct PairTable {
  char pair[4096][2];
  constexpr PairTable() : pair() {
    for (int i = 0; i < 4096; ++i) {
      pair[i][0] = kAlphabet[i >> 6];
      pair[i][1] = kAlphabet[i & 63];
    }
  }
};
constexpr PairTable kPairs;

// v holds 24 bits, first byte highest. "Man" is 0x4D616E: the upper half 0x4D6 gives "TW", the
// lower half 0x16E gives "Fu".
inline void EncodeGroup(uint32_t v, char* out) {
  memcpy(out, kPairs.pair[(v >> 12) & 0xFFF], 2);
  memcpy(out + 2, kPairs.pair[v & 0xFFF], 2);
}

// Values of a group of four alphabet characters, or a negative number when
// any of them is outside the alphabet.
inline int32_t GroupValue(const unsigned char* in) {
  int32_t a = kValues.value[in[0]], b = kValues.value[in[1]], c = kValues.value[in[2]], d = kValues.value[in[3]];
  // A negative entry keeps its sign bit through the OR, so one test covers all four. Valid groups
  // fit in 24 bits and can't be mistaken for -1.
  if ((a | b | c | d) < 0) return -1;
  return (a << 18) | (b << 12) | (c << 6) | d;
}

// Foreign characters as zero bits (Base64DecodeGroups).
struct ZeroTable {
  uint8_t value[256];
  constexpr ZeroTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kValues.value[i] < 0 ? 0 : static_cast<uint8_t>(kValues.value[i]);
  }
};
constexpr ZeroTable kZeroValues;

}  // namespace

size_t Base64EncodeTo(const void* data, size_t size, char* out) {
  const auto* in = static_cast<const uint8_t*>(data);
  char* start = out;
  size_t i = 0;
  for (; i + 3 <= size; i += 3, out += 4)
    EncodeGroup((uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2], out);
  size_t rest = size - i;
  if (rest > 0) {
    // The absent bytes count as zero bits, and the characters made only of them are overwritten
    // with "=". A lone "M" encodes as "TQAA" and becomes "TQ==".
    uint32_t v = uint32_t{in[i]} << 16;
    if (rest == 2) v |= uint32_t{in[i + 1]} << 8;
    EncodeGroup(v, out);
    out[3] = '=';
    if (rest == 1) out[2] = '=';
    out += 4;
  }
  return static_cast<size_t>(out - start);
}

int Base64Value(unsigned char c) { return kValues.value[c]; }

int Base64DecodeText(const char* text, size_t len, uint8_t* out, size_t cap, bool lenient, Base64Room room) {
  size_t written = 0;
  uint32_t acc = 0;
  // Number of characters gathered in acc since the last whole group, 0 to 3 between inputs.
  int pending = 0;
  // Set only when decoding stops for room, not at "=" or zero, since those still let a partial
  // group be written at the end.
  bool ended = false;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < len; ++i) {
    // Whole groups of alphabet characters with room for them: no byte-wise
    // rules apply, so they go in one step.
    while (pending == 0 && i + 4 <= len && written + 3 <= cap) {
      int32_t v = GroupValue(in + i);
      // Nothing has been consumed yet, so the byte-wise code below rereads this group and applies
      // the skip, end and error rules.
      if (v < 0) break;
      out[written++] = static_cast<uint8_t>(v >> 16);
      out[written++] = static_cast<uint8_t>(v >> 8);
      out[written++] = static_cast<uint8_t>(v);
      i += 4;
    }
    // The group loop may have used up the text after the for condition was checked.
    if (i >= len) break;
    // This applies even to blanks and to a short last group. With cap 4, "TWFuTQ==" stops here
    // after 3 bytes, while kAtEachGroup goes on and writes the fourth from "TQ".
    if (room == Base64Room::kBeforeEachInput && written + 3 > cap) {
      ended = true;
      break;
    }
    int v = kClasses.value[static_cast<unsigned char>(text[i])];
    if (v == kSkip) continue;
    if (v == kEnd) break;
    if (v == kInvalid) {
      if (!lenient) return -1;
      continue;
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++pending < 4) continue;
    pending = 0;
    // The completed group is dropped whole; no part of it is written.
    if (written + 3 > cap) {
      ended = true;
      break;
    }
    out[written++] = static_cast<uint8_t>(acc >> 16);
    out[written++] = static_cast<uint8_t>(acc >> 8);
    out[written++] = static_cast<uint8_t>(acc);
    acc = 0;
  }
  // Three characters carry 18 bits, of which the lowest 2 are dropped: "TWE" gives "Ma". Two
  // characters carry 12 bits and lose 4. If both bytes of a three-character tail don't fit,
  // neither is written.
  if (!ended && pending == 3 && written + 2 <= cap) {
    out[written++] = static_cast<uint8_t>(acc >> 10);
    out[written++] = static_cast<uint8_t>(acc >> 2);
  } else if (!ended && pending == 2 && written + 1 <= cap) {
    out[written++] = static_cast<uint8_t>(acc >> 4);
  }
  if (written < cap) out[written] = 0;
  return static_cast<int>(written);
}

void Base64DecodeGroups(const char* text, size_t groups, uint8_t* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  const uint8_t* z = kZeroValues.value;
  for (size_t g = 0; g < groups; ++g, in += 4, out += 3) {
    // Padding doesn't shorten the output: "TQ==" writes 4D 00 00, so out needs 3 bytes for every
    // group and the caller must work out the real length.
    uint32_t v = (uint32_t{z[in[0]]} << 18) | (uint32_t{z[in[1]]} << 12) | (uint32_t{z[in[2]]} << 6) | z[in[3]];
    out[0] = static_cast<uint8_t>(v >> 16);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v);
  }
}

std::string Base64EncodeLine(const void* data, size_t size) {
  std::string out(Base64EncodedSize(size), '\0');
  if (size > 0) Base64EncodeTo(data, size, out.data());
  return out;
}

bool Base64DecodeLine(std::string_view text, std::string* out) {
  // Cleared up front so that each failure leaves *out empty; text must therefore not be a view
  // into *out. Empty text passes and gives an empty result.
  out->clear();
  if (text.size() % 4 != 0) return false;
  std::string result(text.size() / 4 * 3, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = 0;
  size_t i = 0;
  // Every group but the last holds four alphabet characters.
  for (; i + 4 < text.size(); i += 4) {
    int32_t v = GroupValue(in + i);
    if (v < 0) return false;
    result[n++] = static_cast<char>(v >> 16);
    result[n++] = static_cast<char>(v >> 8);
    result[n++] = static_cast<char>(v);
  }
  if (i < text.size()) {
    int pad = 0;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      int d = Base64Value(static_cast<unsigned char>(c));
      // "=" is accepted only in the last two places, and once one is seen nothing else may follow:
      // "TQ=A" and "T===" are both refused.
      if (c == '=' && j >= 2) {
        ++pad;
        d = 0;
      } else if (d < 0 || pad > 0) {
        return false;
      }
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    result[n++] = static_cast<char>((v >> 16) & 0xFF);
    // Each "=" takes one byte off the group: no padding gives 3 bytes, one gives 2, two give 1.
    if (pad < 2) result[n++] = static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) result[n++] = static_cast<char>(v & 0xFF);
  }
  // result was sized for unpadded text, so the bytes that padding left unused are cut off.
  result.resize(n);
  *out = std::move(result);
  return true;
}

}  // namespace platform
