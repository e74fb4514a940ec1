#pragma once
// The IMA ADPCM variant of the talk codec: its own formulas (not the bit-wise
// reference coder), two 4-bit codes per byte, the first in the high nibble.
#include <cstddef>
#include <cstdint>

namespace vumocms {

struct ImaAdpcmState {
  int32_t predicted = 0;
  int32_t index = 0;  // 0..88
  int32_t reserved[2] = {};
};
static_assert(sizeof(ImaAdpcmState) == 16);

// Codes `samples` samples into (samples + 1) / 2 bytes.
void ImaAdpcmEncode(ImaAdpcmState* state, const int16_t* pcm, size_t samples, uint8_t* out);
// Decodes every byte into two samples, high nibble first.
void ImaAdpcmDecode(ImaAdpcmState* state, const uint8_t* in, size_t bytes, int16_t* pcm);

}  // namespace vumocms
