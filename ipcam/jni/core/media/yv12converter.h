#pragma once
// Table-driven conversion of planar YUV 4:2:0 to 24-bit colour with the
// full-range (JFIF) coefficients, as JPEG snapshots expect.
#include "StrivoExport.h"

class STRIVO_API CYV12Converter {
 public:
  // Converts whole 2 x 2 blocks only (width / 2 by height / 2 of them); dst gets
  // rows of dstWidth pixels of blue, green, red, top row first. Both chroma
  // planes are read with uvStride. Thread-safe; the tables are built once.
  static void YV12ToBGR24(unsigned char* dst, const unsigned char* y, const unsigned char* u,
                          const unsigned char* v, int width, int height, int yStride, int uvStride, int dstWidth);
};
