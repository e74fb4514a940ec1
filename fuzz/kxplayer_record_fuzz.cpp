// Arbitrary device packets recorded by the player library's recorder: the
// first byte picks the stream (H.264, H.265, MPEG-4, JPEG; with or without
// sound), then packets of [kind][length, 2 bytes big-endian][bytes].
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recorder.h"
#include "scratch_file.h"

namespace {

const std::string& ScratchPath() { return fuzzscratch::Path("kxplayer_record_fuzz"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  KX_STREAM_INFO info;
  memset(&info, 0, sizeof info);
  info.videoCodec = 3 + (data[0] & 3);
  info.videoWidth = 320;
  info.videoHeight = 240;
  info.audioCodec = (data[0] & 4) != 0 ? 1 + ((data[0] >> 3) & 1) : 0;
  kxplayer::Recorder rec;
  if (rec.Open(ScratchPath().c_str(), info) != KX_PLAYER_OK) return 0;
  size_t at = 1;
  int64_t ts = 0;
  while (at + 3 <= size) {
    const int kind = data[at];
    const size_t len = static_cast<size_t>(data[at + 1]) << 8 | data[at + 2];
    at += 3;
    if (len > size - at) break;
    rec.Write(kind, data + at, static_cast<int>(len), ts);
    ts += 3600;
    at += len;
  }
  rec.Close();
  return 0;
}
