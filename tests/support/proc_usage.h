#pragma once
// What tests and benchmarks read of their own process: CPU time, resident
// memory, open descriptors.
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace procusage {

// User plus system CPU seconds of RUSAGE_SELF or RUSAGE_CHILDREN (children
// count once they have been waited for).
double CpuSeconds(int who = RUSAGE_SELF);
// Resident set size in MiB.
double RssMb();
// Descriptors open in this process (a leak check: compare before and after).
int OpenDescriptors();
// Ids of this process's threads in ascending order, and their number (a leak
// check: compare before and after). The first call starts and joins a thread
// of its own before listing: ThreadSanitizer starts its helper thread with the
// process's first thread, and a list taken before that would blame the helper
// on the code under test. Threads already past their exit are left out.
std::vector<pid_t> ThreadIds();
int Threads();

// Starts args[0] (a full path) with args, standard input, output and error on
// /dev/null; -1 when it could not start.
pid_t SpawnQuiet(std::vector<std::string> args);
// The one way tests and benches signal a process they started: false, and
// nothing sent, for a pid <= 0 (kill(2) reads 0 as the process group and -1
// as every process the caller may signal, which as root is the machine).
bool Signal(pid_t pid, int sig);
// SIGKILL and reap a child; nothing for a pid <= 0.
void KillAndReap(pid_t pid);
// User plus system CPU seconds of a running process, from /proc; -1 when it
// cannot be read.
double ProcessCpuSeconds(pid_t pid);

}  // namespace procusage
