#ifndef VUMO_PUSH_H
#define VUMO_PUSH_H
/*
 * The push-message client behind the lib_oqtpush* exports (vumooqtvideo.h).
 * Frames come and go as v2 RPC frames of at most 1200 bytes; a longer one is
 * skipped unread, so the stream stays in step.
 */
#include <stdint.h>

#include "vumooqtvideo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Waits of the client; tests shorten them, nothing else changes them. */
typedef struct vumo_push_tuning {
  uint32_t reconnect_wait_us; /* after a failed reconnect: 3,000,000 */
  uint32_t request_poll_us;   /* a request looks for its answer: 200,000 */
  int request_polls;          /* 26 */
} vumo_push_tuning;
vumo_push_tuning* vumo_push_tuning_get(void);
void vumo_push_tuning_reset(void);

/* Tests and fuzzing: the parse thread's handling of one received frame (at
 * most 1200 bytes) on the calling thread; needs lib_oqtpushinit. Items for the
 * application go to the started client's callback, or nowhere. */
void vumo_push_handle_frame(const uint8_t* bytes, int length);

/* Tests: pending entries in use (requests still waiting for their answer). */
int vumo_push_pending_in_use(void);

/* Tests: callback threads started and not yet finished (stop does not wait
 * for them). */
int vumo_push_callbacks_running(void);

#ifdef __cplusplus
}
#endif
#endif
