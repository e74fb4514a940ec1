#pragma once
// The built program started as a user would, for the tests that run it whole.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// bin/Vyr of the build tree.
std::string ProgramPath();

// Starts the program with this process's environment, each name in `set`
// given its value there, and VYR_RES_DIR left out (the program finds the
// built resources, as ./scripts/run does). The child's pid, or -1.
pid_t StartProgram(const std::vector<std::pair<std::string, std::string>>& set);

// Reaps the program: its exit status (128 + the signal that killed it), or
// -1 when it has not ended within ms.
int WaitProgramExit(pid_t pid, int ms);
