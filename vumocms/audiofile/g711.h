#pragma once
// G.711 companding of 16-bit linear samples, as ITU-T G.711 specifies it:
// A-law from the top 13 bits of a sample, mu-law from its top 14 bits.
#include <cstdint>

namespace vumocms {

uint8_t LinearToAlaw(int16_t sample);
uint8_t LinearToUlaw(int16_t sample);
int16_t AlawToLinear(uint8_t code);
int16_t UlawToLinear(uint8_t code);

}  // namespace vumocms
