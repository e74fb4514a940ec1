/*
 * Runs the fixed interpreter path with the caller's arguments behind it, and finds test files
 * below VYR_SOURCE_DIR or, when that is unset, below the working directory.
 */
#include "support/python_tool.h"

#include <sys/wait.h>

#include <cstdlib>

#include "platform/spawn.h"

int RunPython(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"/usr/bin/python3"};
  all.insert(all.end(), args.begin(), args.end());
  return platform::Spawn(all, {.wait = true});
}

std::string TestsPath(const std::string& rel) {
  const char* src = getenv("VYR_SOURCE_DIR");
  return std::string(src != nullptr ? src : ".") + "/tests/" + rel;
}
