#include "SpsResolution.h"

#include <vector>

#include "rtsptool.h"

namespace {
// The payload without emulation-prevention bytes (00 00 03 -> 00 00).
std::vector<uint8_t> Unescape(const uint8_t* data, size_t length) {
  std::vector<uint8_t> out;
  out.reserve(length);
  int zeros = 0;
  for (size_t i = 0; i < length; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}
}  // namespace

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
  if (sps == nullptr || length < 4 || length > 4096 || ((sps[0] >> 1) & 63) != 33) return false;
  const std::vector<uint8_t> rbsp = Unescape(sps + 2, length - 2);
  const unsigned char* b = rbsp.data();
  const int len = static_cast<int>(rbsp.size());
  int pos = 0;
  auto bits = [&](int n) { return CRtspTool::ReadBits(b, len, pos, n); };
  auto ue = [&] { return CRtspTool::ReadUE(b, len, pos); };
  bits(4);  // video parameter set id
  const int subLayers = static_cast<int>(bits(3));
  bits(1);
  pos += 96;  // general profile, tier and level
  bool profilePresent[8] = {}, levelPresent[8] = {};
  for (int i = 0; i < subLayers; ++i) {
    profilePresent[i] = bits(1) != 0;
    levelPresent[i] = bits(1) != 0;
  }
  if (subLayers > 0) pos += 2 * (8 - subLayers);
  for (int i = 0; i < subLayers; ++i) pos += (profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0);
  ue();  // seq parameter set id
  const uint32_t chroma = ue();
  if (chroma == 3) bits(1);
  const uint32_t w = ue();
  const uint32_t h = ue();
  if (bits(1) != 0) {  // conformance window, in chroma units
    const uint32_t unitX = (chroma == 1 || chroma == 2) ? 2 : 1;
    const uint32_t unitY = chroma == 1 ? 2 : 1;
    const uint32_t left = ue(), right = ue(), top = ue(), bottom = ue();
    const uint64_t cutX = (static_cast<uint64_t>(left) + right) * unitX;
    const uint64_t cutY = (static_cast<uint64_t>(top) + bottom) * unitY;
    if (cutX >= w || cutY >= h) return false;
    *width = static_cast<int>(w - cutX);
    *height = static_cast<int>(h - cutY);
  } else {
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
  }
  if (pos > len * 8 || *width <= 0 || *height <= 0 || *width > 16384 || *height > 16384) return false;
  return true;
}
