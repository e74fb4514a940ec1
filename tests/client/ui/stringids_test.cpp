// Every [String] id the program's sources look up is in both language packs:
// a missing one shows as an empty caption (the add-device list's headers did).
// Ids are collected from the lookups with a literal id and from the kStr*
// constants that name string ids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string SourceDir() {
  const char* dir = std::getenv("VYR_SOURCE_DIR");
  return dir ? dir : "";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The ids of a pack's [String] section.
std::set<int> PackStrings(const fs::path& path) {
  std::set<int> ids;
  std::istringstream in(ReadAll(path));
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find('=');
    if (section != "String" || eq == std::string::npos || eq == 0) continue;
    const std::string key = line.substr(0, eq);
    if (key.find_first_not_of("0123456789") == std::string::npos) ids.insert(std::atoi(key.c_str()));
  }
  return ids;
}

// id -> the first source file that looks it up.
std::map<int, std::string> LookedUpIds(const fs::path& root) {
  // GetString(4014), LiveString(116), Text(4014), Text(mLang, 232), S(12).
  static const std::regex kCall(R"(\b(?:GetString|LiveString|Text|S)\((?:[A-Za-z_][\w.>-]*,\s*)?(\d+)\))");
  static const std::regex kConstant(R"(\bconstexpr\s+(?:unsigned\s+)?int\s+kStr\w*\s*=\s*(\d+)\s*;)");
  std::map<int, std::string> ids;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string text = ReadAll(entry.path());
    for (const std::regex* re : {&kCall, &kConstant}) {
      for (std::sregex_iterator it(text.begin(), text.end(), *re), end; it != end; ++it)
        ids.emplace(std::stoi((*it)[1].str()), fs::relative(entry.path(), root).string());
    }
  }
  return ids;
}

TEST(StringIds, EveryIdTheProgramLooksUpIsInBothPacks) {
  const fs::path source = SourceDir();
  ASSERT_FALSE(source.empty()) << "VYR_SOURCE_DIR is not set";
  const std::map<int, std::string> ids = LookedUpIds(source / "client");
  // The scan finds the program's lookups at all (a broken pattern finds none).
  ASSERT_GT(ids.size(), 100u);
  ASSERT_TRUE(ids.count(4014)) << "the add-device list's first header";
  for (const char* pack : {"1033.lng", "2052.lng"}) {
    const std::set<int> strings = PackStrings(source / "client/res/lang" / pack);
    ASSERT_FALSE(strings.empty()) << pack;
    for (const auto& [id, file] : ids) EXPECT_TRUE(strings.count(id)) << pack << " lacks " << id << " (" << file << ")";
  }
}

}  // namespace
