#pragma once
// Runs Debian's /usr/bin/python3 with arguments (no shell) and waits for it.
#include <string>
#include <vector>

// The exit status, or -1 when it could not run.
int RunPython(const std::vector<std::string>& args);
// The path of a file under the source tree's tests/ folder.
std::string TestsPath(const std::string& rel);
