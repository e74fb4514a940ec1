/*
 * Passes play calls to the stream bridge, turning a speed index into an integer fraction: index 0
 * gives 1/16, index 6 gives 4/1.
 */
#include "ZelkoraPlaysdk.h"
#include "zelk_play_bridge.h"


extern "C" uint8_t Zelk_Play_Reset(int32_t handle) { return ZelkBridge_ResetClock(handle); }

extern "C" uint8_t Zelk_Play_SetSpeed(int32_t handle, int32_t speedIndex) {
  if (speedIndex < ZELK_PLAY_SPEED_MIN || speedIndex > ZELK_PLAY_SPEED_MAX) return 0;
  int shift = speedIndex - ZELK_PLAY_SPEED_NORMAL;
  int32_t num = shift > 0 ? 1 << shift : 1;
  int32_t den = shift < 0 ? 1 << -shift : 1;
  return ZelkBridge_SetPace(handle, num, den);
}
