#pragma once
// Rows of a picture that its decoder has finished, handed over while the rest
// of the picture is still decoded: work on them then finds them in the core's
// caches, where a whole decoded picture no longer is.
#include <cstdint>

class IPictureBands {
 public:
  // A decode starts: bands handed over before are void.
  virtual void ResetBands() = 0;
  // Rows [y, y + rows) of the width x height 4:2:0 picture at planes are final
  // (the chroma rows they cover too). Bands of one picture come top to bottom.
  virtual void OnBand(const uint8_t* const planes[3], const int strides[3], int width, int height, int y,
                      int rows) = 0;

 protected:
  ~IPictureBands() = default;
};
