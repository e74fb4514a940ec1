// Frames from the push server, as the push client's parse thread handles
// them: headers, pushed messages (with the advanced form inside a queued
// push), heartbeat and request answers. Nothing is started: answers are
// dropped and no callback runs.
#include <stddef.h>
#include <stdint.h>

#include "vumo_push.h"
#include "vumo_rpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > VUMO_RPC_FRAME_SIZE) return 0;
  // The client is set up and torn down around each frame: whatever the frame
  // left queued is freed before the input ends, so the leak check after
  // every input stays on.
  if (lib_oqtpushinit() != 0) return 0;
  vumo_push_handle_frame(data, static_cast<int>(size));
  lib_oqtpushdeinit();
  return 0;
}
