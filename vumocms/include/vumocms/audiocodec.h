#pragma once
// Talk-audio codecs of VumoCMS: 16-bit little-endian mono PCM to and from
// G.711 A-law (101) and mu-law (103), a plain copy (104), IMA ADPCM (105) and
// G.726 at 16, 24, 32 and 40 kbit/s (108 to 111). Any other id is stored but
// codes nothing (-1). State lives in the handle only: different handles are
// independent; one handle belongs to one thread at a time.
#include <stdint.h>

#include "vumocms/export.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  AUDIO_CODEC_G711A = 101,
  AUDIO_CODEC_G711U = 103,
  AUDIO_CODEC_PCM = 104,
  AUDIO_CODEC_IMA_ADPCM = 105,
  AUDIO_CODEC_G726_16 = 108,
  AUDIO_CODEC_G726_24 = 109,
  AUDIO_CODEC_G726_32 = 110,
  AUDIO_CODEC_G726_40 = 111,
};

// Allocated and freed by the caller; `state` belongs to the library.
typedef struct AudioCodecHandle {
  int32_t codec_id;
  void* state;
} AudioCodecHandle;

// Store the id and create the codec's state. Release a handle that has state
// (unInitAudioCodec) before setting it up again.
VUMOCMS_API void initAudioEncode(AudioCodecHandle* handle, int codec_id);
VUMOCMS_API void initAudioDecode(AudioCodecHandle* handle, int codec_id);

// Encodes `length` bytes of PCM into `out`, which holds at least half the
// input for G.711, the input for PCM, a quarter (rounded up) for IMA ADPCM and
// 4 bytes per group for G.726. Returns the bytes written (IMA ADPCM: length/4),
// or -1 for an id without a codec or a handle without state. A trailing
// partial G.726 group is not coded.
VUMOCMS_API int audioEncode(AudioCodecHandle* handle, const int16_t* pcm, unsigned length,
                            unsigned char* out);
// Decodes `length` coded bytes into PCM: twice the input for G.711, four times
// for IMA ADPCM (-1 below 4 bytes), 8 bytes per byte at 16 kbit/s, 4 per byte
// at 32 kbit/s, 20 and 12 per complete 4-byte group at 24 and 40 kbit/s.
// Returns the bytes written, or -1 as for audioEncode.
VUMOCMS_API int audioDecode(AudioCodecHandle* handle, const unsigned char* in, unsigned length,
                            int16_t* pcm);
// Frees the handle's state and clears it; the handle itself stays the caller's.
VUMOCMS_API void unInitAudioCodec(AudioCodecHandle* handle);

#ifdef __cplusplus
}
#endif
