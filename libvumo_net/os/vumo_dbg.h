#ifndef VUMO_DBG_H
#define VUMO_DBG_H
/* Internal side of the library's debug log (dbg itself is public). */
#include "vumooqtvideo.h"
#ifdef __cplusplus
extern "C" {
#endif

/* Tests: every dbg line (without the time prefix) goes to capture as well,
 * whether or not the log is built in; null removes it. Not for production. */
typedef void (*vumo_dbg_capture_fn)(const char* line);
void vumo_dbg_set_capture(vumo_dbg_capture_fn capture);

/* Whether the log is compiled in (the VUMO_DBG build switch). */
int vumo_dbg_builtin(void);

/* The sink that dbg_set_android_log_write_callback stored (never called). */
vumo_log_write_callback vumo_dbg_stored_sink(void);

#ifdef __cplusplus
}
#endif
#endif
