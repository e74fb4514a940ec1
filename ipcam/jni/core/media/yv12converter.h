#pragma once
// Table-driven conversion of a decoded planar YUV 4:2:0 picture (limited
// range, as the decoders deliver it) to full-range 24-bit colour, as a JFIF
// JPEG stores it: black is 0 and white 255, in the picture's colour matrix.
#include "StrivoExport.h"
#include "videodecoder.h"

class STRIVO_API CYV12Converter {
 public:
  // Converts whole 2 x 2 blocks only (width / 2 by height / 2 of them); dst gets
  // rows of dstWidth pixels of blue, green, red, top row first. Both chroma
  // planes are read with uvStride. matrix: tagVideoDecodeOutputInfo's
  // kMatrixBt601 or kMatrixBt709. Thread-safe; the tables are built once.
  static void YV12ToBGR24(unsigned char* dst, const unsigned char* y, const unsigned char* u,
                          const unsigned char* v, int width, int height, int yStride, int uvStride, int dstWidth,
                          int matrix = tagVideoDecodeOutputInfo::kMatrixBt601);
};
