/*
 * Wraps libcrypto's block Base64 calls in strings, sizing the buffers up front and trimming them
 * to the real length.
 */
#include "support/base64_oracle.h"

#include <openssl/evp.h>

namespace vyrtest {

std::string OracleBase64Encode(std::string_view data) {
  // Four characters per started group of three, plus the NUL that EVP_EncodeBlock appends: 5 bytes
  // need 8 + 1.
  std::string out((data.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::string OracleBase64Decode(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "";
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t size = static_cast<size_t>(n);
  // "QQ==" decodes to 3 bytes; dropping one per '=' leaves the single real one.
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
  out.resize(size);
  return out;
}

}  // namespace vyrtest
