#ifndef ZELK_PLAY_BRIDGE_H
#define ZELK_PLAY_BRIDGE_H
/* What the cloud player library (ZelkoraPlaysdk) needs of the streams of
 * ZelkoraPullStream: delivery pace and the play clock. Not for other callers. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frames of a stream are delivered at num/den times their time-stamp pace
 * (num, den > 0). False for an unknown handle or a talk handle. */
__attribute__((visibility("default"))) uint8_t ZelkBridge_SetPace(int32_t handle, int32_t num, int32_t den);
/* The play clock starts again at the next frame. */
__attribute__((visibility("default"))) uint8_t ZelkBridge_ResetClock(int32_t handle);

#ifdef __cplusplus
}
#endif
#endif
