#include "SpsResolution.h"

#include <vector>

#include "rtsptool.h"

bool ParseH264SpsResolution(const uint8_t* sps, size_t length, int* width, int* height) {
  if (sps == nullptr || length == 0 || length > 4096) return false;
  std::vector<uint8_t> withCode = {0, 0, 0, 1};
  withCode.insert(withCode.end(), sps, sps + length);
  int w = 0, h = 0;
  if (!CRtspTool::ParseH264SpsSize(withCode.data(), static_cast<int>(withCode.size()), w, h)) return false;
  *width = w;
  *height = h;
  return true;
}

bool ParseH265SpsResolution(const uint8_t* sps, size_t length, int* width, int* height) {
  if (sps == nullptr || length < 4 || length > 4096) return false;
  std::vector<uint8_t> withCode = {0, 0, 0, 1};
  withCode.insert(withCode.end(), sps, sps + length);
  int w = 0, h = 0;
  if (!CRtspTool::ParseH265SpsSize(withCode.data(), static_cast<int>(withCode.size()), w, h)) return false;
  *width = w;
  *height = h;
  return true;
}
