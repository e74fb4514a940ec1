#pragma once
// The picture size in a sequence parameter set (the NAL unit without its
// start code, header included). False when the set is not one or ends early.
// And the parameter sets a cloud device keeps from the Annex-B frames it
// receives, with the picture size they give.
#include <cstddef>
#include <cstdint>

bool ParseH264SpsResolution(const uint8_t* sps, size_t length, int* width, int* height);
bool ParseH265SpsResolution(const uint8_t* sps, size_t length, int* width, int* height);

// One parameter-set slot: the NAL unit from its header byte on, without the
// start code; length 0 = empty.
struct ParameterSetSlot {
  static constexpr int kCapacity = 260;
  uint8_t data[kCapacity] = {};
  int length = 0;
};

// A stream's parameter sets and size. Owned by one thread (the device's).
struct ParameterSets {
  int codec = 0;  // 0 H.264, 1 H.265, of the last frame seen
  int width = 0;  // 0 until known
  int height = 0;
  ParameterSetSlot sps, pps, vps;

  // Empties the three slots; the next frames fill them and the size again.
  void Clear() { sps.length = pps.length = vps.length = 0; }
  // All the codec needs is stored (SPS and PPS, and the VPS for H.265).
  bool Complete() const { return sps.length > 0 && pps.length > 0 && (codec == 0 || vps.length > 0); }
  // A decoded picture of this size: the slots are cleared when it differs
  // from the stored size, each side rounded up to a multiple of 32.
  void CheckDecodedSize(int decodedWidth, int decodedHeight);
};

// Takes SPS, PPS (and VPS for H.265) out of one frame of `size` bytes, with
// 4-byte start codes, while a slot is still empty. A unit longer than a slot
// is not taken. codec: 0 H.264, otherwise H.265.
void ExtractParameterSets(ParameterSets& sets, int codec, const uint8_t* data, int size);

// The first NAL unit of a frame whose header byte matches (header & mask) ==
// kind, from its header byte on: the unit ends at the next 4-byte start code
// or, when none follows before size - 5, at the end of the frame (provided it
// began before that). False when none, or the frame is 5 bytes or shorter.
bool FindParameterUnit(const uint8_t* data, int size, uint8_t mask, uint8_t kind, const uint8_t** unit,
                       int* length);
