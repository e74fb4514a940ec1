#pragma once
// Base64 decoding of the parameter sets that recordings carry (SDP
// "sprop-parameter-sets"). Lenient on purpose: cameras send odd texts.
#include "StrivoExport.h"

namespace MP4 {

// Decodes text in complete groups of four characters, three bytes a group; a
// trailing incomplete group is ignored; characters outside the standard
// alphabet, "=" included, count as zero bits, so "xx==" still yields three
// bytes. With trimTrailingZeros non-zero, zero bytes at the end are dropped.
// Returns a new buffer (release with delete[]) and its length in *outLen;
// null with *outLen 0 when nothing was decoded or text is null.
STRIVO_API unsigned char* Mp4Base64Decode(const char* text, int* outLen, int trimTrailingZeros);

}  // namespace MP4

using MP4::Mp4Base64Decode;
