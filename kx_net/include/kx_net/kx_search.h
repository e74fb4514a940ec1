#pragma once
// The records of the LAN search: one per answer, handed to the search
// callbacks and valid only during the call. Texts are NUL-terminated.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KX_SEARCH_RESULT {
  char deviceId[32];
  char devType[32];
  char verKernel[32];
  char verServer[64];
  char ip[32];
  char subMask[32];
  char gateway[32];
  char mac[32];
  char wifiIp[32];
  char wifiSubMask[32];
  char wifiGateway[32];
  char wifiMac[32];
  int32_t netType;
  int32_t rtspPort;
  int32_t webPort;
  int32_t modeCount;  // every comma-ended item, also those not stored
  char modes[4][32];
} KX_SEARCH_RESULT;

typedef struct NVR_SEARCH_RESULT {
  char nvrId[32];
  char hardwareVersion[32];
  char softVersion[32];
  char ip0Items[4][32];
  char cpu[32];
  char mem[32];
  char wifi[32];
  int32_t cmdPort;
  int32_t rtspPort;
  int32_t webPort;
  int32_t channels;
  char reserved[2052];
  char ip1[32];
} NVR_SEARCH_RESULT;

#ifdef __cplusplus
}
static_assert(sizeof(KX_SEARCH_RESULT) == 560, "KX_SEARCH_RESULT layout");
static_assert(offsetof(KX_SEARCH_RESULT, netType) == 416, "KX_SEARCH_RESULT layout");
static_assert(offsetof(KX_SEARCH_RESULT, modes) == 432, "KX_SEARCH_RESULT layout");
static_assert(sizeof(NVR_SEARCH_RESULT) == 2420, "NVR_SEARCH_RESULT layout");
static_assert(offsetof(NVR_SEARCH_RESULT, cpu) == 224, "NVR_SEARCH_RESULT layout");
static_assert(offsetof(NVR_SEARCH_RESULT, cmdPort) == 320, "NVR_SEARCH_RESULT layout");
static_assert(offsetof(NVR_SEARCH_RESULT, ip1) == 2388, "NVR_SEARCH_RESULT layout");
#endif
