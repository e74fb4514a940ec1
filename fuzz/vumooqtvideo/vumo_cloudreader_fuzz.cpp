// Downloaded cloud recordings and snapshots as they come: the bytes cut into
// blocks for a reader of either form (every frame read back until both end
// markers), one datagram frame decoded on its own, and a snapshot decoded.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <thread>

#include "vumo_cloudreader.h"
#include "vumo_os.h"
#include "vumooqtvideo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 18) return 0;
  const int form = data[0] & 1;
  const size_t block = 1 + (data[1] & 0x3F) * 37;
  const uint8_t* in = data + 2;
  const size_t len = size - 2;

  vumocloud_reader r = vumocloudinit(form, nullptr, nullptr);
  if (r == 0) return 0;
  bool video_end = false, audio_end = false;
  // Takes one frame from each queue that has not ended.
  auto take = [&] {
    for (bool video : {true, false}) {
      bool& end = video ? video_end : audio_end;
      if (end) continue;
      vumocloud_frame* f = video ? vumocloudreadvideo(r) : vumocloudreadaudio(r);
      if (f == nullptr) continue;
      if (f->length < 0) end = true;
      else if (f->length > 0) (void)f->data[f->length - 1];
      vumoclouddestroyavdata(f);
    }
  };
  // Once a queue ended the parser has stopped and nothing more is taken.
  for (size_t at = 0; at < len && !video_end && !audio_end;) {
    size_t n = len - at < block ? len - at : block;
    if (vumocloudwritestream(r, in + at, int32_t(n), "20261217", 1, 2, 0, 0) == 0) at += n;
    else take();
  }
  while (!video_end && !audio_end && vumocloudwritestream(r, nullptr, 0, nullptr, 0, 0, 0, 1) != 0) take();
  while (!video_end || !audio_end) {
    take();
    std::this_thread::yield();
  }
  vumoclouduninit(r);

  // One datagram element (the bytes after a frame's length word).
  static twofish_ctx* key = vumocloud_make_key();
  uint8_t* copy = static_cast<uint8_t*>(vumomalloc(len + 1));
  memcpy(copy, in, len);
  vumocloud_frame frame;
  if (vumocloud_decrypt_av_data(VUMOCLOUD_FORM_DGRAM, key, int32_t(len), copy, 0, 0, 0, 0, &frame) == 0)
    vumofree(frame.data);

  vumocloud_snap snap;
  if (vumoclouddecodesnap(in, int32_t(len), &snap) == 0) vumocloudfreesnap(&snap);
  return 0;
}
