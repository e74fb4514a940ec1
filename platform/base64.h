#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding): the one implementation
// every library calls. Each library keeps its exported names and its own
// framing (line breaks, room rules, leniency) as thin calls onto these.
// No state: any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Characters of the unbroken text of size bytes, padding included.
constexpr size_t Base64EncodedSize(size_t size) { return (size + 2) / 3 * 4; }

// Unbroken text of size bytes into out, which holds Base64EncodedSize(size)
// characters; no terminator. Returns the characters written.
size_t Base64EncodeTo(const void* data, size_t size, char* out);

// 6-bit value of an alphabet character; -1 for any other byte.
int Base64Value(unsigned char c);

// When a decoder with a bounded output stops for want of room.
enum class Base64Room {
  kBeforeEachInput,  // stop before the next input byte once fewer than 3 bytes remain
  kAtEachGroup,      // stop when a group of four completes and its 3 bytes do not fit
};

// Decodes at most len bytes of text into out (cap bytes). TAB, LF, VT, FF, CR
// and space are skipped; "=" and a zero byte end the input; any other foreign
// byte gives -1, or is skipped when lenient. A trailing group of 2 or 3
// characters gives 1 or 2 bytes when they fit (and decoding did not stop for
// room); a single one is dropped. A zero byte follows the output when there is
// room. Returns the bytes written (zero not counted), or -1.
int Base64DecodeText(const char* text, size_t len, uint8_t* out, size_t cap, bool lenient, Base64Room room);

// Decodes groups complete groups of four characters of text into out (3
// bytes a group), any character outside the alphabet, "=" included, counting
// as zero bits: the reading of cameras' parameter-set texts.
void Base64DecodeGroups(const char* text, size_t groups, uint8_t* out);

// The Base64 of the stored secrets (platform/protect): one line, padded.
std::string Base64EncodeLine(const void* data, size_t size);
// Strict decoding of that form; false on any other character or bad padding.
bool Base64DecodeLine(std::string_view text, std::string* out);

}  // namespace platform
