#pragma once
// MD5 (RFC 1321): the one implementation every library calls, for Digest
// authentication, body keys and file sums. State lives with the caller: any
// thread, one context per thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// 88 bytes, laid out as the contexts the libraries' exported classes embed.
struct Md5Context {
  uint32_t state[4];
  uint32_t count[2];  // message length in bits: low word, high word
  uint8_t buffer[64];
};

void Md5Init(Md5Context* ctx);
// One 64-byte block into state (the compression function).
void Md5Transform(uint32_t state[4], const uint8_t block[64]);
void Md5Update(Md5Context* ctx, const void* data, size_t len);
// Pads, writes the digest; ctx must be Md5Init'ed again before reuse.
void Md5Final(Md5Context* ctx, uint8_t digest[16]);

void Md5(const void* data, size_t len, uint8_t digest[16]);
// 32 lower-case hex digits and a zero byte into hex (33 bytes).
void Md5HexTo(const void* data, size_t len, char hex[33]);
std::string Md5Hex(std::string_view data);

}  // namespace platform
