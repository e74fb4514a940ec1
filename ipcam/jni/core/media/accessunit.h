#pragma once
// AccessUnit: gathers the NAL units of one coded picture (H.264 or H.265 in
// byte-stream form) so that the decoder gets the whole picture at once. An
// encoder that cuts a picture into several slices hands them on one by one;
// decoded one by one, each slice would become a picture of its own, filled in
// by error concealment.
#include <cstdint>
#include <vector>

#include "StrivoExport.h"

class STRIVO_API AccessUnit {
 public:
  // Whether the byte-stream frame `data` (NAL units behind start codes) begins
  // a new picture when it follows frames that hold a slice or not (rules of
  // H.264 7.4.1.2.3 and H.265 7.4.2.4.4): after a slice, a parameter set,
  // delimiter or prefix SEI, or a slice that is the first of its picture.
  // Nothing starts a picture before the held frames' first slice.
  static bool StartsPicture(int codec, const unsigned char* data, int len, bool heldHasSlice);
  // Whether any NAL unit of the frame passes the decoder's key-frame test.
  static bool HasKeyFrame(int codec, const unsigned char* data, int len);
  // Whether the frame holds a slice (a VCL NAL unit).
  static bool HasSlice(int codec, const unsigned char* data, int len);

  // Appends one frame with its time stamp; false (nothing kept) when the
  // picture would exceed kMaxBytes. The unit's time stamp is that of the
  // frame that brought its first slice: parameter sets held in front of a
  // picture take the picture's stamp.
  bool Append(int codec, const unsigned char* data, int len, uint32_t timestamp);
  void Clear();
  bool Empty() const { return bytes_.empty(); }
  bool HasSlice() const { return hasSlice_; }
  uint32_t Timestamp() const { return timestamp_; }
  unsigned char* Data() { return bytes_.data(); }
  int Size() const { return static_cast<int>(bytes_.size()); }

  static constexpr int kMaxBytes = 0x1000000;  // 16 MB

 private:
  std::vector<unsigned char> bytes_;
  uint32_t timestamp_ = 0;
  bool hasSlice_ = false;
};
