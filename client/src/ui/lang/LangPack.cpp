/*
 * Parses INI text into a map of sections and looks values up in it. Load reads a file whole and
 * hands it to FromText, which strips a byte order mark, converts the text if needed and walks it
 * line by line; Get lower-cases its arguments just as the parser lower-cased the names.
 */
#include "LangPack.h"

#include <cstdio>

#include "platform/gbk.h"

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // ASCII only: bytes of multi-byte UTF-8 characters are 0x80 or above and stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::shared_ptr<const LangPack> LangPack::Load(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  // A read error gives null, not a pack cut short.
  if (failed) return nullptr;
  return FromText(text);
}

std::shared_ptr<const LangPack> LangPack::FromText(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  std::string converted;
  // After this, text may point into converted, which therefore has to outlive the loop below. If
  // the conversion fails the bytes are parsed unchanged.
  if (!platform::IsValidUtf8(text) && platform::GbkToUtf8(text, &converted)) text = converted;

  auto pack = std::make_shared<LangPack>();
  std::map<std::string, std::string>* current = nullptr;  // null inside a duplicate section
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = Trim(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (!line.empty() && line.front() == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      auto [it, fresh] = pack->sections_.try_emplace(Lower(Trim(line.substr(1, close - 1))));
      current = fresh ? &it->second : nullptr;
      continue;
    }
    size_t eq = line.find('=');
    // Finding '=' proves the line is not empty, so front() is valid here.
    if (!current || eq == std::string_view::npos || line.front() == ';') continue;
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    // Quotes keep outer blanks: " a " yields a with a blank on each side. A lone quote is too
    // short to be a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (!key.empty()) current->try_emplace(Lower(key), value);
  }
  return pack;
}

bool LangPack::Get(std::string_view section, std::string_view key, std::string* value) const {
  auto s = sections_.find(Lower(section));
  if (s == sections_.end()) return false;
  auto k = s->second.find(Lower(key));
  if (k == s->second.end()) return false;
  *value = k->second;
  return true;
}
