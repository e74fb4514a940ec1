#pragma once
// Converts a 4:2:0 picture (limited range, BT.601: what the drawing engine
// shows) to BGRA at the same size. The arithmetic is libswscale's vector
// converter's, step for step, so a picture looks the same whichever of the
// two converts it; this one takes 32 pixels a step with AVX2 (twice
// libswscale's step) and reads no byte past a row.
#include <cstdint>

class CBgraConverter {
 public:
  // True when the processor runs the vector code; the caller converts with
  // libswscale otherwise.
  static bool Available();
  // Converts width x height. Only the picture's own bytes are read: width
  // luma bytes and (width + 1) / 2 chroma bytes a row, (height + 1) / 2
  // chroma rows. Writes width * 4 bytes a destination row. Call it only when
  // Available().
  static void Convert(const uint8_t* const planes[3], const int strides[3], int width, int height,
                      uint8_t* dst, int dstStride);
};
