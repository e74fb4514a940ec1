#ifndef KX_PLAYER_CONTROL_H
#define KX_PLAYER_CONTROL_H
/* Test-only calls of kx_player: what a player keeps, for checks. */
#include "kx_player.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The words KX_PLAYER_SetAttr kept (all zero at first). */
KX_PLAYER_API int KX_PLAYER_Test_GetAttr(unsigned player, KX_PLAYER_ATTR* attr);
/* Pictures the player decoded so far. */
KX_PLAYER_API int KX_PLAYER_Test_Pictures(unsigned player);
/* Audio packets the player decoded so far. */
KX_PLAYER_API int KX_PLAYER_Test_AudioPackets(unsigned player);

#ifdef __cplusplus
}
#endif
#endif
