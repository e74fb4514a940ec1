// What an NVR answers the device library's login frame, arriving in reads of
// a size the first byte picks (one datagram-like message per read), then the
// end of the connection: the login reply reader must stay inside its buffer
// and end, whatever the header announces.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "ncpcontrolchannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  constexpr size_t kMaxReads = 64;  // the pair's buffer holds them all at once
  size_t chunk = 1 + data[0] * 37u;
  ++data;
  --size;
  if (size / chunk >= kMaxReads) chunk = size / kMaxReads + 1;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return 0;
  for (size_t at = 0; at < size; at += chunk) {
    const size_t n = size - at < chunk ? size - at : chunk;
    if (send(pair[1], data + at, n, MSG_NOSIGNAL) < 0) break;
  }
  shutdown(pair[1], SHUT_WR);
  // One channel for every input: its 1 MiB receive buffer is made once.
  static kxnet::CNcpControlChannel channel;
  channel.ReceiveLoginReplyForTest(pair[0], 1000);
  close(pair[0]);
  close(pair[1]);
  return 0;
}
