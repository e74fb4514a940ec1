// The one MD5 of the tree, against RFC 1321 and libcrypto as the oracle. The
// vector tables of the libraries' former copies are folded in here.
#include "platform/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace {

std::string OracleHex(const std::string& data) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kDigits[d[i] >> 4];
    out += kDigits[d[i] & 15];
  }
  return out;
}

std::string Binary(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 31 + (i >> 8));
  return s;
}

TEST(Md5, Rfc1321Vectors) {
  struct Case {
    const char* in;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // Digest authentication's HA1 of the camera tests.
      {"user::pw", "08a27b9a55dca5ac5f0a2bc7361c514d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::Md5Hex(c.in), c.hex) << c.in;
    char hex[33];
    platform::Md5HexTo(c.in, std::string(c.in).size(), hex);
    EXPECT_STREQ(hex, c.hex) << c.in;
  }
}

// Sizes around the padding edges (55, 56, 63, 64, 119, 120) and several
// blocks, binary bytes including zeros.
TEST(Md5, BinaryInputMatchesLibcrypto) {
  for (size_t size : {0, 1, 2, 3, 55, 56, 57, 63, 64, 65, 119, 120, 121, 128, 1000, 4096 + 7}) {
    std::string data = Binary(size);
    EXPECT_EQ(platform::Md5Hex(data), OracleHex(data)) << size;
  }
}

// Any cut of the input into Update calls gives the one-shot digest.
TEST(Md5, PiecesDoNotChangeTheDigest) {
  std::string big = Binary(1000);
  for (size_t piece : {1, 3, 63, 64, 65, 512}) {
    platform::Md5Context ctx;
    platform::Md5Init(&ctx);
    for (size_t off = 0; off < big.size(); off += piece)
      platform::Md5Update(&ctx, big.data() + off, std::min(piece, big.size() - off));
    uint8_t d[16], whole[16];
    platform::Md5Final(&ctx, d);
    platform::Md5(big.data(), big.size(), whole);
    EXPECT_EQ(0, memcmp(d, whole, 16)) << piece;
  }
}

}  // namespace
