// CShellTool: time, process and system helpers.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "debugtrace.h"
#include "fileex.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/workitem.h"
#include "shelltool.h"

uint32_t CShellTool::m_dwTickStartWinExec = 0;

namespace {

// Cannot clash with a real value: the first tick is widened from unsigned 32 bits and later ones
// only add to it.
constexpr int64_t kTickUnset = -1;
std::atomic<int64_t> g_tick64{kTickUnset};

std::once_flag g_wallOnce;
int64_t g_wallOffsetUs = 0;  // written once under g_wallOnce

// Borrowed and never deleted here, so the port must stay alive while it is set.
std::atomic<IWindowPlacementPort*> g_placementPort{nullptr};

constexpr const char* kPlacementSection = "Setting";
constexpr int kPlacementSize = 44;
constexpr uint32_t kShowHide = 0;

// Lowest byte first whatever the host's byte order, so 44 is stored as 2C 00 00 00.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
  // Each byte is widened before the shift, as shifting a promoted int by 24 could run into the
  // sign bit.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The record's eleven 32-bit fields in order.
void PlacementToBytes(const CWindowPlacement& wp, uint8_t* out) {
  // The order is the stored format: PlacementFromBytes reads by the same offsets, so both must
  // change together.
  const uint32_t fields[11] = {
      wp.length, wp.flags, wp.showCmd,
      static_cast<uint32_t>(wp.ptMinPosition[0]), static_cast<uint32_t>(wp.ptMinPosition[1]),
      static_cast<uint32_t>(wp.ptMaxPosition[0]), static_cast<uint32_t>(wp.ptMaxPosition[1]),
      static_cast<uint32_t>(wp.rcNormalPosition[0]), static_cast<uint32_t>(wp.rcNormalPosition[1]),
      static_cast<uint32_t>(wp.rcNormalPosition[2]), static_cast<uint32_t>(wp.rcNormalPosition[3])};
  for (int i = 0; i < 11; ++i) PutU32(out + 4 * i, fields[i]);
}

CWindowPlacement PlacementFromBytes(const uint8_t* in) {
  CWindowPlacement wp{};
  wp.length = GetU32(in);
  wp.flags = GetU32(in + 4);
  wp.showCmd = GetU32(in + 8);
  int32_t* ints[8] = {&wp.ptMinPosition[0], &wp.ptMinPosition[1], &wp.ptMaxPosition[0],
                      &wp.ptMaxPosition[1], &wp.rcNormalPosition[0], &wp.rcNormalPosition[1],
                      &wp.rcNormalPosition[2], &wp.rcNormalPosition[3]};
  // The eight signed fields follow three unsigned ones, hence offset 12; the last starts at 40 and
  // ends the 44 bytes. The cast brings back negative coordinates.
  for (int i = 0; i < 8; ++i) *ints[i] = static_cast<int32_t>(GetU32(in + 12 + 4 * i));
  return wp;
}

}  // namespace

uint32_t CShellTool::GetTickCount() { return platform::Tick32(); }

// Extends the 32-bit tick to 64 bits with one shared value and no lock. The wrap is only noticed
// by calling: a gap of 2^32 ticks or more between two calls loses that many.
int64_t CShellTool::GetTickCount64() {
  int64_t stored = g_tick64.load(std::memory_order_acquire);
  if (stored == kTickUnset) {
    int64_t first = static_cast<int64_t>(GetTickCount());
    if (g_tick64.compare_exchange_strong(stored, first, std::memory_order_acq_rel)) return first;
  }
  // The tick is read after the stored value was loaded and the swap only
  // succeeds if nobody stored in between, so the stored value was always taken
  // from an older reading: the forward distance of the low 32 bits is the time
  // passed, across a wrap included.
  for (;;) {
    uint32_t now = GetTickCount();
    uint32_t step = now - static_cast<uint32_t>(stored);
    int64_t next = stored + static_cast<int64_t>(step);
    // A failed swap reloads stored, and the loop then reads a fresh tick. With stored 0xFFFFFFF0
    // and now 0x10, step is 0x20 and the result 0x100000010.
    if (g_tick64.compare_exchange_weak(stored, next, std::memory_order_acq_rel)) return next;
  }
}

uint32_t CShellTool::GetWinExecTick() {
  // Zero stands for no recorded start. Otherwise the unsigned subtraction stays right when the
  // tick wraps once.
  if (m_dwTickStartWinExec == 0) return 0;
  return GetTickCount() - m_dwTickStartWinExec;
}

// Days are not padded: 90061000 ms is 1 day and 3661 s, giving "1:01:01:01".
CStringEx CShellTool::TickToTime(unsigned long ms) {
  unsigned long days = ms / 86400000UL;
  unsigned long s = (ms / 1000UL) % 86400UL;
  CStringEx text;
  text.Format("%d:%02d:%02d:%02d", static_cast<int>(days), static_cast<int>(s / 3600),
              static_cast<int>(s % 3600 / 60), static_cast<int>(s % 60));
  return text;
}

// The wall clock is read once, on the first call; later calls add the fixed offset to the running
// counter. A clock change after that therefore does not show in the result.
int CShellTool::gettimeofday(struct timeval* tv, struct timezone* /*tz*/) {
  if (!tv) return -1;
  int64_t counter = static_cast<int64_t>(platform::NowUs());
  bool first = false;
  int64_t wallMs = 0;
  // call_once also makes the offset visible to threads that waited for it, so it can be read below
  // without a lock.
  std::call_once(g_wallOnce, [&] {
    wallMs = platform::WallClockMs();
    g_wallOffsetUs = wallMs * 1000 - counter;
    first = true;
  });
  if (first) {
    tv->tv_sec = static_cast<time_t>(wallMs / 1000);
    tv->tv_usec = static_cast<suseconds_t>(wallMs % 1000 * 1000);
    return 0;
  }
  int64_t c = counter + g_wallOffsetUs;
  tv->tv_sec = static_cast<time_t>(c / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(c % 1000000);
  return 0;
}

// The offset is in seconds and is added before the conversion to the local time zone. If the
// conversion fails, all fields are zero.
struct tm CShellTool::GetLocalTime(int offset) {
  struct tm result {};
  time_t t = static_cast<time_t>(platform::WallClockMs() / 1000 + offset);
  if (!localtime_r(&t, &result)) result = {};
  return result;
}

// The schedule is a string of hex digits with one bit per half hour, starting at Sunday 00:00, so
// a full week takes 84 digits. Monday 09:30 is index 48 + 18 + 1 = 67, found in digit 16. Half
// hours past the end of a shorter string count as disabled.
int CShellTool::IsWeekHourEnabled(const CStringEx& schedule, const struct tm& t) {
  int index = t.tm_wday * 48 + t.tm_hour * 2 + (t.tm_min >= 30 ? 1 : 0);
  if (index < 0 || index / 4 >= schedule.GetLength()) return 0;
  char c = schedule[index / 4];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  int digit = 0;
  if (c >= '0' && c <= '9') digit = c - '0';
  else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  // The highest bit is the earliest of the digit's four half hours: index 67 has remainder 3 and
  // tests bit 0. Characters that are not hex digits leave digit at 0.
  return (digit & (1 << (3 - index % 4))) ? 1 : 0;
}

void CShellTool::Sleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t CShellTool::GetCurrentThreadId() {
  uint32_t id = static_cast<uint32_t>(::gettid());
  CDT_ASSERT(id != 0);
  return id;
}

int CShellTool::QueueUserWorkItem(unsigned long (*routine)(void*), void* context, unsigned long /*flags*/) {
  // Thread bodies and name look-ups may run for good: each gets its own thread.
  return platform::QueueUserWorkItem(routine, context, platform::kWorkItemLongFunction) ? 1 : 0;
}

int CShellTool::SetThreadName(const char* /*name*/) { return -1; }

// errno belongs to the calling thread and later library calls may overwrite it, so read it right
// after the failure.
int CShellTool::GetLastError() { return errno; }

int CShellTool::SetLastError(int code) {
  errno = code;
  return 0;
}

CStringEx CShellTool::GetAppPathName() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return CStringEx();
  // readlink does not terminate the text, so the length is passed along.
  return CStringEx(buf.data(), static_cast<int>(n));
}

CStringEx CShellTool::GetAppPath() { return CFileEx::GetUpperFolder(GetAppPathName().c_str()); }

int CShellTool::chdir(const CStringEx& folder) {
  CStringEx path(folder);
  path.Replace('\\', '/');
  // The leading :: selects the system call instead of this method. Backslashes were replaced in a
  // copy, so the trace shows the folder as it was passed.
  int result = ::chdir(path.c_str());
  if (result != 0) {
    CDT_TRACE(3)("Fail chdir [%s]", folder.c_str());
    CDT_ASSERT(!"chdir failed");
  }
  return result;
}

// A null value removes the variable, which RemoveEnv relies on; an existing value is overwritten.
// Names that are empty or contain '=' are refused.
int CShellTool::SetEnv(const char* name, const char* value) {
  if (!name || !*name || std::strchr(name, '=')) return -1;
  int r = value ? ::setenv(name, value, 1) : ::unsetenv(name);
  return r == 0 ? 0 : -1;
}

int CShellTool::RemoveEnv(const char* name) { return SetEnv(name, nullptr); }

int CShellTool::WinExec(const char* command) {
  CDT_TRACE(5)("WinExec[%s]", command ? command : "");
  if (command && std::strstr(command, "/tmp")) return 0;
  CDT_TRACE(5)("skip WinExec(%s)", command ? command : "");
  return -1;
}

int CShellTool::WinExec2(const char* format, ...) {
  char command[1024] = {};
  va_list args;
  va_start(args, format);
  // Longer commands are cut to 1023 characters, and a null format leaves the command empty.
  if (format) std::vsnprintf(command, sizeof command, format, args);
  va_end(args);
  return WinExec(command);
}

int CShellTool::RunAppInTmpDir(const CStringEx& /*program*/) { return 0; }

void CShellTool::Reboot() { CDT_TRACE(5)("skip CShellTool::Reboot() on Windows"); }

void CShellTool::SaveWindowPos(HWND hwnd, const char* name) { SaveWindowPosHelper(hwnd, name, 1, 1); }

void CShellTool::LoadWindowPos(HWND hwnd, const char* name, int show) {
  SaveWindowPosHelper(hwnd, name, 0, show);
}

// Saves when save is nonzero, otherwise restores; show matters only when restoring. Without a port
// or a name nothing happens.
void CShellTool::SaveWindowPosHelper(HWND hwnd, const char* name, int save, int show) {
  IWindowPlacementPort* port = g_placementPort.load(std::memory_order_acquire);
  if (!port || !name || !*name) return;
  platform::Profile profile = platform::AppProfile();
  if (save) {
    CWindowPlacement wp{};
    wp.length = kPlacementSize;
    if (!port->GetWindowPlacement(hwnd, &wp)) return;
    // Set again because the port was given the whole record and may have changed the length.
    wp.length = kPlacementSize;
    uint8_t bytes[kPlacementSize];
    PlacementToBytes(wp, bytes);
    if (!profile.WriteBinary(kPlacementSection, name, bytes, sizeof bytes))
      CDT_TRACE(3)("fail save window pos [%s] to %s", name, profile.Path().c_str());
    return;
  }
  std::vector<uint8_t> bytes;
  // A missing record or one of another size leaves the window as it is.
  if (!profile.GetBinary(kPlacementSection, name, &bytes) || bytes.size() != kPlacementSize) return;
  CWindowPlacement wp = PlacementFromBytes(bytes.data());
  // The position is still restored, but the window is hidden whatever state was saved.
  if (show == 0) wp.showCmd = kShowHide;
  bool applied = port->SetWindowPlacement(hwnd, wp);
  CDT_ASSERT(applied);
}

void CShellTool::SetWindowPlacementPort(IWindowPlacementPort* port) {
  // The release store pairs with the acquire load in SaveWindowPosHelper, so a port set up before
  // this call is seen complete there. Null turns saving and restoring off.
  g_placementPort.store(port, std::memory_order_release);
}
