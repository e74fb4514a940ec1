// Arbitrary coded talk audio through every decoder (first byte picks it).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vumocms/audiocodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int kIds[] = {101, 103, 104, 105, 108, 109, 110, 111, 106};
  AudioCodecHandle h{};
  initAudioDecode(&h, kIds[data[0] % 9]);
  std::vector<int16_t> pcm(8 * size + 16);
  audioDecode(&h, data + 1, static_cast<unsigned>(size - 1), pcm.data());
  unInitAudioCodec(&h);
  return 0;
}
