#pragma once
// CShellTool: static helpers for what the rest of the system needs from the
// operating system (tick and wall clock, sleeping, thread identity, the work
// pool, the program's folder, environment, the weekly schedule, window
// positions) and text helpers (command lines, name=value texts, hex, a
// two-segment copy, UTF-8 to GBK, UUID text). All may be called from any
// thread.
#include <sys/time.h>

#include <cstdint>
#include <ctime>

#include "StrivoExport.h"
#include "arrayex.h"
#include "platform/compiler.h"
#include "platform/uuid.h"
#include "platform/winmsg.h"
#include "stringex.h"

using GUID = platform::Guid;

// The window placement record kept in the profile: 44 bytes, stored field by
// field in little-endian order.
struct CWindowPlacement {
  uint32_t length;   // 44
  uint32_t flags;
  uint32_t showCmd;  // 0 hidden (SW_HIDE), 1 normal, ...
  int32_t ptMinPosition[2];
  int32_t ptMaxPosition[2];
  int32_t rcNormalPosition[4];  // left, top, right, bottom
};
static_assert(sizeof(CWindowPlacement) == 44, "the profile keeps 44 bytes");

// How window placements are read from and applied to windows. The UI layer
// installs one for its windows (the base library knows no toolkit).
class STRIVO_API IWindowPlacementPort {
 public:
  virtual ~IWindowPlacementPort() = default;
  virtual bool GetWindowPlacement(HWND hwnd, CWindowPlacement* placement) = 0;
  virtual bool SetWindowPlacement(HWND hwnd, const CWindowPlacement& placement) = 0;
};

class STRIVO_API CShellTool {
 public:
  CShellTool& operator=(const CShellTool&) { return *this; }

  // ---- time
  // 32-bit millisecond tick (platform::Tick32; wraps every ~49.7 days).
  static uint32_t GetTickCount();
  // 64-bit millisecond tick: starts at the 32-bit tick of the first call and
  // keeps counting across its wraps; never goes backwards, whatever the
  // threads' interleaving.
  static int64_t GetTickCount64();
  // Milliseconds since m_dwTickStartWinExec, 0 while that is 0.
  static uint32_t GetWinExecTick();
  // "%d:%02d:%02d:%02d": days, hours, minutes, seconds.
  static CStringEx TickToTime(unsigned long ms);
  // Wall clock of the first call, advanced by the monotonic clock since, so it
  // never goes backwards when the system clock is set back. 0; -1 for a null tv.
  static int gettimeofday(struct timeval* tv, struct timezone* tz);
  // Local time of now plus offset seconds; all zero when it cannot be converted.
  static struct tm GetLocalTime(int offset);
  // 1 when the half-hour slot of t is on in a schedule of 84 hex digits (one bit
  // per half hour from Sunday 00:00; the most significant bit of a digit is
  // its earliest slot), else 0.
  static int IsWeekHourEnabled(const CStringEx& schedule, const struct tm& t);
  static void Sleep(unsigned ms);

  // ---- threads and processes
  static uint32_t GetCurrentThreadId();  // the kernel id, never 0
  // Runs routine(context) once on a thread of its own (always as a long work
  // item; the flags are not used). Nonzero when queued.
  static int QueueUserWorkItem(unsigned long (*routine)(void*), void* context, unsigned long flags);
  static int SetThreadName(const char* name);  // -1: not provided
  static int GetLastError();                   // errno of this thread
  static int SetLastError(int code);           // sets errno; 0
  // Full path of the running program ("" when unknown) and its folder.
  static CStringEx GetAppPathName();
  static CStringEx GetAppPath();
  static int chdir(const CStringEx& folder);  // 0, or -1 traced
  // 0 / -1; a null value removes the variable. The name must be non-empty
  // without "=".
  static int SetEnv(const char* name, const char* value);
  static int RemoveEnv(const char* name);
  // Runs nothing: 0 when the command holds "/tmp", otherwise -1.
  static int WinExec(const char* command);
  static int WinExec2(const char* format, ...) VYR_PRINTF(1, 2);
  static int RunAppInTmpDir(const CStringEx& program);  // 0; does nothing
  static void Reboot();                                 // traces and does nothing

  // ---- window positions, kept as "Setting"/name in the application profile
  static void SaveWindowPos(HWND hwnd, const char* name);
  // Applies the stored placement (hidden when show is 0); a stored value that
  // is not exactly 44 bytes is ignored.
  static void LoadWindowPos(HWND hwnd, const char* name, int show);
  static void SaveWindowPosHelper(HWND hwnd, const char* name, int save, int show);
  // Installs the port that reads and applies placements (borrowed; null
  // removes it). Without one, saving stores nothing and loading applies nothing.
  static void SetWindowPlacementPort(IWindowPlacementPort* port);

  // ---- command lines
  // Splits at spaces outside quotes; '...' and "..." keep spaces; the text
  // before an opening quote prefixes the quoted part; empty arguments are
  // dropped. Appends new heap CStringEx (free with EmptyStringArray).
  static void CommandLine2Arr(const char* commandLine, CArrayEx& out);
  // The same arguments as one malloc'd block (pointers, then the texts); free
  // it with free(). Null and count 0 when there is no argument.
  static char** CommandLineToArgvW(const char* commandLine, int& count);
  // Wide text split by the Windows shell's rules (the first argument up to a
  // blank or inside quotes; elsewhere 2n backslashes before a quote give n and
  // toggle quoting, 2n+1 give n and a literal quote). One malloc'd block; free
  // it with free(). Null (count 0) for a null text or no argument.
  static wchar_t** CommandLineToArgvW(const wchar_t* commandLine, int* count);

  // ---- name=value texts (lines end with CR LF)
  // The text after the first "name=" up to the next CR LF; def when there is
  // none.
  static CStringEx GetValueString(const char* text, const char* name, const char* def);
  static int GetValueInt(const char* text, const char* name, int def);

  // ---- hex
  // Lower-case digits; 0 (out empty) when out cannot hold 2n digits and a zero.
  static int ByteToHexChar(const unsigned char* data, int n, char* out, int outSize);
  // Pairs of digits (any case; other characters count as 0) into at most
  // outSize bytes; a final odd digit is ignored. 0 for a null argument.
  static int HexCharToByte(const char* hex, unsigned char* out, int outSize);
  static int PrintHex(const unsigned char* data, int n, const char* title);  // 0; stdout

  // Copies from offset of a buffer made of first (len1 bytes) followed by
  // second (len2 bytes; may be null) into out; returns the bytes copied,
  // 0 when the offset lies outside the data.
  static int ExtractData(const unsigned char* first, int len1, const unsigned char* second, int len2,
                         int offset, unsigned char* out, int outSize);
  static bool Find(int value, const int* values, int count);

  // ---- text encodings
  // UTF-8 to GBK with its zero into out: returns the converted size with the
  // zero, plus one; 0 (out empty) for bad arguments, invalid UTF-8 or when it
  // does not fit.
  static int UTF8ToGB(const char* src, char* out, int outSize);
  // UUID text in GUID field order; all zero when the text is not a UUID.
  static GUID UuidFromStringA(const CStringEx& text);
  static CStringEx GuidToString(const GUID& guid);  // "": not provided

  // Tick of the last external command start; 0 means none (nothing sets it).
  static uint32_t m_dwTickStartWinExec;
};
