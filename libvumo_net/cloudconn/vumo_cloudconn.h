#ifndef VUMO_CLOUDCONN_H
#define VUMO_CLOUDCONN_H
/*
 * The cloud storage connection behind the vumo_cloud_conn_* exports
 * (vumooqtvideo.h). A handle is a non-zero id from a locked table, never an
 * address: an unknown or destroyed one is refused like a null one.
 */
#include <stdint.h>

#include "vumooqtvideo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Waits of the connection; tests shorten them, nothing else changes them. */
typedef struct vumo_cloudconn_tuning {
  uint32_t connect_wait_us; /* per TCP connect attempt: 5,000,000 */
  uint32_t io_wait_us;      /* handshake, send budget, receive wait: 6,000,000 */
} vumo_cloudconn_tuning;
vumo_cloudconn_tuning* vumo_cloudconn_tuning_get(void);
void vumo_cloudconn_tuning_reset(void);

/* Tests: the clock of the resolution cache (seconds since 1970); null
 * restores the real one. */
void vumo_cloudconn_set_clock(int64_t (*now)(void));

#ifdef __cplusplus
}
#endif
#endif
