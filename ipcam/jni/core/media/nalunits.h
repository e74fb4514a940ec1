#pragma once
// NalUnits: the NAL units of one byte-stream frame (H.264 or H.265), found by
// one memchr-driven pass, so that the picture boundary, the key test, the
// parameter sets and the writer all read the same list instead of scanning
// the frame each.
#include <cstdint>
#include <vector>

#include "StrivoExport.h"

struct NalUnit {
  int start = 0;   // of its start code (the unit as the writer takes it)
  int header = 0;  // of its NAL header
  int end = 0;     // where the next start code begins (the frame's end for the last)
  // The NAL bytes without the zeros that belong to the next start code
  // (trailing zeros of the last unit stay).
  int nalEnd = 0;
  int type = -1;  // the NAL unit type; -1 for a unit without bytes
};

class STRIVO_API NalUnits {
 public:
  // Finds the units of data. A frame that does not begin with a start code
  // is one unit with header 0 (and Framed() false).
  void Scan(int codec, const unsigned char* data, int len);
  bool Framed() const { return framed_; }
  int Codec() const { return codec_; }
  const std::vector<NalUnit>& Units() const { return units_; }

  // As AccessUnit's functions of the same name, from the list (data is the
  // frame scanned; one without a leading start code is scanned as they do).
  bool StartsPicture(const unsigned char* data, bool heldHasSlice) const;
  bool HasKeyFrame(const unsigned char* data) const;
  bool HasSlice(const unsigned char* data) const;
  // A unit an H.264 recording may start at: a key slice or SPS in the sense
  // of IsH264IFrame, neither an access-unit delimiter nor a key picture's
  // later slice.
  bool IsRecordKeyFrame(const unsigned char* data) const;

 private:
  std::vector<NalUnit> units_;
  int codec_ = 0;
  int len_ = 0;
  bool framed_ = false;
};
