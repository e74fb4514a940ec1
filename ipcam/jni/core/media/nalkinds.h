#pragma once
// What an H.264 or H.265 NAL unit's type and first bytes say about its
// place in a picture; shared by the access-unit helpers and NalUnits.
#include "videodecoder.h"

namespace nalkinds {

inline bool IsH265(int codec) { return codec != VideoDecoder::kCodecH264; }

// nal: the unit's first byte (behind its start code).
inline int NalType(int codec, const unsigned char* nal) {
  return IsH265(codec) ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
}

inline bool IsSliceType(int codec, int type) { return IsH265(codec) ? type >= 0 && type < 32 : type >= 1 && type <= 5; }

// The first bit of the slice header: first_mb_in_slice is ue(v), whose code
// is the single bit 1 for 0; H.265's first_slice_segment_in_pic_flag is the
// bit itself.
inline bool IsFirstSlice(int codec, const unsigned char* nal, int size) {
  const int header = IsH265(codec) ? 2 : 1;
  return size > header && (nal[header] & 0x80) != 0;
}

// NAL unit types that may only open an access unit.
inline bool OpensPicture(int codec, int type) {
  if (IsH265(codec)) return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
                            (type >= 48 && type <= 55);
  return (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
}

}  // namespace nalkinds
