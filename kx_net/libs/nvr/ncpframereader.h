#pragma once
// The receive side of the NVR control channel: frames are examined at the
// start of the receive buffer; a frame that is not the awaited reply is
// dropped and the bytes behind it move to the front.
#include <cstdint>

namespace kxnet {

// Frames examined per read, as the channel's read handler does.
inline constexpr int kNcpFramesPerRead = 10;

struct NcpScanResult {
  bool replyReady = false;    // the frame at offset 0 is the awaited reply
  bool framingError = false;  // a body length that can never fit: buffer emptied
  int dropped = 0;            // foreign frames discarded
};

// buf holds *held bytes of capacity. Examines at most kNcpFramesPerRead
// frames, always the one at offset 0; stops at an incomplete frame. A frame
// matches when no request was sent yet (pending <= 0) or its command id is
// pending + 1; it then stays at offset 0. A frame whose 20 + body length
// exceeds the capacity empties the buffer (*held = 0).
NcpScanResult NcpScanFrames(uint8_t* buf, uint32_t* held, uint32_t capacity, int pending);

}  // namespace kxnet
