// The shared library exports the four C functions and the exported classes
// (with their tables and type information), nothing else: no helper, no
// component class, no template code of the standard library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Returns an empty string when VYR_BINARY_DIR is unset, so each test asserts on that before it
// hands the path to dlopen or to a shell command.
std::string Library() {
  const char* bin = getenv("VYR_BINARY_DIR");
  return bin != nullptr ? std::string(bin) + "/vyrbase/libVyrBase.so" : std::string();
}

TEST(VyrBaseExports, CFunctionsByName) {
  const std::string lib = Library();
  ASSERT_FALSE(lib.empty()) << "run through ctest (VYR_BINARY_DIR names the build tree)";
  // RTLD_NOW makes the loader resolve every undefined function at once, so a missing one fails
  // here with a dlerror text and not later at a first call.
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const char* name : {"CreateNvrSurveillPoint", "DestoryNvrSurveillPoint", "FormatNewFile", "FormatRecType"}) {
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  }
  // dlsym takes the raw symbol name, so a C++ function has to be asked for in its mangled form,
  // here vyrbase::CreateFileDir(char const*).
  EXPECT_EQ(dlsym(handle, "_ZN7vyrbase13CreateFileDirEPKc"), nullptr) << "the path functions stay inside";
  // A point made and destroyed through the C functions.
  using Create = void* (*)();
  using Destroy = void (*)(void*);
  auto create = reinterpret_cast<Create>(dlsym(handle, "CreateNvrSurveillPoint"));
  auto destroy = reinterpret_cast<Destroy>(dlsym(handle, "DestoryNvrSurveillPoint"));
  void* point = create();
  EXPECT_NE(point, nullptr);
  destroy(point);
  // The destroy function has to accept null; a crash here would end the whole test program.
  destroy(nullptr);
  dlclose(handle);
}

TEST(VyrBaseExports, OnlyThePublicNamesLeave) {
  const std::string lib = Library();
  ASSERT_FALSE(lib.empty());
  // -D reads the dynamic symbol table, -C demangles, and --defined-only drops the symbols the
  // library merely imports. The quotes keep a path with spaces in one argument.
  const std::string cmd = "nm -DC --defined-only '" + lib + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> names;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // A line reads "address type name", so the name starts after the second space. With a 16-digit
    // address the spaces are at 16 and 18 and the name begins at 19. Later spaces belong to the
    // demangled name and stay in it.
    const size_t at = text.find(' ', text.find(' ') + 1);
    if (at != std::string::npos) names.push_back(text.substr(at + 1));
  }
  pclose(pipe);
  ASSERT_FALSE(names.empty());
  const char* const allowed[] = {"CPlayer::",          "CRealPlayer::",        "CSurveillPoint::",
                                 "CNvrSurveillPoint::", "AlarmTextPayload::", "vtable for ",
                                 "typeinfo for ",       "typeinfo name for ",  "CreateNvrSurveillPoint",
                                 "DestoryNvrSurveillPoint", "FormatNewFile",  "FormatRecType"};
  bool sawPoint = false;
  for (const std::string& name : names) {
    bool ok = false;
    // rfind with position 0 matches only at the start of the name, so an allowed text in the
    // middle, such as in a template argument, does not count.
    for (const char* prefix : allowed) ok = ok || name.rfind(prefix, 0) == 0;
    EXPECT_TRUE(ok) << name;
    sawPoint = sawPoint || name == "CSurveillPoint::StartPreview()";
  }
  EXPECT_TRUE(sawPoint);
}

// Gives an empty list when the command can't be started and doesn't report its exit status, so
// callers must check that the lines they need are there.
std::vector<std::string> Lines(const std::string& cmd) {
  std::vector<std::string> out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    out.push_back(text);
  }
  pclose(pipe);
  return out;
}

// The global part of the version script: class prefixes ("CPlayer::") and
// exact names (quoted C++ names and the C functions).
struct MapNames {
  // The trailing "::" is kept, so "CPlayer::" can't match a longer class name that merely starts
  // with CPlayer.
  std::vector<std::string> prefixes;
  std::vector<std::string> exact;
  std::vector<std::string> cFunctions;
};

// Expects one entry per line. A file that can't be opened gives empty lists, which the caller's
// count of C functions catches.
MapNames ReadMap(const std::string& path) {
  MapNames m;
  std::ifstream in(path);
  std::string line;
  bool global = false;
  while (std::getline(in, line)) {
    const size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    std::string t = line.substr(b);
    // The labels switch the state for the lines that follow, so a "*;" under "local:" is never
    // taken as an exported name.
    if (t.rfind("global:", 0) == 0) global = true;
    if (t.rfind("local:", 0) == 0) global = false;
    if (!global || t.back() != ';') continue;
    t.pop_back();
    // "CPlayer::*;" has already lost its semicolon; dropping the star as well leaves "CPlayer::".
    // The size test refuses a bare "::*", which would leave no class name.
    if (t.size() > 3 && t.compare(t.size() - 3, 3, "::*") == 0) {
      m.prefixes.push_back(t.substr(0, t.size() - 1));
    } else if (t.front() == '"' && t.back() == '"') {
      m.exact.push_back(t.substr(1, t.size() - 2));
    } else if (t.find_first_of(" {}\"") == std::string::npos && t != "*") {
      m.cFunctions.push_back(t);
    }
  }
  return m;
}

TEST(VyrBaseExports, DynamicSymbolsAreThoseOfTheVersionScript) {
  const std::string lib = Library();
  const char* src = getenv("VYR_SOURCE_DIR");
  ASSERT_FALSE(lib.empty());
  ASSERT_NE(src, nullptr);
  const MapNames map = ReadMap(std::string(src) + "/vyrbase/vyrbase.map");
  ASSERT_EQ(map.cFunctions.size(), 4u);
  ASSERT_FALSE(map.prefixes.empty());
  // Several symbols can demangle to the same text, as the complete and base constructors of a
  // class do. The set merges them, so the counts below can be compared with 1.
  std::set<std::string> defined;
  for (const std::string& line : Lines("nm -DC --defined-only '" + lib + "'")) {
    const size_t at = line.find(' ', line.find(' ') + 1);
    if (at != std::string::npos) defined.insert(line.substr(at + 1));
  }
  ASSERT_FALSE(defined.empty());
  for (const std::string& name : defined) {
    bool listed = std::find(map.exact.begin(), map.exact.end(), name) != map.exact.end() ||
                  std::find(map.cFunctions.begin(), map.cFunctions.end(), name) != map.cFunctions.end();
    for (const std::string& prefix : map.prefixes) listed = listed || name.rfind(prefix, 0) == 0;
    EXPECT_TRUE(listed) << name << " is exported but not in the version script";
  }
  // The opposite direction: a name listed in the script but no longer defined fails too, so stale
  // entries can't stay behind.
  for (const std::string& name : map.cFunctions) EXPECT_EQ(defined.count(name), 1u) << name;
  for (const std::string& name : map.exact) EXPECT_EQ(defined.count(name), 1u) << name;
  for (const std::string& prefix : map.prefixes) {
    bool any = false;
    for (const std::string& name : defined) any = any || name.rfind(prefix, 0) == 0;
    EXPECT_TRUE(any) << prefix;
  }
}

TEST(VyrBaseExports, LinksTheDeviceAndPlayerLibrariesNotTheCameraOne) {
  const std::string lib = Library();
  ASSERT_FALSE(lib.empty());
  bool net = false;
  bool player = false;
  // ldd lists indirect dependencies as well, so the checks in this loop also cover what the linked
  // libraries pull in. "not found" is its mark for a library the loader can't locate.
  for (const std::string& line : Lines("ldd '" + lib + "'")) {
    net = net || line.find("libkx_net.so") != std::string::npos;
    player = player || line.find("libkx_player.so") != std::string::npos;
    EXPECT_EQ(line.find("Strivo"), std::string::npos) << line;
    EXPECT_EQ(line.find("not found"), std::string::npos) << line;
  }
  EXPECT_TRUE(net);
  EXPECT_TRUE(player);
}

}  // namespace
