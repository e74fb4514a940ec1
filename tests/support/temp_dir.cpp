/*
 * Makes a uniquely named folder and removes its whole tree on destruction.
 */
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vyrtest {

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = TempTemplate(prefix);
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  // mkdtemp has replaced the X's in place by now.
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vyrtest
