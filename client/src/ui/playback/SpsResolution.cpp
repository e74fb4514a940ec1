/*
 * Reads picture sizes from bare parameter-set units and collects those units from frames.
 * ExtractParameterSets finds each unit with FindParameterUnit, copies it into its slot and parses
 * the size from the SPS; once the needed slots are full, later frames return early.
 * CheckDecodedSize empties the slots on a size mismatch, which starts the collection again.
 */
#include "SpsResolution.h"

#include <vector>

#include <cstring>

#include "debugtrace.h"
#include "rtsptool.h"

bool ParseH264SpsResolution(const uint8_t* sps, size_t length, int* width, int* height) {
  if (sps == nullptr || length == 0 || length > 4096) return false;
  // The parser is handed the start-code form, so the four bytes a bare unit lacks are put back.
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

namespace {
constexpr uint8_t kH264Mask = 0x1F;
constexpr uint8_t kH264Sps = 7;
constexpr uint8_t kH264Pps = 8;
// The H.265 type sits in bits 1 to 6 of the first header byte, so each kind is the type shifted
// left once: SPS 33 becomes 0x42.
constexpr uint8_t kH265Mask = 0x7E;
constexpr uint8_t kH265Vps = 0x40;
constexpr uint8_t kH265Sps = 0x42;
constexpr uint8_t kH265Pps = 0x44;

bool IsStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1; }
// Encoders write 3-byte start codes inside a frame as well (an SEI after the
// PPS): a unit ends at either, and 00 00 01 never occurs inside one.
bool EndsUnit(const uint8_t* p, int left) {
  return left >= 3 && p[0] == 0 && p[1] == 0 && (p[2] == 1 || (left >= 4 && p[2] == 0 && p[3] == 1));
}

bool TakeUnit(const uint8_t* data, int size, uint8_t mask, uint8_t kind, ParameterSetSlot& slot) {
  const uint8_t* unit = nullptr;
  int length = 0;
  if (!FindParameterUnit(data, size, mask, kind, &unit, &length)) return false;
  // The slot counts as empty until the copy is done; FindParameterUnit has already held length to
  // kCapacity.
  slot.length = 0;
  std::memcpy(slot.data, unit, static_cast<size_t>(length));
  slot.length = length;
  return true;
}

int RoundUp32(int v) { return (v + 31) / 32 * 32; }
}  // namespace

bool FindParameterUnit(const uint8_t* data, int size, uint8_t mask, uint8_t kind, const uint8_t** unit,
                       int* length) {
  if (data == nullptr || size <= 5) return false;
  const int last = size - 6;  // a start code and its header byte fit
  for (int i = 0; i <= last; ++i) {
    if (!IsStartCode(data + i) || (data[i + 4] & mask) != kind) continue;
    const int begin = i + 4;
    int end = -1;
    for (int j = begin; j <= last; ++j) {
      if (EndsUnit(data + j, size - j)) {
        end = j;
        break;
      }
    }
    if (end < 0) {
      // With no following code the unit runs to the frame's end, but only if it began early
      // enough: in 20 bytes, begin 14 gives a 6-byte unit and begin 15 is refused.
      if (begin >= size - 5) return false;
      end = size;
    }
    const int n = end - begin;
    if (n <= 0 || n > ParameterSetSlot::kCapacity) return false;
    *unit = data + begin;
    *length = n;
    return true;
  }
  return false;
}

void ExtractParameterSets(ParameterSets& sets, int codec, const uint8_t* data, int size) {
  sets.codec = codec == 0 ? 0 : 1;
  if (sets.codec == 0) {
    // Until both are stored, a frame that carries the set already held replaces it.
    if (sets.sps.length > 0 && sets.pps.length > 0) return;
    if (TakeUnit(data, size, kH264Mask, kH264Sps, sets.sps)) {
      int w = 0, h = 0;
      if (ParseH264SpsResolution(sets.sps.data, static_cast<size_t>(sets.sps.length), &w, &h)) {
        sets.width = w;
        sets.height = h;
      }
    }
    TakeUnit(data, size, kH264Mask, kH264Pps, sets.pps);
    return;
  }
  if (sets.Complete()) return;
  if (TakeUnit(data, size, kH265Mask, kH265Sps, sets.sps)) {
    int w = 0, h = 0;
    ParseH265SpsResolution(sets.sps.data, static_cast<size_t>(sets.sps.length), &w, &h);
    sets.width = w;
    sets.height = h;
    CDT_TRACE(5)("p2p get h265 resolution %d, %d", w, h);
  }
  TakeUnit(data, size, kH265Mask, kH265Pps, sets.pps);
  TakeUnit(data, size, kH265Mask, kH265Vps, sets.vps);
}

void ParameterSets::CheckDecodedSize(int decodedWidth, int decodedHeight) {
  if (decodedWidth <= 0 || decodedHeight <= 0) return;
  // 1080 and 1088 both round up to 1088, so that difference keeps the slots. Clear leaves width
  // and height as they were until a new SPS is taken.
  if (RoundUp32(decodedWidth) != RoundUp32(width) || RoundUp32(decodedHeight) != RoundUp32(height)) Clear();
}
