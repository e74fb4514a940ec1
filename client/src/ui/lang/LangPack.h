#pragma once
// One language pack in memory: an INI text of "[section]" and "key=value"
// lines read with the private-profile rules (names without regard to case,
// the first duplicate section or key wins, values trimmed and unquoted).
// The pack files are UTF-8; one that is not is read as GBK.
#include <map>
#include <memory>
#include <string>
#include <string_view>

class LangPack {
 public:
  // The pack of a file; null when it cannot be read.
  static std::shared_ptr<const LangPack> Load(const std::string& path);
  // The pack of a text already in memory.
  static std::shared_ptr<const LangPack> FromText(std::string_view text);

  // True and the value when section/key exists.
  bool Get(std::string_view section, std::string_view key, std::string* value) const;

 private:
  // Keys are lower-cased names.
  std::map<std::string, std::map<std::string, std::string>, std::less<>> sections_;
};
