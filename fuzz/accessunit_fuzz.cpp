// Arbitrary bytes as one received video frame: the picture-boundary and
// key-frame tests and the gathering of a picture. The first byte picks the
// codec and whether the held frames have a slice.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "accessunit.h"
#include "videodecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int codec = (data[0] & 1) != 0 ? VideoDecoder::kCodecH265 : VideoDecoder::kCodecH264;
  const bool held = (data[0] & 2) != 0;
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> frame(data + 1, data + size);
  const int len = static_cast<int>(frame.size());
  AccessUnit::StartsPicture(codec, frame.data(), len, held);
  AccessUnit::HasKeyFrame(codec, frame.data(), len);
  AccessUnit unit;
  unit.Append(codec, frame.data(), len, 0);
  unit.Append(codec, frame.data(), len, 1);
  return 0;
}
