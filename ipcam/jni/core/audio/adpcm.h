#pragma once
// G.711 mu-law pair used by talk-back and the audio renderers. In spite of the
// name it is mu-law, not ADPCM. Static and reentrant.
#include "StrivoExport.h"

class STRIVO_API CAdpcm {
 public:
  // Expands len mu-law bytes into len samples. Returns 2 x len, or 0 when
  // outBytes is smaller than that (nothing written).
  static int Decode(const unsigned char* in, int len, short* out, int outBytes);
  // Compresses inBytes / 2 samples into as many mu-law bytes. Returns the
  // bytes written, or 0 when outBytes is too small. Never emits 0x00.
  static int Encode(const short* in, int inBytes, unsigned char* out, int outBytes);

  static short ExpandSample(unsigned char code);
  static unsigned char CompressSample(short sample);
};
