#pragma once
// G.711 A-law expansion into 16-bit PCM (reentrant, no allocation).
#include "StrivoExport.h"

// Expands len A-law bytes into len signed 16-bit samples, in input order.
// outBytes is the capacity of out in bytes. Returns the bytes written
// (2 x len), or 0 without writing when the capacity is too small (a debug
// assertion) or the input is unusable (null, negative length).
STRIVO_API int alaw_Decode(const unsigned char* in, int len, short* out, int outBytes);

// A-law encoding lives in G711Codec::Encode; this entry is a debug assertion
// that returns -1 for every call.
STRIVO_API int alaw_Encode(const short* in, int inBytes, unsigned char* out, int outBytes);

// One A-law code expanded (the table entry used by alaw_Decode).
STRIVO_API short alaw_ExpandSample(unsigned char code);
