/*
 * Turns 16-bit PCM into G.726 code words and back, one sample at a time, at four rates selected by
 * an index into kRates. For each sample, Predict derives the signal estimate and step size from
 * the state, and Finish rebuilds the sample from the code word and lets Update adapt the state.
 * The encoder also runs Finish on its own output, so its state follows the same path as a decoder
 * fed those codes. The block functions add the scaling between 16 and 14 bits and the packing into
 * bytes. Samples must be handled in stream order, because each one depends on the state left by
 * the last.
 */
#include "codec_g726.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace vumocms {
namespace {

// The negative zero of the standard's floating-point registers (sign set,
// mantissa 32), as a 16-bit two's-complement value.
constexpr int kNegativeZero = static_cast<int16_t>(0xFC20);

// Per-rate tables of the standard: quantizer decision levels, log
// reconstruction levels, scale-factor multipliers and speed-control weights.
struct RateTables {
  int codeBits;
  const int* quantizer;
  int quantizerSize;
  // dqln, wi and fi are indexed by the whole code word, sign bit included, so they hold 1 <<
  // codeBits entries; their second half mirrors the first.
  const int* dqln;
  const int* wi;
  const int* fi;
};

constexpr int kQuant16[1] = {261};
constexpr int kDqln16[4] = {116, 365, 365, 116};
constexpr int kWi16[4] = {-704, 14048, 14048, -704};
constexpr int kFi16[4] = {0, 0xE00, 0xE00, 0};

constexpr int kQuant24[3] = {8, 218, 331};
constexpr int kDqln24[8] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr int kWi24[8] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
constexpr int kFi24[8] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

constexpr int kQuant32[7] = {-124, 80, 178, 246, 300, 349, 400};
constexpr int kDqln32[16] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
constexpr int kWi32[16] = {-12 << 5,  18 << 5,  41 << 5,  64 << 5,  112 << 5, 198 << 5, 355 << 5, 1122 << 5,
                           1122 << 5, 355 << 5, 198 << 5, 112 << 5, 64 << 5,  41 << 5,  18 << 5, -12 << 5};
constexpr int kFi32[16] = {0,     0,     0,     0x200, 0x200, 0x200, 0x600, 0xE00,
                           0xE00, 0x600, 0x200, 0x200, 0x200, 0,     0,     0};

constexpr int kQuant40[15] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
constexpr int kDqln40[32] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566,
                             566,   539, 514, 488, 459, 429, 395, 358, 318, 274, 224, 169, 104, 28,  -66, -2048};
constexpr int kWi40[32] = {448,   448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728, 7008,
                           8960,  11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                           5728,  4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
constexpr int kFi40[32] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                           0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                           0x200, 0x200, 0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

constexpr RateTables kRates[4] = {
    {2, kQuant16, 1, kDqln16, kWi16, kFi16},
    {3, kQuant24, 3, kDqln24, kWi24, kFi24},
    {4, kQuant32, 7, kDqln32, kWi32, kFi32},
    {5, kQuant40, 15, kDqln40, kWi40, kFi40},
};
// As many whole code words as fit in 32 bits: 32/2, 32/3, 32/4 and 32/5, rounded down.
constexpr int kSamplesPerGroup[4] = {16, 10, 8, 6};

int16_t S16(int v) { return static_cast<int16_t>(v); }

// Index of the first table entry above val (the table's size when none is).
int Quan(int val, const int* table, int size) {
  int i = 0;
  while (i < size && val >= table[i]) ++i;
  return i;
}

// The standard's search of the powers of two 1..0x4000: how many are <= val,
// which is the bit width of val, at most 15.
int Quan2(int val) {
  if (val <= 0) return 0;
  const int width = std::bit_width(static_cast<unsigned>(val));
  return width < 15 ? width : 15;
}

// Multiplies a predictor coefficient by a value in the standard's
// floating-point form (4-bit exponent, 6-bit mantissa, sign).
int Fmult(int an, int srn) {
  // The result is about an * magnitude / 2048. With an 1000 and srn 702 (exponent 10, mantissa 62,
  // magnitude 1000), anexp is 4, anmant 62, wanmant 243 and wanexp 1, giving 486 where the exact
  // quotient is 488.
  const int anmag = (an > 0) ? an : ((-an) & 0x1FFF);
  const int anexp = Quan2(anmag) - 6;
  const int anmant = (anmag == 0) ? 32 : (anexp >= 0) ? anmag >> anexp : anmag << -anexp;
  const int wanexp = anexp + ((srn >> 6) & 0xF) - 13;
  const int wanmant = (anmant * (srn & 077) + 0x30) >> 4;
  const int retval = (wanexp >= 0) ? ((wanmant << wanexp) & 0x7FFF) : (wanmant >> -wanexp);
  // Both operands carry their sign in the top bit of the int, so the XOR is negative exactly when
  // the signs differ.
  return ((an ^ srn) < 0) ? -retval : retval;
}

int PredictorZero(const G726CoderState* s) {
  int sezi = Fmult(s->b[0] >> 2, s->dq[0]);
  for (int i = 1; i < 6; ++i) sezi += Fmult(s->b[i] >> 2, s->dq[i]);
  return sezi;
}

int PredictorPole(const G726CoderState* s) {
  return Fmult(s->a[1] >> 2, s->sr[1]) + Fmult(s->a[0] >> 2, s->sr[0]);
}

// Blends the slow scale factor yl with the fast yu, weighted by ap. With yl >> 6 at 600, yu at
// 1000 and ap at 128, al is 32 and y becomes 600 + 200 = 800. From ap 256 upward yu is used alone.
int StepSize(const G726CoderState* s) {
  if (s->ap >= 256) return s->yu;
  int y = s->yl >> 6;
  const int dif = s->yu - y;
  const int al = s->ap >> 2;
  if (dif > 0) {
    y += (dif * al) >> 6;
  } else if (dif < 0) {
    // Adding 0x3F makes the shift round a negative product toward zero, matching the positive
    // branch.
    y += (dif * al + 0x3F) >> 6;
  }
  return y;
}

// Takes the logarithm of |d| with 7 fraction bits, subtracts the step size and looks up the level.
// For d 100 and y 544, exp is 6 and mant 72, so dl is 840 and dln 704, which is level 7 at 32
// kbit/s.
int Quantize(int d, int y, const int* table, int size) {
  const int dqm = std::abs(d);
  const int exp = Quan2(dqm >> 1);
  const int mant = ((dqm << 7) >> exp) & 0x7F;
  const int dl = (exp << 7) + mant;
  const int dln = S16(dl - (y >> 2));
  const int i = Quan(dln, table, size);
  // Negative codes count down from the top: level 7 at 32 kbit/s gives 15 - 7 = 8. Level 0 gives
  // 15 for either sign.
  if (d < 0) return (size << 1) + 1 - i;
  if (i == 0) return (size << 1) + 1;
  return i;
}

// Returns sign and magnitude, not an ordinary negative number: the low 15 bits hold the magnitude
// and -0x8000 marks the sign. Code 7 at 32 kbit/s with y 544 gives dql 425 + 136 = 561, so dex is
// 4, dqt 177 and the result 22.
int Reconstruct(bool negative, int dqln, int y) {
  const int dql = dqln + (y >> 2);
  if (dql < 0) return negative ? -0x8000 : 0;
  const int dex = (dql >> 7) & 15;
  const int dqt = 128 + (dql & 127);
  const int dq = (dqt << 7) >> (14 - dex);
  return negative ? dq - 0x8000 : dq;
}

// The standard's floating-point form of a magnitude with its sign.
int ToFloat(int mag, bool negative) {
  const int exp = Quan2(mag);
  // A magnitude of 1000 has exponent 10 and mantissa 62, giving 702. Subtracting 0x400 for the
  // sign leaves those low ten bits unchanged.
  const int value = (exp << 6) + ((mag << 6) >> exp);
  return negative ? value - 0x400 : value;
}

// The order matters: the detector and the coefficient updates need the old td, yl, pk[] and dq[],
// so the histories are shifted only afterwards, and the speed control reads the new td.
void Update(int codeBits, int y, int wi, int fi, int dq, int sr, int dqsez, G726CoderState* s) {
  const int pk0 = (dqsez < 0) ? 1 : 0;
  const int mag = dq & 0x7FFF;

  // Transition detector.
  const int ylint = s->yl >> 15;
  const int ylfrac = (s->yl >> 10) & 0x1F;
  const int thr1 = (32 + ylfrac) << ylint;
  const int thr2 = (ylint > 9) ? 31 << 10 : thr1;
  // The threshold is three quarters of thr2. The initial yl 34816 gives ylint 1 and ylfrac 2, so
  // thr1 is 68 and dqthr 51.
  const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
  const bool tr = s->td != 0 && mag > dqthr;

  // Quantizer scale factor adaptation.
  s->yu = std::clamp(y + ((wi - y) >> 5), 544, 5120);
  // The leak of 1/64 makes yl settle near 64 times yu, which is why StepSize shifts it right by 6.
  s->yl += s->yu + ((-s->yl) >> 6);

  // Adaptive predictor coefficients.
  int a2p = 0;
  if (tr) {
    s->a[0] = s->a[1] = 0;
    for (int& b : s->b) b = 0;
  } else {
    const int pks1 = pk0 ^ s->pk[0];
    a2p = s->a[1] - (s->a[1] >> 7);
    if (dqsez != 0) {
      const int fa1 = pks1 ? s->a[0] : -s->a[0];
      if (fa1 < -8191) {
        a2p -= 0x100;
      } else if (fa1 > 8191) {
        a2p += 0xFF;
      } else {
        a2p += fa1 >> 5;
      }
      if (pk0 ^ s->pk[1]) {
        // The bounds are tested before the step of 0x80 and offset by it, so a2p ends within
        // -12288..12288.
        if (a2p <= -12160) {
          a2p = -12288;
        } else if (a2p >= 12416) {
          a2p = 12288;
        } else {
          a2p -= 0x80;
        }
      } else if (a2p <= -12416) {
        a2p = -12288;
      } else if (a2p >= 12160) {
        a2p = 12288;
      } else {
        a2p += 0x80;
      }
    }
    s->a[1] = S16(a2p);

    s->a[0] -= s->a[0] >> 8;
    if (dqsez != 0) s->a[0] += pks1 == 0 ? 192 : -192;
    // The limit on a[0] depends on the new a2p, so the second coefficient has to be computed
    // first.
    const int a1ul = 15360 - a2p;
    s->a[0] = S16(std::clamp(s->a[0], -a1ul, a1ul));

    for (int i = 0; i < 6; ++i) {
      s->b[i] -= s->b[i] >> (codeBits == 5 ? 9 : 8);
      // The XOR compares only signs, so a coefficient grows when the new difference and the stored
      // one agree. A zero magnitude leaves just the leak.
      if (dq & 0x7FFF) s->b[i] += ((dq ^ s->dq[i]) >= 0) ? 128 : -128;
      s->b[i] = S16(s->b[i]);
    }
  }

  for (int i = 5; i > 0; --i) s->dq[i] = s->dq[i - 1];
  // A negative zero stays distinct from a positive one, because later sign comparisons read this
  // entry.
  s->dq[0] = (mag == 0) ? (dq >= 0 ? 0x20 : kNegativeZero) : ToFloat(mag, dq < 0);

  s->sr[1] = s->sr[0];
  if (sr == 0) {
    s->sr[0] = 0x20;
  } else if (sr > 0) {
    s->sr[0] = ToFloat(sr, false);
  } else if (sr > -32768) {
    s->sr[0] = ToFloat(-sr, true);
  } else {
    s->sr[0] = kNegativeZero;
  }

  s->pk[1] = s->pk[0];
  s->pk[0] = pk0;

  // Tone detector.
  s->td = (!tr && a2p < -11776) ? 1 : 0;

  // Adaptation speed control.
  s->dms += (fi - s->dms) >> 5;
  s->dml += ((fi << 2) - s->dml) >> 7;
  if (tr) {
    s->ap = 256;
  } else if (y < 1536 || s->td == 1 || std::abs((s->dms << 2) - s->dml) >= (s->dml >> 3)) {
    s->ap += (0x200 - s->ap) >> 4;
  } else {
    // The arithmetic shift rounds down, so ap does reach 0: from 1, -1 >> 4 is -1.
    s->ap += (-s->ap) >> 4;
  }
}

struct Prediction {
  int sez;
  int se;
  int y;
};

Prediction Predict(const G726CoderState* s) {
  // The products are summed in half units of the signal, hence the final shift by 1. sez keeps the
  // zero section alone, which Finish needs for dqsez.
  const int sezi = S16(PredictorZero(s));
  return Prediction{sezi >> 1, S16(sezi + PredictorPole(s)) >> 1, StepSize(s)};
}

// Reconstructs the signal from a code word and updates the state; returns the
// reconstructed 14-bit sample.
int Finish(G726CoderState* s, const RateTables& t, const Prediction& p, int code) {
  const int signBit = 1 << (t.codeBits - 1);
  const int dq = Reconstruct((code & signBit) != 0, t.dqln[code], p.y);
  // dq is in sign-magnitude form, so a negative one is masked to its magnitude and subtracted.
  const int sr = S16((dq < 0) ? p.se - (dq & 0x3FFF) : p.se + dq);
  const int dqsez = S16(sr + p.sez - p.se);
  Update(t.codeBits, p.y, t.wi[code], t.fi[code], dq, sr, dqsez, s);
  return sr;
}

}  // namespace

void G726InitCoder(G726CoderState* s) {
  *s = G726CoderState{};
  // 34816 is 544 * 64, so the slow and fast scale factors start out equal.
  s->yl = 34816;
  s->yu = 544;
  for (int& v : s->dq) v = 32;
  for (int& v : s->sr) v = 32;
}

int G726EncodeSample(G726CoderState* s, int rateIndex, int sample14) {
  const RateTables& t = kRates[rateIndex];
  const Prediction p = Predict(s);
  const int d = S16(sample14 - p.se);
  int code = Quantize(d, p.y, t.quantizer, t.quantizerSize);
  // At 16 kbit/s the quantizer yields three levels; the fourth (small
  // positive difference) is told apart by the sign of d.
  if (t.codeBits == 2 && code == 3 && (d & 0x8000) == 0) code = 0;
  // The returned sample is not needed here; the call is made for its state update.
  Finish(s, t, p, code);
  return code;
}

int G726DecodeSample(G726CoderState* s, int rateIndex, int code) {
  const RateTables& t = kRates[rateIndex];
  // Masking keeps the code within the rate's tables, whatever higher bits the caller passes.
  code &= (1 << t.codeBits) - 1;
  return Finish(s, t, Predict(s), code);
}

int G726SamplesPerGroup(int rateIndex) { return kSamplesPerGroup[rateIndex]; }

void G726PackWords(int rateIndex, const uint8_t* w, uint8_t out[4]) {
  const int bits = kRates[rateIndex].codeBits;
  const int n = kSamplesPerGroup[rateIndex];
  uint32_t group = 0;
  for (int k = 0; k < n; ++k) group = (group << bits) | (w[k] & ((1u << bits) - 1));
  // 16 and 32 kbit/s fill all 32 bits; 24 and 40 leave the top two at 0.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(group >> (24 - 8 * i));
}

void G726UnpackWords(int rateIndex, const uint8_t in[4], uint8_t* w) {
  const int bits = kRates[rateIndex].codeBits;
  const int n = kSamplesPerGroup[rateIndex];
  const uint32_t group = (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
  for (int k = 0; k < n; ++k) w[k] = static_cast<uint8_t>((group >> (bits * (n - 1 - k))) & ((1u << bits) - 1));
}

int G726Encode(G726State* state, const int16_t* pcm, size_t bytes, uint8_t* out) {
  const int n = kSamplesPerGroup[state->rateIndex];
  // At 40 kbit/s a group takes 12 bytes of PCM, so 320 bytes give 26 groups and 104 bytes of
  // output. The last 8 bytes do not touch the state, so a continuous stream needs input in whole
  // groups.
  const size_t groups = bytes / (2 * static_cast<size_t>(n));
  uint8_t words[16];
  for (size_t g = 0; g < groups; ++g) {
    for (int k = 0; k < n; ++k) words[k] = static_cast<uint8_t>(G726EncodeSample(state->coder, state->rateIndex, pcm[g * n + k] >> 2));
    G726PackWords(state->rateIndex, words, out + 4 * g);
  }
  return static_cast<int>(4 * groups);
}

int G726Decode(G726State* state, const uint8_t* in, size_t bytes, int16_t* pcm) {
  const int rate = state->rateIndex;
  size_t written = 0;
  auto put = [&](int sample14) {
    // Scaling back to 16 bits can leave the int16_t range: 9000 becomes 36000, stored as 32767 at
    // 32 kbit/s and as -29536 at the other rates.
    int v = sample14 * 4;
    // Only 32 kbit/s saturates; the other rates keep the standard's wrap.
    if (rate == 2) v = std::clamp(v, -32768, 32767);
    pcm[written++] = static_cast<int16_t>(v);
  };
  if (rate == 0 || rate == 2) {
    const int bits = kRates[rate].codeBits;
    const int perByte = 8 / bits;
    for (size_t i = 0; i < bytes; ++i) {
      // Taking the highest bits first matches the word order of G726PackWords, and no code word
      // straddles a byte at these two rates.
      for (int k = perByte - 1; k >= 0; --k) put(G726DecodeSample(state->coder, rate, (in[i] >> (k * bits)) & ((1 << bits) - 1)));
    }
  } else {
    const int n = kSamplesPerGroup[rate];
    uint8_t words[16];
    for (size_t g = 0; g + 4 <= bytes; g += 4) {
      G726UnpackWords(rate, in + g, words);
      for (int k = 0; k < n; ++k) put(G726DecodeSample(state->coder, rate, words[k]));
    }
  }
  return static_cast<int>(written * 2);
}

}  // namespace vumocms
