// Bytes from an NVR as the control channel's loop thread receives them: the
// first bytes choose the pending request, the read size and the buffer size;
// the rest arrives in reads of that size and is scanned after each read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kx_net/nvr_frame.h"
#include "ncpframereader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int pending = data[0] | (data[1] << 8);
  const size_t chunk = 1 + data[2];
  const uint32_t capacity = 64 + 32u * data[3];
  data += 4;
  size -= 4;
  std::vector<uint8_t> buf(capacity);
  uint32_t held = 0;
  for (size_t at = 0; at < size; at += chunk) {
    size_t n = size - at < chunk ? size - at : chunk;
    if (n > capacity - held) n = capacity - held;  // a full buffer drops the rest
    memcpy(buf.data() + held, data + at, n);
    held += static_cast<uint32_t>(n);
    kxnet::NcpScanResult r = kxnet::NcpScanFrames(buf.data(), &held, capacity, pending);
    if (held > capacity) abort();
    if (r.framingError && held != 0) abort();
    if (r.replyReady) {
      ncp::FrameHeader h;
      if (!ncp::ReadHeader(buf.data(), held, &h) || held < ncp::kHeaderSize + h.bodyLength) abort();
      if (pending > 0 && h.command != static_cast<uint32_t>(pending) + 1) abort();
      held = 0;  // the caller takes the reply; the next request empties the buffer
    }
  }
  return 0;
}
