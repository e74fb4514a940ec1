#pragma once
// In-memory JPEG encoding of snapshots over libjpeg, with a silent error
// manager (library errors become a -1 result, never a message or an exit).
#include "StrivoExport.h"

// Encodes `height` rows of `width` pixels of `components` bytes (3: blue,
// green, red) at `quality` (95 and above are lowered to 94). On success *jpeg
// holds a heap buffer that the caller frees with free() and *jpegSize its
// length; on failure they are null and 0. 0, or -1 after a library error or a
// refused argument. Thread-safe.
STRIVO_API int SaveJpegToMemory(int quality, unsigned char** jpeg, unsigned long* jpegSize, int width, int height,
                                int components, const unsigned char* bgr);
