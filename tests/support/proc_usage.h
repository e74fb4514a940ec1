#pragma once
// What tests and benchmarks read of their own process: CPU time, resident
// memory, open descriptors.
#include <sys/resource.h>

namespace procusage {

// User plus system CPU seconds of RUSAGE_SELF or RUSAGE_CHILDREN (children
// count once they have been waited for).
double CpuSeconds(int who = RUSAGE_SELF);
// Resident set size in MiB.
double RssMb();
// Descriptors open in this process (a leak check: compare before and after).
int OpenDescriptors();

}  // namespace procusage
