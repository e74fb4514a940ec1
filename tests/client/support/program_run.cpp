/*
 * Spawns the client with an edited environment and polls for its end. The pid from StartProgram
 * goes to WaitProgramExit, which reaps the child once it has ended.
 */
#include "client/support/program_run.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "support/wait.h"

extern char** environ;

std::string ProgramPath() {
  const char* bin = std::getenv("VYR_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/bin/Vyr";
}

pid_t StartProgram(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> vars;
  for (const auto& [name, value] : set) vars.push_back(name + "=" + value);
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    // Drops only the inherited value; one given in `set` is already in vars.
    bool replaced = name == "VYR_RES_DIR";
    for (const auto& kv : set) replaced = replaced || kv.first == name;
    if (!replaced) vars.push_back(var);
  }
  std::vector<char*> envp;
  // These pointers reach into vars, which must not change until the spawn.
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string path = ProgramPath();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

int WaitProgramExit(pid_t pid, int ms) {
  int status = 0;
  // On timeout the child keeps running and can be waited for again.
  if (!vyrtest::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms)) return -1;
  // Signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
