// Arbitrary bytes as an H.264 SPS behind a start code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtsptool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> sps(size + 4);
  sps[3] = 1;
  std::copy(data, data + size, sps.begin() + 4);
  int width = 0, height = 0;
  CRtspTool::ParseH264SpsSize(sps.data(), static_cast<int>(sps.size()), width, height);
  return 0;
}
