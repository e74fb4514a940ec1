// Arbitrary bytes as the account service's reply to a log-in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "login_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Nimbrix::ParseLoginReply(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
