#include "support/python_tool.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

extern char** environ;

int RunPython(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"/usr/bin/python3"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TestsPath(const std::string& rel) {
  const char* src = getenv("VYR_SOURCE_DIR");
  return std::string(src != nullptr ? src : ".") + "/tests/" + rel;
}
