// Arbitrary bytes as one received video frame: the picture-boundary and
// key-frame tests and the gathering of a picture, and the one-pass unit scan,
// whose answers must be the byte scans'. The first byte picks the codec and
// whether the held frames have a slice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "accessunit.h"
#include "nalunits.h"
#include "videodecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int codec = (data[0] & 1) != 0 ? VideoDecoder::kCodecH265 : VideoDecoder::kCodecH264;
  const bool held = (data[0] & 2) != 0;
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> frame(data + 1, data + size);
  const int len = static_cast<int>(frame.size());
  const bool starts = AccessUnit::StartsPicture(codec, frame.data(), len, held);
  const bool key = AccessUnit::HasKeyFrame(codec, frame.data(), len);
  NalUnits units;
  units.Scan(codec, frame.data(), len);
  if (units.StartsPicture(frame.data(), held) != starts || units.HasKeyFrame(frame.data()) != key ||
      units.HasSlice(frame.data()) != AccessUnit::HasSlice(codec, frame.data(), len)) {
    abort();
  }
  units.IsRecordKeyFrame(frame.data());
  AccessUnit unit;
  unit.Append(codec, frame.data(), len, 0);
  unit.Append(codec, frame.data(), len, 1);
  return 0;
}
