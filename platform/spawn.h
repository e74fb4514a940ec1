#pragma once
// Starting other programs: an argument vector handed to posix_spawnp, never a
// shell or a command line, so no text of a path or name is ever interpreted.
// Children are reaped (a detached child by a short-lived reaper thread, a
// waited one by the caller), so none is left a zombie. Any thread.
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct SpawnOptions {
  bool wait = false;  // wait for the child and answer its exit status
  // The child leaves our session and process group (a restarted program
  // outlives this one and gets no signal meant for it).
  bool newSession = false;
  bool quiet = false;  // the child's standard output and error go to /dev/null
};

// Starts argv[0] (looked up in PATH when it holds no "/") with argv as its
// arguments and the current environment. Detached: 0 when the child started,
// -1 when it could not (no program, empty argv; errno set, nothing started).
// With wait: the child's exit status (0-255), 128 + signal when it was
// killed, -1 when it could not start.
int Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Tests: every Spawn call goes to the hook instead (its answer is Spawn's);
// an empty hook restores the real start.
using SpawnHook = std::function<int(const std::vector<std::string>& argv, const SpawnOptions& options)>;
void SetSpawnHook(SpawnHook hook);

// True when name is an executable file, or found as one in PATH.
bool FindProgram(const std::string& name);

}  // namespace platform
