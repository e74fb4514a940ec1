// The shared library exports exactly the names of its export table, unmangled.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Blank lines and '#' lines are skipped. If the file cannot be opened the set stays empty, which
// the size check in the test catches. The environment variable must be set, since a std::string
// cannot be built from null.
std::set<std::string> TableNames() {
  std::ifstream in(std::string(getenv("VYR_SOURCE_DIR")) + "/libvumo_net/exports.txt");
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') names.insert(line);
  return names;
}

std::set<std::string> DefinedDynamicSymbols(const std::string& lib) {
  std::string cmd = "nm -D --defined-only '" + lib + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::set<std::string> names;
  if (pipe == nullptr) return names;
  char buf[1024];
  while (fgets(buf, sizeof buf, pipe) != nullptr) {
    std::istringstream fields(buf);
    std::string addr, type, name;
    // A line such as "0000000000001130 T name" splits into three fields; lines with fewer are
    // passed over.
    if (!(fields >> addr >> type >> name)) continue;
    // Version nodes of the map are absolute symbols, not code.
    if (type == "A") continue;
    names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(Exports, SharedLibraryExportsExactlyTheTable) {
  ASSERT_NE(getenv("VYR_SOURCE_DIR"), nullptr);
  ASSERT_NE(getenv("VYR_BINARY_DIR"), nullptr);
  std::set<std::string> table = TableNames();
  // The fixed count keeps two empty sets from comparing equal when both the file and nm yield
  // nothing.
  ASSERT_EQ(table.size(), 67u);
  std::string lib = std::string(getenv("VYR_BINARY_DIR")) + "/libvumo_net/libvumooqtvideo.so";
  EXPECT_EQ(DefinedDynamicSymbols(lib), table);
}

}  // namespace
