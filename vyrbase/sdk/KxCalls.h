#pragma once
// The calls VyrBase makes into the device network library and the player
// library. kx_net's session calls (ordinals 3 to 10, 13 and 14) and most of
// kx_player's are bound through the libraries' export ordinal tables, as the
// ordinals are part of their interfaces; the rest are called by name.
//
// A binding whose ordinal is missing from the table, or names another
// function, traces once (level 16) and answers -1 on every call. Resolved once,
// on first use; any thread.
#include "kx_net/kx_net.h"
#include "kx_player.h"

namespace vyrbase {

struct KxNetCalls {
  decltype(&KX_NET_Login) Login;                        // ordinal 3
  decltype(&KX_NET_Logout) Logout;                      // 4
  decltype(&KX_NET_StartStream) StartStream;            // 5
  decltype(&KX_NET_StopStream) StopStream;              // 6
  decltype(&KX_NET_SetServerConfig) SetServerConfig;    // 7
  decltype(&KX_NET_GetServerConfig) GetServerConfig;    // 8
  decltype(&KX_NET_PTZControl) PTZControl;              // 9
  decltype(&KX_NET_PTZ_DirectTo) PTZ_DirectTo;          // 10
  decltype(&KX_NET_StartTalk) StartTalk;                // 13
  decltype(&KX_NET_StopTalk) StopTalk;                  // 14
};

struct KxPlayerCalls {
  decltype(&KX_PLAYER_OpenStream) OpenStream;               // ordinal 3
  decltype(&KX_PLAYER_SetAttr) SetAttr;                     // 4
  decltype(&KX_PLAYER_InputData) InputData;                 // 5
  decltype(&KX_PLAYER_CloseStream) CloseStream;             // 6
  decltype(&KX_PLAYER_PlaySound) PlaySound;                 // 7
  decltype(&KX_PLAYER_StopSound) StopSound;                 // 8
  decltype(&KX_PLAYER_RefreshPlay) RefreshPlay;             // 9
  decltype(&KX_PLAYER_SnapShot) SnapShot;                   // 10
  decltype(&KX_PLAYER_SetZoomRect) SetZoomRect;             // 11
  decltype(&KX_PLAYER_SetAssistWnd) SetAssistWnd;           // 12
  decltype(&KX_PLAYER_SetMDGrid) SetMDGrid;                 // 13
  decltype(&KX_PLAYER_StartRecord) StartRecord;             // 17
  decltype(&KX_PLAYER_InputRecordData) InputRecordData;     // 18
  decltype(&KX_PLAYER_StopRecord) StopRecord;               // 19
  decltype(&KX_PLAYER_SetDrawCallback) SetDrawCallback;     // 34
  // By name.
  decltype(&KX_PLAYER_SetYuvCallback) SetYuvCallback;
  decltype(&KX_PLAYER_EnableDisplay) EnableDisplay;
  decltype(&KX_PLAYER_GetPicSize) GetPicSize;
  decltype(&KX_PLAYER_StartCollectAudio) StartCollectAudio;
};

const KxNetCalls& KxNet();
const KxPlayerCalls& KxPlayer();

// One entry of an ordinal table, as both libraries lay them out.
struct OrdinalEntry {
  int ordinal;
  const char* name;
  void (*proc)(void);
};

// The function of `ordinal` in a table when it carries `name`; null when the
// ordinal is missing or names another function.
void (*FindOrdinal(const OrdinalEntry* table, int count, int ordinal, const char* name))(void);

}  // namespace vyrbase
