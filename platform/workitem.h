#pragma once
// Stand-in for the system thread pool (QueueUserWorkItem).
//
// A long work item gets a thread of its own, so a routine that never returns
// (a thread body, a stalled name look-up) holds nothing else up. Short items run
// on one process-wide pool that starts a thread whenever an item arrives and no
// pool thread is idle, so a hung item never starves the others; threads that
// stay idle for the idle time-out exit. Threads are never killed.
#include <cstdint>
#include <functional>

namespace platform {

// The routine shape of the Windows call; its result is ignored.
using WorkRoutine = unsigned long (*)(void* context);

// Flag of QueueUserWorkItem: the routine may run for a long time.
inline constexpr unsigned long kWorkItemLongFunction = 0x10;

// Runs routine(context) once on another thread. Returns false (and runs
// nothing) for a null routine or when no thread can be had. Any thread.
bool QueueUserWorkItem(WorkRoutine routine, void* context, unsigned long flags);

// The same for any callable.
bool QueueWorkItem(std::function<void()> work, bool longFunction);

struct WorkPoolStats {
  int threads = 0;      // pool threads alive
  int idle = 0;         // of them, waiting for work
  int queued = 0;       // short items not yet started
  int longRunning = 0;  // long items running on their own threads
};
WorkPoolStats GetWorkPoolStats();

// How long an idle pool thread waits for work before it exits (default 10 s).
void SetWorkPoolIdleTimeoutMs(int ms);
int GetWorkPoolIdleTimeoutMs();

}  // namespace platform
