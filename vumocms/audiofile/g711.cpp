/*
 * Converts single samples between 16-bit linear PCM and the 8-bit A-law and mu-law codes. Both
 * encoders reduce the sample to a magnitude, find its segment and keep four bits below the leading
 * one, or four linear bits in A-law's lowest segment; the decoders rebuild a value from those
 * fields. No state is kept.
 */
#include "g711.h"

namespace vumocms {
namespace {

// Upper ends of the eight segments, in the units of each law's input.
constexpr int kAlawSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kUlawSegmentEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kUlawBias = 0x84 >> 2;  // the bias in 14-bit units
constexpr int kUlawClip = 8159;

int Segment(int value, const int (&ends)[8]) {
  int seg = 0;
  while (seg < 8 && value > ends[seg]) ++seg;
  return seg;
}

}  // namespace

uint8_t LinearToAlaw(int16_t sample) {
  int value = sample >> 3;
  int mask = 0xD5;  // sign bit set, even bits inverted
  if (value < 0) {
    mask = 0x55;
    // The extra -1 maps -4096 to 4095, so the magnitude stays within the last segment.
    value = -value - 1;
  }
  const int seg = Segment(value, kAlawSegmentEnd);
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int code = seg << 4;
  code |= (seg < 2) ? (value >> 1) & 0xF : (value >> seg) & 0xF;
  // For example, 1000 gives value 125, segment 2 and code 0x2F, sent as 0xFA; AlawToLinear returns
  // 1008.
  return static_cast<uint8_t>(code ^ mask);
}

uint8_t LinearToUlaw(int16_t sample) {
  int value = sample >> 2;
  int mask = 0xFF;
  if (value < 0) {
    value = -value;
    mask = 0x7F;
  }
  if (value > kUlawClip) value = kUlawClip;
  value += kUlawBias;
  const int seg = Segment(value, kUlawSegmentEnd);
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  // For example, 1000 gives 250 + 33 = 283, segment 3 and code 0x31, sent as 0xCE; UlawToLinear
  // returns 988.
  const int code = (seg << 4) | ((value >> (seg + 1)) & 0xF);
  return static_cast<uint8_t>(code ^ mask);
}

int16_t AlawToLinear(uint8_t code) {
  code ^= 0x55;
  int t = (code & 0xF) << 4;
  const int seg = (code & 0x70) >> 4;
  if (seg == 0) {
    t += 8;
  } else {
    t += 0x108;
    if (seg > 1) t <<= seg - 1;
  }
  return static_cast<int16_t>((code & 0x80) ? t : -t);
}

int16_t UlawToLinear(uint8_t code) {
  code = static_cast<uint8_t>(~code);
  int t = ((code & 0xF) << 3) + 0x84;
  t <<= (code & 0x70) >> 4;
  return static_cast<int16_t>((code & 0x80) ? 0x84 - t : t - 0x84);
}

}  // namespace vumocms
