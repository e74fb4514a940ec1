#pragma once
// G.726 ADPCM (ITU-T G.726) at 16, 24, 32 and 40 kbit/s on linear samples,
// with the talk codec's packing of one group of code words into 4 bytes.
#include <cstddef>
#include <cstdint>

namespace vumocms {

// The coder state of the standard. Values follow the standard's 16-bit
// two's-complement registers, held in 32-bit integers.
struct G726CoderState {
  int32_t yl, yu, dms, dml, ap;
  int32_t a[2], b[6], pk[2], dq[6], sr[2];
  int32_t td;
};

inline constexpr int kG726Linear = 0;

struct G726State {
  G726CoderState* coder;
  int32_t rateIndex;  // 0..3: 16, 24, 32, 40 kbit/s
  int32_t coding;     // always kG726Linear
};

// yl 34816, yu 544, dq[] and sr[] 32, everything else 0.
void G726InitCoder(G726CoderState* state);

// One sample of the standard's 14-bit linear input to a code word, and one
// code word back to a 14-bit sample.
int G726EncodeSample(G726CoderState* state, int rateIndex, int sample14);
int G726DecodeSample(G726CoderState* state, int rateIndex, int code);

// Samples per 4-byte group: 16, 10, 8, 6.
int G726SamplesPerGroup(int rateIndex);
// Packs a group's code words into 4 bytes, first word at the most
// significant end (24 and 40 kbit/s: in the low 30 bits), and back.
void G726PackWords(int rateIndex, const uint8_t* words, uint8_t out[4]);
void G726UnpackWords(int rateIndex, const uint8_t in[4], uint8_t* words);

// Codes whole groups of `bytes` bytes of PCM; a trailing partial group is not
// coded. Returns the bytes written (4 per group).
int G726Encode(G726State* state, const int16_t* pcm, size_t bytes, uint8_t* out);
// Decodes 16 and 32 kbit/s byte by byte, 24 and 40 kbit/s by complete
// groups (bytes after the last one are ignored). Returns the bytes written.
int G726Decode(G726State* state, const uint8_t* in, size_t bytes, int16_t* pcm);

}  // namespace vumocms
