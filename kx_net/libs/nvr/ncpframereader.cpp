/*
 * Examines received frames at the front of a buffer, discarding foreign ones until the awaited
 * reply, an incomplete frame or the per-read limit stops the loop.
 */
#include "ncpframereader.h"

#include <cstring>

#include "kx_net/nvr_frame.h"

namespace kxnet {

NcpScanResult NcpScanFrames(uint8_t* buf, uint32_t* held, uint32_t capacity, int pending) {
  NcpScanResult r;
  for (int i = 0; i < kNcpFramesPerRead; ++i) {
    ncp::FrameHeader h;
    if (!ncp::ReadHeader(buf, *held, &h)) break;
    // The sum is 64-bit, so a bodyLength near 4294967295 cannot wrap round and pass the check.
    uint64_t total = ncp::kHeaderSize + static_cast<uint64_t>(h.bodyLength);
    if (total > capacity) {
      // It could never complete: the stream is out of step.
      *held = 0;
      r.framingError = true;
      break;
    }
    if (*held < total) break;
    if (pending <= 0 || h.command == static_cast<uint32_t>(pending) + 1) {
      r.replyReady = true;
      break;
    }
    memmove(buf, buf + total, *held - total);
    *held -= static_cast<uint32_t>(total);
    ++r.dropped;
  }
  return r;
}

}  // namespace kxnet
