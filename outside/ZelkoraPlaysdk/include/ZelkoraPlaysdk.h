#ifndef ZELKORAPLAYSDK_H
#define ZELKORAPLAYSDK_H
/* Play control of the cloud streams opened by ZelkoraPullStream. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZELK_PLAY_API __attribute__((visibility("default")))

#define ZELK_PLAY_SPEED_MIN 0
#define ZELK_PLAY_SPEED_NORMAL 4
#define ZELK_PLAY_SPEED_MAX 6

/* The play clock of a stream starts again at its next frame (after a seek).
 * 1 done, 0 for an unknown or talk handle. Any thread. */
ZELK_PLAY_API uint8_t Zelk_Play_Reset(int32_t handle);
/* Speed index 0-6 delivers frames at 2^(index-4) times their pace (1/16 ...
 * 1 at 4 ... 4 at 6). 1 done; 0 for an index out of range (the speed stays)
 * or an unknown or talk handle. Any thread. */
ZELK_PLAY_API uint8_t Zelk_Play_SetSpeed(int32_t handle, int32_t speedIndex);

#ifdef __cplusplus
}
#endif
#endif
