// Downloaded cloud recordings and snapshots as they come: the bytes cut into
// blocks for a reader of either form, run on this thread (every frame read
// back until the parser ends), one datagram frame decoded on its own, and a
// snapshot decoded.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vumo_cloudreader.h"
#include "vumo_os.h"
#include "vumooqtvideo.h"

namespace {

// Reads every byte of a frame, so that one running past its data shows.
void TakeFrame(void*, int, const vumocloud_frame* f) {
  volatile uint8_t last = 0;
  if (f->length > 0) last = f->data[f->length - 1];
  (void)last;
}

twofish_ctx* g_key = nullptr;

}  // namespace

// What is kept from input to input is made here, outside the leak check of
// every input: the key and the reader of each form.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_key = vumocloud_make_key();
  const uint8_t none[1] = {0};
  for (int form = 0; form < 2; ++form) vumocloud_parse_inline(form, none, 1, 1, "", 1, 2, &TakeFrame, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 18) return 0;
  const int form = data[0] & 1;
  const size_t block = 1 + (data[1] & 0x3F) * 37;
  const uint8_t* in = data + 2;
  const size_t len = size - 2;

  // The reader runs on this thread: its thread, queues, key and frame
  // buffer are made once, not per input. At most 2047 blocks.
  size_t cut = block;
  if (len / cut >= 2047) cut = len / 2047 + 1;
  if (len > 0)
    vumocloud_parse_inline(form, in, int32_t(len), int32_t(cut), "20261217", 1, 2, &TakeFrame, nullptr);

  // One datagram element (the bytes after a frame's length word).
  uint8_t* copy = static_cast<uint8_t*>(vumomalloc(len + 1));
  memcpy(copy, in, len);
  vumocloud_frame frame;
  if (vumocloud_decrypt_av_data(VUMOCLOUD_FORM_DGRAM, g_key, int32_t(len), copy, 0, 0, 0, 0, &frame) == 0)
    vumofree(frame.data);

  vumocloud_snap snap;
  if (vumoclouddecodesnap(in, int32_t(len), &snap) == 0) vumocloudfreesnap(&snap);
  return 0;
}
