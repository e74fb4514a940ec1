/*
 * Turns the text of a preset-list reply into numbered entries, walking it one semicolon-terminated
 * field at a time.
 */
#include "PresetList.h"

#include <cstdlib>

void PresetList::Parse(const std::string& reply) {
  clear();
  const size_t num = reply.find("num=");
  if (num == std::string::npos) return;
  const size_t end = reply.find(';', num + 4);
  if (end == std::string::npos) return;
  const long count = std::strtol(reply.substr(num + 4, end - num - 4).c_str(), nullptr, 10);
  std::string rest = reply;
  for (long i = 0; i < count; ++i) {
    const size_t cut = rest.find(';');
    // Without a ";" every further round does nothing either.
    if (cut == std::string::npos) break;
    // The first round drops the header, later ones the entry before: "num=2;1:Gate;2:Yard;"
    // becomes "1:Gate;2:Yard;", then "2:Yard;". An entry without its closing semicolon is not
    // added.
    rest.erase(0, cut + 1);
    const size_t colon = rest.find(':');
    if (colon == std::string::npos) continue;
    const size_t semi = rest.find(';', colon + 1);
    if (semi == std::string::npos) continue;
    const long number = std::strtol(rest.c_str(), nullptr, 10);
    if (number >= 1 && number <= kMaxPreset)
      push_back({static_cast<int>(number), rest.substr(colon + 1, semi - colon - 1)});
  }
}
