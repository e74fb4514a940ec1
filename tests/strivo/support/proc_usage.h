#pragma once
// What benchmarks read of their own process: CPU time and resident memory.
#include <sys/resource.h>

namespace procusage {

// User plus system CPU seconds of RUSAGE_SELF or RUSAGE_CHILDREN (children
// count once they have been waited for).
double CpuSeconds(int who = RUSAGE_SELF);
// Resident set size in MiB.
double RssMb();

}  // namespace procusage
