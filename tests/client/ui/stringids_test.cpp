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
#include <tuple>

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

// section -> key -> value, as the pack file has them (first wins).
using Pack = std::map<std::string, std::map<std::string, std::string>>;
Pack ReadPack(const fs::path& path) {
  Pack pack;
  std::istringstream in(ReadAll(path));
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      section = line.substr(1, line.find(']') - 1);
      pack[section];
      continue;
    }
    const size_t eq = line.find('=');
    if (section.empty() || eq == std::string::npos || eq == 0) continue;
    pack[section].emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return pack;
}

// The ids of a pack's [String] section.
std::set<int> PackStrings(const fs::path& path) {
  std::set<int> ids;
  const Pack pack = ReadPack(path);
  const auto strings = pack.find("String");
  if (strings == pack.end()) return ids;
  for (const auto& [key, value] : strings->second)
    if (key.find_first_not_of("0123456789") == std::string::npos) ids.insert(std::atoi(key.c_str()));
  return ids;
}

// Whether a TranslateWindow or TranslateMenu call of the text names its
// section by kDialogId or kTemplateId.
bool TranslatesByConstant(const std::string& text) {
  for (const char* call : {"TranslateWindow(", "TranslateMenu("}) {
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
      const std::string args = text.substr(at, text.find(';', at) - at);
      if (args.find("kDialogId") != std::string::npos || args.find("kTemplateId") != std::string::npos) return true;
    }
  }
  return false;
}

// section -> the first source file that translates a window or menu with it:
// a literal section ("373", 368u) or the file's (or its header's) kDialogId
// or kTemplateId; device pages name their section as their template id.
std::map<std::string, std::string> TranslatedSections(const fs::path& root) {
  static const std::regex kLiteral(R"re(\bTranslate(?:Window|Menu)\([^,()]+,\s*"?(\d+)"?u?\))re");
  static const std::regex kConstant(R"(\bk(?:Dialog|Template)Id\s*=\s*(\d+)\s*;)");
  static const std::regex kDevicePage(R"(:\s*public\s+(?:DevicePageBase|OnvifPageBase|VumoPageBase)\b)");
  std::map<std::string, std::string> sections;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string text = ReadAll(entry.path());
    const std::string file = fs::relative(entry.path(), root).string();
    for (std::sregex_iterator it(text.begin(), text.end(), kLiteral), end; it != end; ++it)
      sections.emplace((*it)[1].str(), file);
    fs::path header = entry.path();
    header.replace_extension(".h");
    const std::string headerText = ext == ".cpp" && fs::exists(header) ? ReadAll(header) : "";
    const bool byConstant = TranslatesByConstant(text) || std::regex_search(text, kDevicePage) ||
                            std::regex_search(headerText, kDevicePage);
    if (!byConstant) continue;
    for (const std::string* t : {&text, &headerText}) {
      for (std::sregex_iterator it(t->begin(), t->end(), kConstant), end; it != end; ++it)
        sections.emplace((*it)[1].str(), file);
    }
  }
  return sections;
}

// Windows whose texts are their own (built in, in one language) and not
// looked up in the packs: the NVR edit dialog, the log-in wait dialog, the
// player page, the tab control's item dialog, the download dialog, and the
// camera setting pages but the wired network and status pages.
const std::set<std::string> kBuiltInTexts = {"361", "1087", "375", "500", "1100", "317", "319", "320",
                                             "321", "322", "323", "325", "326", "327"};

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

// Every section a window or menu is translated with is in both packs, and
// the two packs hold the same sections with the same keys: a key only one
// pack has leaves a control empty or in the other language after a switch.
TEST(StringIds, EverySectionTheProgramTranslatesIsInBothPacksWithTheSameKeys) {
  const fs::path source = SourceDir();
  ASSERT_FALSE(source.empty()) << "VYR_SOURCE_DIR is not set";
  const std::map<std::string, std::string> sections = TranslatedSections(source / "client");
  // The scan finds the translated windows at all.
  ASSERT_TRUE(sections.count("368")) << "the user page";
  ASSERT_TRUE(sections.count("1005")) << "the device tree's menu";
  ASSERT_TRUE(sections.count("316")) << "a device page";
  const Pack english = ReadPack(source / "client/res/lang/1033.lng");
  const Pack chinese = ReadPack(source / "client/res/lang/2052.lng");
  for (const auto& [section, file] : sections) {
    if (kBuiltInTexts.count(section)) continue;
    EXPECT_TRUE(english.count(section)) << "1033.lng lacks [" << section << "] (" << file << ")";
    EXPECT_TRUE(chinese.count(section)) << "2052.lng lacks [" << section << "] (" << file << ")";
  }
  for (const auto& [one, other, name] : {std::tuple{&english, &chinese, "2052.lng"}, std::tuple{&chinese, &english, "1033.lng"}}) {
    for (const auto& [section, keys] : *one) {
      if (section == "settings" || section == "String") continue;
      const auto there = other->find(section);
      if (there == other->end()) {
        ADD_FAILURE() << name << " lacks [" << section << "]";
        continue;
      }
      for (const auto& [key, value] : keys) {
        EXPECT_TRUE(there->second.count(key)) << name << " lacks [" << section << "] " << key;
        EXPECT_FALSE(value.empty()) << "[" << section << "] " << key << " is empty";
      }
    }
  }
}

}  // namespace
