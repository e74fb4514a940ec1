// Preset-list replies come from the camera: any bytes must parse without
// fault, into no more entries than the reply has ";", each numbered 1 to 209
// with a name that holds no ";".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "PresetList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  PresetList list;
  list.Parse(reply);
  if (list.size() > static_cast<size_t>(std::count(reply.begin(), reply.end(), ';'))) __builtin_trap();
  for (const PresetEntry& e : list) {
    if (e.number < 1 || e.number > PresetList::kMaxPreset) __builtin_trap();
    if (e.name.find(';') != std::string::npos) __builtin_trap();
  }
  return 0;
}
