/*
 * Codes each 16-bit sample as a sign bit and a 3-bit multiple of an adaptive step, and decodes it
 * by the same rule. Both directions advance the state through Step, so the encoder predicts from
 * the values a decoder will rebuild, and the two agree only if they start from equal states.
 */
#include "imaadpcm.h"

#include <algorithm>

namespace vumocms {
namespace {

constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

int ClampIndex(int index) { return std::clamp(index, 0, 88); }
int ClampSample(int value) { return std::clamp(value, -32768, 32767); }

// Applies one code to the state and returns the new prediction.
int Step(ImaAdpcmState* state, int code) {
  // The step is read before the index moves, as the encoder did when it chose the code; clamping
  // keeps a bad stored index inside the table.
  const int step = kStepTable[ClampIndex(state->index)];
  const int delta = ((code & 7) * step) / 4 + step / 8;
  state->predicted = ClampSample((code & 8) ? state->predicted - delta : state->predicted + delta);
  state->index = ClampIndex(state->index + kIndexTable[code & 7]);
  return state->predicted;
}

}  // namespace

void ImaAdpcmEncode(ImaAdpcmState* state, const int16_t* pcm, size_t samples, uint8_t* out) {
  for (size_t i = 0; i < samples; ++i) {
    const int step = kStepTable[ClampIndex(state->index)];
    int diff = pcm[i] - state->predicted;
    int sign = 0;
    if (diff < 0) {
      sign = 8;
      diff = -diff;
    }
    // From a fresh state, sample 100 gives 400 / 7 = 57, capped to 7. Step then adds 49 / 4 = 12
    // and raises the index to 8.
    const int magnitude = std::min((diff * 4) / step, 7);
    const int code = magnitude | sign;
    Step(state, code);
    if (i % 2 == 0) {
      // Assigning the whole byte clears its low nibble, so out needs no initialising.
      out[i / 2] = static_cast<uint8_t>(code << 4);
    } else {
      out[i / 2] = static_cast<uint8_t>(out[i / 2] | code);
    }
  }
}

void ImaAdpcmDecode(ImaAdpcmState* state, const uint8_t* in, size_t bytes, int16_t* pcm) {
  for (size_t i = 0; i < bytes; ++i) {
    pcm[2 * i] = static_cast<int16_t>(Step(state, in[i] >> 4));
    pcm[2 * i + 1] = static_cast<int16_t>(Step(state, in[i] & 0xF));
  }
}

}  // namespace vumocms
