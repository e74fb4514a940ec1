#pragma once
// Pixel-format conversions of planar YUV 4:2:0 pictures for drawing surfaces.
// Plain functions over caller-owned memory: no allocation, no state, no result.
#include <cstdint>

#include "StrivoExport.h"

// Limited-range (BT.601) planar-to-RGB conversions in 16-bit fixed point.
// Rows are converted two at a time sharing one chroma row; each row in groups
// of 8 pixels (a rest below 8 is not converted, nor an odd last row). One
// chroma stride serves both chroma planes; destination rows are dstPitch bytes
// apart. Output per pixel: RGB32 B,G,R,0; RGB24 B,G,R; RGB565 and RGB555 a
// little-endian 16-bit word.
STRIVO_API void YV12ToRGB32(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                            uint8_t* dst, int width, int height, int dstPitch);
STRIVO_API void YV12ToRGB24(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                            uint8_t* dst, int width, int height, int dstPitch);
STRIVO_API void YV12ToRGB565(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                             uint8_t* dst, int width, int height, int dstPitch);
STRIVO_API void YV12ToRGB555(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                             uint8_t* dst, int width, int height, int dstPitch);

// Packs to UYVY (U, Y0, V, Y1 per two pixels); each plane has its own stride.
STRIVO_API void YV12ToUYVY(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int uStride,
                           int vStride, uint8_t* dst, int dstPitch, int width, int height);
