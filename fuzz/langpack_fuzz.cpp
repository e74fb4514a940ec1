// Language packs are files an operator may replace: any bytes (UTF-8, GBK or
// neither) must parse without fault, and a value found must be one the text
// holds on a line of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "LangPack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto pack = LangPack::FromText(text);
  if (!pack) __builtin_trap();
  const char* sections[] = {"settings", "String", "367", "1000", "0"};
  const char* keys[] = {"lcid", "desc", "0", "|0", "|1|0", "4029", "1"};
  for (const char* s : sections) {
    for (const char* k : keys) {
      std::string value;
      if (pack->Get(s, k, &value) && value.find('\n') != std::string::npos) __builtin_trap();
    }
  }
  return 0;
}
