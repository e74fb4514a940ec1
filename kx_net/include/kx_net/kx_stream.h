#pragma once
// KX_STREAM_INFO: the stream description that a stream start fills and that
// every data and alarm callback receives. Pointer-free, fixed layout.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KX_STREAM_INFO {
  int32_t videoCodec;       // 3 MPEG4, 4 H264, 5 H265, 6 JPEG, -1 unknown
  int32_t videoWidth;
  int32_t videoHeight;
  char videoParams[512];    // parameter-set text of the SDP
  int32_t videoPayloadType;
  double frameRate;
  int32_t audioCodec;       // 1 G.711 A-law, 2 G.711 mu-law, 5 AMR, -1 unknown, 0 none
  int32_t audioSampleRate;  // 8000
  int32_t audioBits;        // 16
  int32_t audioChannels;    // 1
  int32_t audioPayloadType;
} KX_STREAM_INFO;

#ifdef __cplusplus
}  // extern "C"
#include <stddef.h>
static_assert(offsetof(KX_STREAM_INFO, videoParams) == 12 &&
                  offsetof(KX_STREAM_INFO, videoPayloadType) == 524 &&
                  offsetof(KX_STREAM_INFO, frameRate) == 528 &&
                  offsetof(KX_STREAM_INFO, audioCodec) == 536 &&
                  offsetof(KX_STREAM_INFO, audioPayloadType) == 552,
              "KX_STREAM_INFO layout");
#endif
