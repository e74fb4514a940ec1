// Arbitrary bytes as cloud stream frames: the parameter-set scan and the SPS
// size readers behind it. The first byte picks the codec; the rest is cut
// into frames at each 0xFF byte so that several frames reach one slot set.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "SpsResolution.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ParameterSets sets;
  const int codec = data[0] & 1;
  size_t begin = 1;
  for (size_t i = 1; i <= size; ++i) {
    if (i < size && data[i] != 0xFF) continue;
    // An exact-size copy, so that any read past the frame is caught.
    std::vector<uint8_t> frame(data + begin, data + i);
    ExtractParameterSets(sets, codec, frame.data(), static_cast<int>(frame.size()));
    sets.CheckDecodedSize(sets.width + (i & 63), sets.height);
    begin = i + 1;
  }
  return 0;
}
