// The library's debug log. Compiled out unless VUMO_DBG_BUILTIN is set: dbg
// then returns at once, except that a test capture still sees the text.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "platform/secrets.h"
#include "vumo_dbg.h"
#include "vumo_os.h"

namespace {

bool g_enabled = false;                              // written by the application thread
vumo_log_write_callback g_sink = nullptr;            // stored, never called here
vumo_dbg_capture_fn g_capture = nullptr;             // tests only

#ifdef VUMO_DBG_BUILTIN
constexpr bool kBuiltin = true;
#else
constexpr bool kBuiltin = false;
#endif

constexpr size_t kLineSize = 4096;

}  // namespace

extern "C" {

VUMO_EXPORT void dbg(const char* fmt, ...) {
  vumo_dbg_capture_fn capture = __atomic_load_n(&g_capture, __ATOMIC_ACQUIRE);
  if (!kBuiltin && capture == nullptr) return;
  if (fmt == nullptr) return;
  char line[kLineSize] = {0};
  size_t prefix = 0;
  if (kBuiltin) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    snprintf(line, sizeof line, "%4d-%02d-%02d-%02d-%02d-%02d: ", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    prefix = strlen(line);
  }
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line + prefix, sizeof line - prefix, fmt, ap);
  va_end(ap);
  // Lines never carry passwords, but the mask keeps it that way.
  std::string masked = platform::MaskSecrets(line);
  if (capture != nullptr) capture(masked.c_str() + prefix);
  if (kBuiltin && __atomic_load_n(&g_enabled, __ATOMIC_RELAXED)) printf("%s", masked.c_str());
}

VUMO_EXPORT void dbg_on(void) { __atomic_store_n(&g_enabled, true, __ATOMIC_RELAXED); }
VUMO_EXPORT void dbg_off(void) { __atomic_store_n(&g_enabled, false, __ATOMIC_RELAXED); }

VUMO_EXPORT int dbg_set_android_log_write_callback(vumo_log_write_callback callback) {
  __atomic_store_n(&g_sink, callback, __ATOMIC_RELEASE);
  return 0;
}

void vumo_dbg_set_capture(vumo_dbg_capture_fn capture) {
  __atomic_store_n(&g_capture, capture, __ATOMIC_RELEASE);
}

int vumo_dbg_builtin(void) { return kBuiltin ? 1 : 0; }

vumo_log_write_callback vumo_dbg_stored_sink(void) {
  return __atomic_load_n(&g_sink, __ATOMIC_ACQUIRE);
}

}  // extern "C"
