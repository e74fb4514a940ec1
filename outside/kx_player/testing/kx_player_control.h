#ifndef KX_PLAYER_CONTROL_H
#define KX_PLAYER_CONTROL_H
/* Test-only calls of kx_player: what a player keeps, for checks. */
#include "kx_player.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The words KX_PLAYER_SetAttr kept (all zero at first). */
KX_PLAYER_API int KX_PLAYER_Test_GetAttr(unsigned player, KX_PLAYER_ATTR* attr);
/* Pictures the player decoded and handed to its windows so far. */
KX_PLAYER_API int KX_PLAYER_Test_Pictures(unsigned player);
/* Audio packets the player decoded so far. */
KX_PLAYER_API int KX_PLAYER_Test_AudioPackets(unsigned player);
/* The last KX_PLAYER_SetMDGrid the player took: its show flag and its text
   (copied into text, cut to size - 1 characters; 0 before any). */
KX_PLAYER_API int KX_PLAYER_Test_GetGrid(unsigned player, int* show, char* text, int size);
/* The last rectangle KX_PLAYER_SetZoomRect took (all zero before any). */
KX_PLAYER_API int KX_PLAYER_Test_GetZoom(unsigned player, int* left, int* top, int* right, int* bottom);

#ifdef __cplusplus
}
#endif
#endif
