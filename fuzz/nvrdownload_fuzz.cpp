// The NVR record download's stream reader and the H.265 picture-size reader
// on arbitrary bytes: the first byte chooses the chunk size the stream is cut
// into.
#include <cstddef>
#include <cstdint>

#include "NvrFrameReader.h"
#include "SpsResolution.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int width = 0, height = 0;
  ParseH265SpsResolution(data + 1, size - 1, &width, &height);
  ParseH264SpsResolution(data + 1, size - 1, &width, &height);
  const size_t piece = 1 + data[0];
  NvrFrameReader reader;
  size_t frames = 0;
  for (size_t at = 1; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    reader.Feed(data + at, n, [&](const NvrFrame& f) {
      if (f.length > 0 && f.data[f.length - 1] == 0xFF) ++frames;
    });
  }
  return static_cast<int>(frames & 0);
}
