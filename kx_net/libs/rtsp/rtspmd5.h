#pragma once
// MD5 (RFC 1321) for RTSP Digest authentication, and the lower-case hex text
// of a digest. kx_net keeps its own copy: it links no other library's MD5.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kxnet {

struct MD5_CTX {
  uint32_t state[4];
  uint32_t count[2];  // bit count, low word first
  uint8_t buffer[64];
};

void MD5Init(MD5_CTX* ctx);
void MD5Update(MD5_CTX* ctx, const uint8_t* data, size_t length);
void MD5Final(uint8_t digest[16], MD5_CTX* ctx);

// 32 lower-case hex characters of the MD5 of text's bytes.
std::string Md5Hex(const std::string& text);

}  // namespace kxnet
