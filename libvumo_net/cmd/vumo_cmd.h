#ifndef VUMO_CMD_H
#define VUMO_CMD_H
/*
 * Device commands: one function per command code, generated from the
 * command rows of the message table; vumovideo_cmd_exe (vumooqtvideo.h)
 * dispatches by code. Each runs on the calling thread and keeps nothing.
 */
#include <stdint.h>

#include "vumooqtvideo.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_CMD_WAIT_US 5000000 /* how long a command waits for its answer */

#define VUMO_CMD(code, name, Method, encoder, Response, decoder, flags, ...) \
  int vumovideo_cmd_##name(const vumovideo_devkey* key, const void* argument, void* output);
#define VUMO_CMD_NR(code, name, Method, encoder, flags, ...) \
  int vumovideo_cmd_##name(const vumovideo_devkey* key, const void* argument, void* output);
#include "vumo_cmd_rows.inc"
#undef VUMO_CMD
#undef VUMO_CMD_NR

/* Tests: the answer wait in microseconds (VUMO_CMD_WAIT_US by default; 0
 * puts the default back). */
void vumo_cmd_set_wait_us(int64_t wait_us);
/* Tests: whether a code has a command (1) or answers as unassigned (0). */
int vumo_cmd_known(unsigned int code);

#ifdef __cplusplus
}
#endif
#endif
