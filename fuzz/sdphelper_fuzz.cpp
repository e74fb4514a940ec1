// Arbitrary SDP text through both media readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sdphelper.h"

// The copy supplies the terminator that raw input lacks, and both readers then run on the one
// helper built from it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CSdpHelper sdp(text.c_str());
  tagSdpVideoInfo video;
  tagSdpAudioInfo audio;
  sdp.ParseVideo(&video);
  sdp.ParseAudio(&audio);
  return 0;
}
