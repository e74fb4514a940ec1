/*
 * Reads the monotonic and real-time system clocks, with function pointers that can stand in for
 * either. A null pointer selects clock_gettime. Tick32() is built on NowMs(), so a replaced
 * millisecond source moves the tick too. The pointers are stored with release and loaded with
 * acquire, so data set up before a source is installed is visible to the thread that calls it.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {

std::atomic<NowMsSource> g_source{nullptr};
std::atomic<uint32_t> g_tickOffset{0};
std::atomic<int> g_jumpLookMs{0};

uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

uint64_t NowMs() {
  if (NowMsSource source = g_source.load(std::memory_order_acquire)) return source();
  return MonotonicNs() / 1000000ull;
}

uint64_t NowUs() {
  if (NowMsSource source = g_source.load(std::memory_order_acquire)) return source() * 1000ull;
  return MonotonicNs() / 1000ull;
}

uint32_t Tick32() {
  return static_cast<uint32_t>(NowMs()) + g_tickOffset.load(std::memory_order_relaxed);
}

void SetTick32Now(uint32_t value) {
  // The unsigned subtraction may wrap: with NowMs() at 5000, value 0xFFFFFFF0 stores 0xFFFFEC68,
  // and 16 ms later Tick32() reads 0.
  g_tickOffset.store(value - static_cast<uint32_t>(NowMs()), std::memory_order_relaxed);
}

void ResetTick32Offset() { g_tickOffset.store(0, std::memory_order_relaxed); }

void SetNowMsSource(NowMsSource source) { g_source.store(source, std::memory_order_release); }

void SetClockJumpLookMs(int ms) { g_jumpLookMs.store(ms > 0 ? ms : 0, std::memory_order_relaxed); }

int ClockJumpLookMs() { return g_jumpLookMs.load(std::memory_order_relaxed); }

namespace {
std::atomic<WallClockMsSource> g_wallSource{nullptr};
}  // namespace

void SetWallClockMsSource(WallClockMsSource source) { g_wallSource.store(source, std::memory_order_release); }

int64_t WallClockMs() {
  if (WallClockMsSource source = g_wallSource.load(std::memory_order_acquire)) return source();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform
