#pragma once
// Base64 (standard alphabet, padded) through libcrypto: the test helpers'
// independent oracle, never the code under test.
#include <string>
#include <string_view>

namespace vyrtest {

std::string OracleBase64Encode(std::string_view data);
// Surrounding blanks are ignored; "" for text that is not Base64.
std::string OracleBase64Decode(std::string_view text);

}  // namespace vyrtest
