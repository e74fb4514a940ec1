// Arbitrary bytes as a received H.264 (first byte even) or H.265 (odd) frame,
// scanned for the start of a picture that decodes on its own.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decodebacklog.h"
#include "videodecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned long codec = (data[0] & 1) ? VideoDecoder::kCodecH265 : VideoDecoder::kCodecH264;
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> frame(data + 1, data + size);
  CDecodeBacklog::IsKeyPicture(frame.data(), static_cast<int>(frame.size()), codec);
  return 0;
}
