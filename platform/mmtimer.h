#pragma once
// Multimedia timers: a periodic callback on a thread of its own, paced by the
// steady clock with 64-bit deadlines (period k is due at start + k x delay, so
// ticks do not drift; ticks missed while a callback ran long are skipped, not
// queued up). Shaped like timeSetEvent / timeKillEvent so the Windows-shaped
// callers read the same. All functions may be called from any thread.
#include <cstdint>

namespace platform {

// Callback of a timer: its id, message 0, the user value and two zeros. Runs on
// the timer's thread, one call at a time.
using MmTimerCallback = void (*)(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);

inline constexpr uint32_t TIME_ONESHOT = 0x0000;
inline constexpr uint32_t TIME_PERIODIC = 0x0001;

inline constexpr uint32_t TIMERR_NOERROR = 0;
inline constexpr uint32_t MMSYSERR_INVALPARAM = 11;
inline constexpr uint32_t TIMERR_NOCANDO = 97;

// Starts a periodic timer: `callback(id, 0, user, 0, 0)` every `delay_ms` (at
// least 1), the first call one period from now. `resolution_ms` is accepted
// and ignored (the steady clock is fine-grained). Only TIME_PERIODIC is
// supported. Returns the timer id (non-zero), or 0 when the arguments are
// refused or no thread could be started.
uint32_t timeSetEvent(uint32_t delay_ms, uint32_t resolution_ms, MmTimerCallback callback, uintptr_t user,
                      uint32_t flags);

// Stops the timer: no callback starts after this returns; a callback running on
// another thread is waited for (so do not hold a lock the callback takes). From
// inside the timer's own callback it returns at once and the timer ends after
// that call. TIMERR_NOERROR, or MMSYSERR_INVALPARAM for an unknown id.
uint32_t timeKillEvent(uint32_t id);

// The system timer resolution requests: nothing to change here; both answer
// TIMERR_NOERROR for 1 to 1000 ms and TIMERR_NOCANDO otherwise.
uint32_t timeBeginPeriod(uint32_t period_ms);
uint32_t timeEndPeriod(uint32_t period_ms);

// Timers currently running (tests check that owners killed theirs).
int ActiveMmTimerCount();

// Tests: make timeSetEvent fail (return 0) while set.
void SetMmTimerFailForTest(bool fail);

// Tests: callbacks that have returned, of every timer so far.
uint64_t MmTimerTicksDone();

}  // namespace platform
