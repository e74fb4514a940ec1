#pragma once
// The picture size in a sequence parameter set (the NAL unit without its
// start code, header included). False when the set is not one or ends early.
#include <cstddef>
#include <cstdint>

bool ParseH264SpsResolution(const uint8_t* sps, size_t length, int* width, int* height);
bool ParseH265SpsResolution(const uint8_t* sps, size_t length, int* width, int* height);
